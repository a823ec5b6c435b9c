// Text, numbers and the time readout. Each case draws into a canvas and compares the whole
// canvas with cells stamped from the fonts' own glyph bitmaps at the expected places.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas_util.h"

namespace {

using painttest::captured;
using painttest::kOutsideCanvas;
using painttest::lines;

constexpr uint16_t kInk = RED;
constexpr uint16_t kPaper = BLUE;

int row_bytes(int width) { return (width + 7) / 8; }

const uint8_t *ascii_glyph(const AsciiFont &f, uint8_t c) {
  return f.Table + (c - 0x20) * f.Height * row_bytes(f.Width);
}

// The paint tests' canvas, and the picture the drawing should leave in it.
class Canvas : public painttest::Canvas {
 public:
  Canvas(uint16_t width, uint16_t height)
      : painttest::Canvas(width, height, ROTATE_0, WHITE), want_(size_t{width} * height, painttest::kBackground) {}

  // Expect a glyph cell at (x, y), clipped at the canvas like the pixel write does.
  void stamp(const uint8_t *glyph, int w, int h, int x, int y, uint16_t background, uint16_t foreground) {
    for (int r = 0; r < h; r++) {
      for (int c = 0; c < w; c++) {
        const bool on = (glyph[r * row_bytes(w) + c / 8] & (0x80 >> (c % 8))) != 0;
        if ((on || background != WHITE) && x + c < width && y + r < height) {
          want_[static_cast<size_t>(y + r) * width + (x + c)] = on ? foreground : background;
        }
      }
    }
  }
  void stamp(const AsciiFont &f, uint8_t c, int x, int y, uint16_t bg = kPaper) {
    stamp(ascii_glyph(f, c), f.Width, f.Height, x, y, bg, kInk);
  }
  void stamp(const CnFont &f, int entry, int x, int y, uint16_t bg = kPaper) {
    stamp(f.Table[entry].Bitmap, f.Width, f.Height, x, y, bg, kInk);
  }

  // Empty when the canvas holds exactly the expected picture, else the first pixel that differs.
  std::string mismatch() const {
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        const uint16_t want = want_[static_cast<size_t>(y) * width + x];
        if (at(x, y) != want) {
          char msg[96];
          std::snprintf(msg, sizeof msg, "pixel (%d, %d) is 0x%04X, expected 0x%04X", x, y, at(x, y), want);
          return msg;
        }
      }
    }
    return "";
  }

  size_t written() const { return changed().size(); }

 private:
  std::vector<uint16_t> want_;
};

size_t ink_count(const AsciiFont &f, uint8_t c) {
  size_t n = 0;
  const uint8_t *g = ascii_glyph(f, c);
  for (int i = 0; i < f.Height * row_bytes(f.Width); i++) {
    n += static_cast<size_t>(__builtin_popcount(g[i]));
  }
  return n;
}

TEST(DrawChar, OpaqueWritesTheWholeCellTransparentOnlyTheInk) {
  Canvas opaque(40, 30);
  EXPECT_EQ(captured([] { Paint_DrawChar(0, 0, 'A', &Font8, BLACK, WHITE); }), "");
  opaque.stamp(ascii_glyph(Font8, 'A'), 5, 8, 0, 0, BLACK, WHITE);
  EXPECT_EQ(opaque.mismatch(), "");
  EXPECT_EQ(opaque.written(), 40u);

  Canvas transparent(40, 30);
  EXPECT_EQ(captured([] { Paint_DrawChar(3, 4, 'A', &Font8, WHITE, BLACK); }), "");
  transparent.stamp(ascii_glyph(Font8, 'A'), 5, 8, 3, 4, WHITE, BLACK);
  EXPECT_EQ(transparent.mismatch(), "");
  EXPECT_EQ(transparent.written(), ink_count(Font8, 'A'));
  EXPECT_GT(ink_count(Font8, 'A'), 0u);
}

// Bytes without a glyph are drawn as '?', signed char or not.
TEST(DrawChar, BytesOutsideTheTableDrawTheReplacementGlyph) {
  for (const uint8_t c : {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xB0, 0xFF}) {
    Canvas canvas(40, 30);
    captured([&] { Paint_DrawChar(2, 3, c, &Font12, kPaper, kInk); });
    canvas.stamp(Font12, '?', 2, 3);
    EXPECT_EQ(canvas.mismatch(), "") << "byte " << int(c);
  }
  Canvas canvas(100, 30);
  captured([] { Paint_DrawString_EN(0, 0, "\x01\x7F\xB0\xFFZ", &Font12, kPaper, kInk); });
  for (int i = 0; i < 4; i++) {
    canvas.stamp(Font12, '?', 7 * i, 0);
  }
  canvas.stamp(Font12, 'Z', 28, 0);
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawChar, StartPointTestIsStrict) {
  Canvas canvas(20, 10);
  // At x equal to the width every pixel of the cell goes to the pixel write, which refuses it.
  EXPECT_EQ(captured([] { Paint_DrawChar(20, 0, 'A', &Font8, kPaper, kInk); }), lines(kOutsideCanvas, 40));
  EXPECT_EQ(captured([] { Paint_DrawChar(0, 10, 'A', &Font8, WHITE, kInk); }),
            lines(kOutsideCanvas, ink_count(Font8, 'A')));
  EXPECT_EQ(captured([] { Paint_DrawChar(21, 0, 'A', &Font8, kPaper, kInk); }),
            "Debug : Paint_DrawChar Input exceeds the normal display range\r\n");
  EXPECT_EQ(captured([] { Paint_DrawChar(0, 11, 'A', &Font8, kPaper, kInk); }),
            "Debug : Paint_DrawChar Input exceeds the normal display range\r\n");
  EXPECT_EQ(canvas.written(), 0u);
}

TEST(DrawChar, CellAcrossTheEdgeIsClipped) {
  Canvas canvas(20, 10);
  const std::string out = captured([] { Paint_DrawChar(17, 4, 'W', &Font8, kPaper, kInk); });
  canvas.stamp(Font8, 'W', 17, 4);
  EXPECT_EQ(canvas.mismatch(), "");
  EXPECT_EQ(out, lines(kOutsideCanvas, 40 - 3 * 6));
}

TEST(DrawString, CellsOfOneLine) {
  Canvas canvas(320, 240);
  EXPECT_EQ(captured([] { Paint_DrawString_EN(30, 10, "123", &Font24, kPaper, kInk); }), "");
  canvas.stamp(Font24, '1', 30, 10);
  canvas.stamp(Font24, '2', 47, 10);
  canvas.stamp(Font24, '3', 64, 10);
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawString, TransparentBackgroundWritesOnlyInk) {
  Canvas canvas(320, 240);
  captured([] { Paint_DrawString_EN(30, 10, "1g", &Font24, WHITE, kInk); });
  canvas.stamp(Font24, '1', 30, 10, WHITE);
  canvas.stamp(Font24, 'g', 47, 10, WHITE);
  EXPECT_EQ(canvas.mismatch(), "");
  EXPECT_EQ(canvas.written(), ink_count(Font24, '1') + ink_count(Font24, 'g'));
}

// 17 cells fit from x = 30 on a line 320 wide (the last ends at column 318); the 18th wraps
// to the start column one line lower.
TEST(DrawString, WrapsToTheStartColumn) {
  Canvas canvas(320, 240);
  const std::string text = "ABCDEFGHIJKLMNOPQRS";
  EXPECT_EQ(captured([&] { Paint_DrawString_EN(30, 10, text.c_str(), &Font24, kPaper, kInk); }), "");
  for (size_t i = 0; i < text.size(); i++) {
    const int line = i < 17 ? 0 : 1;
    const int column = i < 17 ? static_cast<int>(i) : static_cast<int>(i) - 17;
    canvas.stamp(Font24, static_cast<uint8_t>(text[i]), 30 + 17 * column, 10 + 24 * line);
  }
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawString, CellEndingAtTheEdgeStaysOnItsLine) {
  Canvas canvas(320, 240);
  captured([] { Paint_DrawString_EN(286, 0, "xyz", &Font24, kPaper, kInk); });
  canvas.stamp(Font24, 'x', 286, 0);
  canvas.stamp(Font24, 'y', 303, 0);  // 303 + 17 = 320
  canvas.stamp(Font24, 'z', 286, 24);
  EXPECT_EQ(canvas.mismatch(), "");
}

// From y = 200 on a canvas 240 high the second line would need rows 224..247, so it is drawn
// over the first, from the start point.
TEST(DrawString, RunningOffTheBottomRestartsAtTheStartPoint) {
  Canvas canvas(320, 240);
  const std::string text = "ABCDEFGHIJKLMNOPQ#$";
  captured([&] { Paint_DrawString_EN(30, 200, text.c_str(), &Font24, kPaper, kInk); });
  for (size_t i = 0; i < text.size(); i++) {
    const int column = i < 17 ? static_cast<int>(i) : static_cast<int>(i) - 17;
    canvas.stamp(Font24, static_cast<uint8_t>(text[i]), 30 + 17 * column, 200);
  }
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawString, StartPointTests) {
  Canvas canvas(100, 50);
  EXPECT_EQ(captured([] { Paint_DrawString_EN(101, 0, "A", &Font8, kPaper, kInk); }),
            "Debug : Paint_DrawString_EN Input exceeds the normal display range\r\n");
  EXPECT_EQ(captured([] { Paint_DrawString_EN(0, 51, "A", &Font8, kPaper, kInk); }),
            "Debug : Paint_DrawString_EN Input exceeds the normal display range\r\n");
  EXPECT_EQ(canvas.written(), 0u);
}

// The demo's "示范文本" in GB2312.
TEST(DrawStringCN, ChineseCellsAdvanceByTheWidth) {
  for (const uint16_t bg : {WHITE, kPaper}) {
    Canvas canvas(320, 240);
    EXPECT_EQ(captured([&] { Paint_DrawString_CN(50, 180, "\xCA\xBE\xB7\xB6\xCE\xC4\xB1\xBE", &Font24CN, bg, kInk); }),
              "");
    for (int i = 0; i < 4; i++) {
      canvas.stamp(Font24CN, 23 + i, 50 + 32 * i, 180, bg);
    }
    EXPECT_EQ(canvas.mismatch(), "") << "background " << bg;
  }
}

TEST(DrawStringCN, AsciiEntriesDrawFullCellsAndAdvanceLess) {
  Canvas canvas(100, 40);
  captured([] { Paint_DrawString_CN(0, 5, "Aa", &Font12CN, kPaper, kInk); });
  canvas.stamp(Font12CN, 8, 0, 5);
  canvas.stamp(Font12CN, 5, 11, 5);
  EXPECT_EQ(canvas.mismatch(), "");
  EXPECT_EQ(canvas.written(), size_t{16 * 21 + 11 * 21});  // the last cell's strip stays painted
}

// 啊 (B0 A1) and 'z' are not in the font: they leave gaps of 16 and 11 columns.
TEST(DrawStringCN, MissingCharactersLeaveTheirAdvance) {
  Canvas canvas(120, 40);
  captured([] { Paint_DrawString_CN(0, 0, "A\xB0\xA1" "az\xC4\xE3", &Font12CN, kPaper, kInk); });
  canvas.stamp(Font12CN, 8, 0, 0);
  canvas.stamp(Font12CN, 5, 27, 0);
  canvas.stamp(Font12CN, 0, 49, 0);
  EXPECT_EQ(canvas.mismatch(), "");
}

// A font of its own, with codes the built-in ones never repeat: an entry found by both bytes
// (two-byte codes) or by the first byte alone (single bytes), the first such entry in table
// order, and no entry for a code that shares only its lead byte.
CnGlyph cn_entry(uint8_t lead, uint8_t trail, uint8_t pattern) {
  CnGlyph g{{lead, trail}, {}};
  for (int r = 0; r < 4; r++) {
    g.Bitmap[r] = static_cast<uint8_t>(pattern >> r | 0x01);
  }
  return g;
}

TEST(DrawStringCN, FirstMatchingEntryWins) {
  const CnGlyph table[] = {
      cn_entry('b', 0x00, 0x80),   // 0
      cn_entry(0xC4, 0xE3, 0xC0),  // 1
      cn_entry('b', 0x77, 0xE0),   // 2: same first byte as entry 0
      cn_entry(0xC4, 0xE3, 0xF0),  // 3: same code as entry 1
      cn_entry('x', 0x99, 0xA0),   // 4: an ASCII entry with a second code byte
  };
  const CnFont font{table, 5, 5, 8, 4};
  Canvas canvas(100, 10);
  // \xC4\xE4 shares only its lead byte with entries 1 and 3: a gap of the full width.
  captured([&] { Paint_DrawString_CN(2, 3, "\xC4\xE3" "bx\xC4\xE4" "b", &font, kPaper, kInk); });
  canvas.stamp(font, 1, 2, 3);
  canvas.stamp(font, 0, 10, 3);
  canvas.stamp(font, 4, 15, 3);
  canvas.stamp(font, 0, 28, 3);
  EXPECT_EQ(canvas.mismatch(), "");
}

// A lead byte right before the terminator ends the text; nothing past the terminator is read
// (the text lies in a buffer of exactly its own size, for the address sanitizer).
TEST(DrawStringCN, CutOffCodeEndsTheText) {
  Canvas canvas(100, 40);
  const std::vector<char> text = {'b', static_cast<char>(0xC4), 0};
  captured([&] { Paint_DrawString_CN(0, 0, text.data(), &Font12CN, kPaper, kInk); });
  canvas.stamp(Font12CN, 6, 0, 0);
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawStringCN, HasNoStartPointTestOfItsOwn) {
  Canvas canvas(20, 20);
  const std::string out = captured([] { Paint_DrawString_CN(30, 0, "A", &Font12CN, kPaper, kInk); });
  EXPECT_EQ(out, lines(kOutsideCanvas, 16 * 21));
  EXPECT_EQ(canvas.written(), 0u);
}

struct NumCase {
  int32_t number;
  const char *text;
};

void PrintTo(const NumCase &c, std::ostream *os) { *os << c.number; }

class DrawNum : public testing::TestWithParam<NumCase> {};

TEST_P(DrawNum, DrawsTheDecimalText) {
  Canvas canvas(320, 60);
  const NumCase &k = GetParam();
  EXPECT_EQ(captured([&] { Paint_DrawNum(5, 7, k.number, &Font24, kPaper, kInk); }), "");
  const std::string text = k.text;
  for (size_t i = 0; i < text.size(); i++) {
    canvas.stamp(Font24, static_cast<uint8_t>(text[i]), 5 + 17 * static_cast<int>(i), 7);
  }
  EXPECT_EQ(canvas.mismatch(), "");
}

INSTANTIATE_TEST_SUITE_P(Numbers, DrawNum,
                         testing::Values(NumCase{907, "907"}, NumCase{2147483647, "2147483647"}, NumCase{0, "0"},
                                         NumCase{5, "5"}, NumCase{-45, "-45"}, NumCase{INT32_MIN, "-2147483648"}));

TEST(DrawNumLimits, LongNumberWrapsAndStartPointIsTested) {
  Canvas canvas(60, 60);
  captured([] { Paint_DrawNum(0, 0, 123456, &Font24, kPaper, kInk); });
  const std::string text = "123456";
  for (int i = 0; i < 6; i++) {
    canvas.stamp(Font24, static_cast<uint8_t>(text[i]), 17 * (i % 3), 24 * (i / 3));
  }
  EXPECT_EQ(canvas.mismatch(), "");
  EXPECT_EQ(captured([] { Paint_DrawNum(61, 0, 1, &Font24, kPaper, kInk); }),
            "Debug : Paint_DisNum Input exceeds the normal display range\r\n");
  EXPECT_EQ(captured([] { Paint_DrawNum(0, 61, 1, &Font24, kPaper, kInk); }),
            "Debug : Paint_DisNum Input exceeds the normal display range\r\n");
}

struct TimeCase {
  const char *name;
  const AsciiFont *font;
  int offsets[8];
};

void PrintTo(const TimeCase &c, std::ostream *os) { *os << c.name; }

class DrawTime : public testing::TestWithParam<TimeCase> {};

// Cells drawn later win where they overlap, so the stamps go in the same order.
TEST_P(DrawTime, CellOffsets) {
  const TimeCase &k = GetParam();
  Canvas canvas(200, 40);
  const TimeRecord t{2026, 12, 20, 9, 5, 30};
  EXPECT_EQ(captured([&] { Paint_DrawTime(3, 2, &t, k.font, kPaper, kInk); }), "");
  const char *text = "09:05:30";
  for (int i = 0; i < 8; i++) {
    canvas.stamp(*k.font, static_cast<uint8_t>(text[i]), 3 + k.offsets[i], 2);
  }
  EXPECT_EQ(canvas.mismatch(), "");
}

INSTANTIATE_TEST_SUITE_P(Fonts, DrawTime,
                         testing::Values(TimeCase{"Font8", &Font8, {0, 5, 8, 12, 17, 21, 25, 30}},
                                         TimeCase{"Font12", &Font12, {0, 7, 11, 17, 24, 30, 35, 42}},
                                         TimeCase{"Font16", &Font16, {0, 11, 18, 27, 38, 47, 55, 66}},
                                         TimeCase{"Font20", &Font20, {0, 14, 24, 35, 49, 60, 70, 84}},
                                         TimeCase{"Font24", &Font24, {0, 17, 29, 42, 59, 72, 85, 102}}),
                         [](const testing::TestParamInfo<TimeCase> &i) { return std::string(i.param.name); });

TEST(DrawTimeFields, FieldsOfThreeDigitsShowDashes) {
  Canvas canvas(200, 40);
  const TimeRecord t{0, 0, 0, 123, 7, 255};
  captured([&] { Paint_DrawTime(0, 0, &t, &Font24, kPaper, kInk); });
  const char *text = "--:07:--";
  const int offsets[] = {0, 17, 29, 42, 59, 72, 85, 102};
  for (int i = 0; i < 8; i++) {
    canvas.stamp(Font24, static_cast<uint8_t>(text[i]), offsets[i], 0);
  }
  EXPECT_EQ(canvas.mismatch(), "");
}

TEST(DrawTimeFields, EachCellTestsItsOwnStartPoint) {
  Canvas canvas(50, 40);
  const TimeRecord t{0, 0, 0, 12, 34, 56};
  // Font8 cells at 40, 45, 48, 52, 57, 61, 65 and 70: the third has 3 of its 5 columns past the
  // edge, the last five start past the width and are refused whole.
  const std::string out = captured([&] { Paint_DrawTime(40, 0, &t, &Font8, kPaper, kInk); });
  const std::string refused = "Debug : Paint_DrawChar Input exceeds the normal display range\r\n";
  EXPECT_EQ(out, lines(kOutsideCanvas, 3 * 8) + lines(refused, 5));
  canvas.stamp(Font8, '1', 40, 0);
  canvas.stamp(Font8, '2', 45, 0);
  canvas.stamp(Font8, ':', 48, 0);
  EXPECT_EQ(canvas.mismatch(), "");
}

}  // namespace

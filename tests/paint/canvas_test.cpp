// The canvas: creation, rotation and mirror set-up, the pixel mapping and both range tests,
// and the fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "canvas_util.h"

namespace {

using painttest::Canvas;
using painttest::captured;
using painttest::kBackground;
using painttest::kOutsideCanvas;
using painttest::lines;

TEST(NewImage, RecordsTheBufferAndPrintsItsGeometry) {
  std::vector<uint8_t> buffer(153600);
  captured([] { Paint_SetMirroring(MIRROR_ORIGIN); });
  const std::string out = captured([&] { Paint_NewImage(buffer.data(), 240, 320, ROTATE_0, RED); });
  EXPECT_EQ(out, "WidthByte = 480, HeightByte = 320\r\n");
  EXPECT_EQ(Paint.Image, buffer.data());
  EXPECT_EQ(Paint.MemWidth, 240);
  EXPECT_EQ(Paint.MemHeight, 320);
  EXPECT_EQ(Paint.Color, RED);
  EXPECT_EQ(Paint.WidthByte, 480);
  EXPECT_EQ(Paint.HeightByte, 320);
  EXPECT_EQ(Paint.Mirror, MIRROR_NONE);
}

struct SizeCase {
  uint16_t rotate;
  uint16_t width, height;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << "rotate " << c.rotate; }

class NewImageRotation : public testing::TestWithParam<SizeCase> {};

TEST_P(NewImageRotation, SwapsTheSidesForEveryRotationBut0And180) {
  const SizeCase c = GetParam();
  Canvas canvas(240, 320, c.rotate);
  EXPECT_EQ(Paint.Rotate, c.rotate);
  EXPECT_EQ(Paint.Width, c.width);
  EXPECT_EQ(Paint.Height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Rotations, NewImageRotation,
                         testing::Values(SizeCase{0, 240, 320}, SizeCase{90, 320, 240}, SizeCase{180, 240, 320},
                                         SizeCase{270, 320, 240}, SizeCase{45, 320, 240},
                                         SizeCase{360, 320, 240}));

struct RotateCase {
  uint16_t value;
  const char *line;
  uint16_t rotate, width, height;  // after the call, starting from rotation 180
};

void PrintTo(const RotateCase &c, std::ostream *os) { *os << "rotate " << c.value; }

class SetRotate : public testing::TestWithParam<RotateCase> {};

TEST_P(SetRotate, SetsValidRotationsAndRefusesTheRest) {
  const RotateCase c = GetParam();
  Canvas canvas(240, 320, ROTATE_180);
  EXPECT_EQ(captured([&] { Paint_SetRotate(c.value); }), c.line);
  EXPECT_EQ(Paint.Rotate, c.rotate);
  EXPECT_EQ(Paint.Width, c.width);
  EXPECT_EQ(Paint.Height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetRotate,
    testing::Values(RotateCase{0, "Debug : Set image Rotate 0\r\n", 0, 240, 320},
                    RotateCase{90, "Debug : Set image Rotate 90\r\n", 90, 320, 240},
                    RotateCase{270, "Debug : Set image Rotate 270\r\n", 270, 320, 240},
                    RotateCase{45, "Debug : rotate = 0, 90, 180, 270\r\n", 180, 240, 320},
                    RotateCase{360, "Debug : rotate = 0, 90, 180, 270\r\n", 180, 240, 320}));

TEST(SetRotate, RefusalRecomputesTheSizesFromTheKeptRotation) {
  Canvas canvas(240, 320, 45);
  Paint.Width = 7;  // stale sizes are put right from the buffer and the kept rotation
  EXPECT_EQ(captured([] { Paint_SetRotate(1); }), "Debug : rotate = 0, 90, 180, 270\r\n");
  EXPECT_EQ(Paint.Rotate, 45);
  EXPECT_EQ(Paint.Width, 320);
  EXPECT_EQ(Paint.Height, 240);
}

struct MirrorCase {
  uint32_t value;  // passed through the 8-bit parameter
  const char *line;
  uint16_t mirror;  // after the call, starting from MIRROR_HORIZONTAL
};

void PrintTo(const MirrorCase &c, std::ostream *os) { *os << "mirror " << c.value; }

class SetMirroring : public testing::TestWithParam<MirrorCase> {};

TEST_P(SetMirroring, SetsModes0To3AndRefusesTheRest) {
  const MirrorCase c = GetParam();
  Canvas canvas(240, 320, ROTATE_90);
  captured([] { Paint_SetMirroring(MIRROR_HORIZONTAL); });
  EXPECT_EQ(captured([&] { Paint_SetMirroring(c.value); }), c.line);
  EXPECT_EQ(Paint.Mirror, c.mirror);
  EXPECT_EQ(Paint.Width, 320);
  EXPECT_EQ(Paint.Height, 240);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SetMirroring,
    testing::Values(MirrorCase{0, "Debug : mirror image x:none, y:none\r\n", 0},
                    MirrorCase{1, "Debug : mirror image x:mirror, y:none\r\n", 1},
                    MirrorCase{2, "Debug : mirror image x:none, y:mirror\r\n", 2},
                    MirrorCase{3, "Debug : mirror image x:mirror, y:mirror\r\n", 3},
                    MirrorCase{258, "Debug : mirror image x:none, y:mirror\r\n", 2},
                    MirrorCase{4,
                               "Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,         "
                               "MIRROR_VERTICAL or MIRROR_ORIGIN\r\n",
                               1}));

// One logical pixel under a rotation and mirror, and the buffer pixel it must land on
// (240 x 320 buffer).
struct MapCase {
  uint16_t rotate;
  uint8_t mirror;
  uint16_t x, y;
  int bx, by;
};

void PrintTo(const MapCase &c, std::ostream *os) {
  *os << "rotate " << c.rotate << " mirror " << int{c.mirror} << " (" << c.x << ", " << c.y << ")";
}

class PixelMapping : public testing::TestWithParam<MapCase> {};

TEST_P(PixelMapping, WritesTwoBytesHighFirstAtTheMappedPixel) {
  const MapCase c = GetParam();
  Canvas canvas(240, 320, c.rotate);
  captured([&] { Paint_SetMirroring(c.mirror); });
  std::vector<uint8_t> expected = canvas.bytes;
  const size_t i = 2u * c.bx + 480u * c.by;
  expected[i] = 0xA5;
  expected[i + 1] = 0xC3;
  EXPECT_EQ(captured([&] { Paint_SetPixel(c.x, c.y, 0xA5C3); }), "");
  EXPECT_EQ(canvas.bytes, expected) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Corners, PixelMapping,
    testing::Values(
        MapCase{0, MIRROR_NONE, 0, 0, 0, 0}, MapCase{0, MIRROR_NONE, 239, 319, 239, 319},
        MapCase{0, MIRROR_NONE, 239, 0, 239, 0}, MapCase{0, MIRROR_NONE, 10, 20, 10, 20},
        MapCase{90, MIRROR_NONE, 0, 0, 239, 0}, MapCase{90, MIRROR_NONE, 319, 239, 0, 319},
        MapCase{90, MIRROR_NONE, 319, 0, 239, 319}, MapCase{90, MIRROR_NONE, 10, 20, 219, 10},
        MapCase{180, MIRROR_NONE, 0, 0, 239, 319}, MapCase{180, MIRROR_NONE, 239, 319, 0, 0},
        MapCase{180, MIRROR_NONE, 239, 0, 0, 319}, MapCase{180, MIRROR_NONE, 10, 20, 229, 299},
        MapCase{270, MIRROR_NONE, 0, 0, 0, 319}, MapCase{270, MIRROR_NONE, 319, 239, 239, 0},
        MapCase{270, MIRROR_NONE, 319, 0, 0, 0}, MapCase{270, MIRROR_NONE, 10, 20, 20, 309},
        MapCase{0, MIRROR_HORIZONTAL, 10, 20, 229, 20}, MapCase{0, MIRROR_VERTICAL, 10, 20, 10, 299},
        MapCase{0, MIRROR_ORIGIN, 10, 20, 229, 299}, MapCase{90, MIRROR_HORIZONTAL, 0, 0, 0, 0},
        MapCase{90, MIRROR_HORIZONTAL, 10, 20, 20, 10}, MapCase{90, MIRROR_VERTICAL, 10, 20, 219, 309},
        MapCase{180, MIRROR_ORIGIN, 10, 20, 10, 20}, MapCase{270, MIRROR_HORIZONTAL, 10, 20, 219, 309},
        MapCase{270, MIRROR_VERTICAL, 10, 20, 20, 10}));

// Logical pixels outside the canvas: refused with the logical line, nothing written anywhere.
struct RefusedCase {
  uint16_t rotate;
  uint16_t x, y;
};

void PrintTo(const RefusedCase &c, std::ostream *os) {
  *os << "rotate " << c.rotate << " (" << c.x << ", " << c.y << ")";
}

class PixelRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(PixelRefused, LeavesEveryByteAndPrintsOneLine) {
  const RefusedCase c = GetParam();
  Canvas canvas(240, 320, c.rotate);
  const std::vector<uint8_t> before = canvas.bytes;
  EXPECT_EQ(captured([&] { Paint_SetPixel(c.x, c.y, BLACK); }), kOutsideCanvas);
  EXPECT_EQ(canvas.bytes, before);
}

INSTANTIATE_TEST_SUITE_P(Edges, PixelRefused,
                         testing::Values(RefusedCase{0, 240, 0}, RefusedCase{0, 0, 320}, RefusedCase{0, 240, 319},
                                         RefusedCase{0, 65535, 65535}, RefusedCase{90, 320, 0},
                                         RefusedCase{90, 0, 240}, RefusedCase{270, 319, 240}));

TEST(PixelRefused, BeforeAnyCanvasEverythingIsOutside) {
  const PaintImage saved = Paint;
  Paint = PaintImage{};
  EXPECT_EQ(captured([] { Paint_SetPixel(0, 0, BLACK); }), kOutsideCanvas);
  Paint = saved;
}

TEST(PixelRefused, InvalidRotationDrawsNothingAndSaysNothing) {
  Canvas canvas(40, 30, 45);
  const std::vector<uint8_t> before = canvas.bytes;
  EXPECT_EQ(captured([] {
              Paint_SetPixel(0, 0, BLACK);
              Paint_Clear(BLACK);
            }),
            "");
  // The logical test still comes first: of columns 28 to 31 of the 30-wide canvas, 30 and 31
  // are refused with their line.
  EXPECT_EQ(captured([] { Paint_ClearWindows(28, 0, 32, 1, BLACK); }), lines(kOutsideCanvas, 2));
  EXPECT_EQ(canvas.bytes, before);
}

// A record whose logical size disagrees with the buffer is caught by the buffer test, which
// names the buffer coordinate in 16 bits.
struct GuardCase {
  uint16_t rotate;
  uint8_t mirror;
  uint16_t width, height;  // forced logical size
  uint16_t x, y;
  const char *line;
};

void PrintTo(const GuardCase &c, std::ostream *os) {
  *os << "rotate " << c.rotate << " mirror " << int{c.mirror} << " size " << c.width << " x " << c.height << " ("
      << c.x << ", " << c.y << ")";
}

class BufferGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(BufferGuard, RefusesPixelsOutsideTheBuffer) {
  const GuardCase c = GetParam();
  Canvas canvas(240, 320, c.rotate);
  captured([&] { Paint_SetMirroring(c.mirror); });
  Paint.Width = c.width;
  Paint.Height = c.height;
  const std::vector<uint8_t> before = canvas.bytes;
  EXPECT_EQ(captured([&] { Paint_SetPixel(c.x, c.y, BLACK); }), c.line);
  EXPECT_EQ(canvas.bytes, before);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BufferGuard,
    testing::Values(GuardCase{0, MIRROR_NONE, 300, 320, 250, 0, "Debug : Exceeding display boundaries x 250 , y 0\r\n"},
                    GuardCase{0, MIRROR_NONE, 240, 400, 0, 320, "Debug : Exceeding display boundaries x 0 , y 320\r\n"},
                    GuardCase{90, MIRROR_NONE, 320, 300, 0, 250,
                              "Debug : Exceeding display boundaries x 65525 , y 0\r\n"},
                    GuardCase{270, MIRROR_VERTICAL, 400, 240, 399, 0,
                              "Debug : Exceeding display boundaries x 0 , y 399\r\n"}));

// Paint_SetPixel against its mapping written out afresh, table by table, for every pixel in and
// around a 7 x 5 buffer, under every rotation value and mirror mode, the sizes as the record
// says and as a caller may have forced them.
struct ReferenceCase {
  uint16_t rotate;
  uint16_t mirror;  // stored directly, so values above 3 occur
  int extra;        // added to Width and Height after set-up
};

void PrintTo(const ReferenceCase &c, std::ostream *os) {
  *os << "rotate " << c.rotate << " mirror " << c.mirror << " extra " << c.extra;
}

class ReferenceMapping : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceMapping, EveryPixelLandsOrIsRefusedAsTheTablesSay) {
  const ReferenceCase c = GetParam();
  Canvas canvas(7, 5, c.rotate);
  Paint.Mirror = c.mirror;
  Paint.Width = static_cast<uint16_t>(Paint.Width + c.extra);
  Paint.Height = static_cast<uint16_t>(Paint.Height + c.extra);
  std::vector<uint8_t> expected = canvas.bytes;
  const uint16_t mw = 7, mh = 5;
  for (const uint16_t y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65535}) {
    for (const uint16_t x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65535}) {
      const auto colour = static_cast<uint16_t>(x * 31 + y * 1009 + 7);
      std::string line;
      if (x >= Paint.Width || y >= Paint.Height) {
        line = kOutsideCanvas;
      } else if (c.rotate == 0 || c.rotate == 90 || c.rotate == 180 || c.rotate == 270) {
        uint16_t bx = x, by = y;
        if (c.rotate == 90) bx = static_cast<uint16_t>(mw - 1 - y), by = x;
        if (c.rotate == 180) bx = static_cast<uint16_t>(mw - 1 - x), by = static_cast<uint16_t>(mh - 1 - y);
        if (c.rotate == 270) bx = y, by = static_cast<uint16_t>(mh - 1 - x);
        if (c.mirror & 1) bx = static_cast<uint16_t>(mw - 1 - bx);
        if (c.mirror & 2) by = static_cast<uint16_t>(mh - 1 - by);
        if (bx >= mw || by >= mh) {
          line = "Debug : Exceeding display boundaries x " + std::to_string(bx) + " , y " + std::to_string(by) + "\r\n";
        } else {
          expected[2u * bx + 14u * by] = static_cast<uint8_t>(colour >> 8);
          expected[2u * bx + 14u * by + 1] = static_cast<uint8_t>(colour);
        }
      }
      ASSERT_EQ(captured([&] { Paint_SetPixel(x, y, colour); }), line) << "(" << x << ", " << y << ")";
      ASSERT_EQ(canvas.bytes, expected) << "(" << x << ", " << y << ")";
    }
  }
}

std::vector<ReferenceCase> reference_cases() {
  std::vector<ReferenceCase> v;
  for (const uint16_t rotate : {0, 90, 180, 270, 45})
    for (const uint16_t mirror : {0, 1, 2, 3, 5, 6})
      for (const int extra : {0, 3}) v.push_back({rotate, mirror, extra});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Records, ReferenceMapping, testing::ValuesIn(reference_cases()));

// Paint is a public record: a field changed directly, between two pixel writes, counts for the
// very next write.
struct DirectCase {
  const char *name;
  void (*change)(PaintImage &, uint8_t *other);
  bool other_buffer;  // the write lands in the other buffer
  size_t offset;      // byte offset of the write of logical (10, 20)
};

void PrintTo(const DirectCase &c, std::ostream *os) { *os << c.name; }

class DirectChange : public testing::TestWithParam<DirectCase> {};

TEST_P(DirectChange, CountsForTheNextWrite) {
  const DirectCase c = GetParam();
  Canvas canvas(240, 320);
  std::vector<uint8_t> other(canvas.bytes.size());
  Paint_SetPixel(1, 1, BLACK);
  c.change(Paint, other.data());
  std::vector<uint8_t> &target = c.other_buffer ? other : canvas.bytes;
  std::vector<uint8_t> expected = target;
  expected[c.offset] = 0xA5;
  expected[c.offset + 1] = 0xC3;
  EXPECT_EQ(captured([] { Paint_SetPixel(10, 20, 0xA5C3); }), "");
  EXPECT_EQ(target, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DirectChange,
    testing::Values(DirectCase{"mirror", [](PaintImage &p, uint8_t *) { p.Mirror = MIRROR_HORIZONTAL; }, false,
                               2 * 229 + 480 * 20},
                    DirectCase{"rotate_and_sizes",
                               [](PaintImage &p, uint8_t *) {
                                 p.Rotate = ROTATE_90;
                                 p.Width = 320;
                                 p.Height = 240;
                               },
                               false, 2 * 219 + 480 * 10},
                    DirectCase{"image", [](PaintImage &p, uint8_t *other) { p.Image = other; }, true,
                               2 * 10 + 480 * 20},
                    DirectCase{"width_byte", [](PaintImage &p, uint8_t *) { p.WidthByte = 400; }, false,
                               2 * 10 + 400 * 20},
                    DirectCase{"mem_width", [](PaintImage &p, uint8_t *) { p.MemWidth = 200; p.Mirror = 1; },
                               false, 2 * 189 + 480 * 20}),
    [](const auto &info) { return std::string(info.param.name); });

// Every rotation and mirror: the clear reaches every pixel of the buffer and nothing else.
// It makes Width x Height writes, as many as the buffer has pixels, so covering them all means
// each was written once.
class ClearAll : public testing::TestWithParam<std::tuple<uint16_t, uint8_t>> {};

TEST_P(ClearAll, WritesEveryPixel) {
  const uint16_t rotate = std::get<0>(GetParam());
  const uint8_t mirror = std::get<1>(GetParam());
  for (const auto &[w, h] : {std::pair<uint16_t, uint16_t>{240, 320}, {7, 5}}) {
    Canvas canvas(w, h, rotate);
    captured([&] { Paint_SetMirroring(mirror); });
    EXPECT_EQ(captured([] { Paint_Clear(0xBEEF); }), "");
    EXPECT_EQ(canvas.changed(), painttest::square(0, 0, w - 1, h - 1, 0xBEEF)) << w << " x " << h;
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, ClearAll,
                         testing::Combine(testing::Values(ROTATE_0, ROTATE_90, ROTATE_180, ROTATE_270),
                                          testing::Values(MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL,
                                                          MIRROR_ORIGIN)));

struct WindowCase {
  uint16_t xs, ys, xe, ye;
  int x0, y0, x1, y1;  // filled part, inclusive; empty when x1 < x0
  size_t refused;
};

void PrintTo(const WindowCase &c, std::ostream *os) {
  *os << "(" << c.xs << ", " << c.ys << ") to (" << c.xe << ", " << c.ye << ")";
}

class ClearWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(ClearWindows, FillsTheHalfOpenWindowInsideTheCanvas) {
  const WindowCase c = GetParam();
  Canvas canvas(40, 30);
  EXPECT_EQ(captured([&] { Paint_ClearWindows(c.xs, c.ys, c.xe, c.ye, RED); }), lines(kOutsideCanvas, c.refused));
  EXPECT_EQ(canvas.changed(), painttest::square(c.x0, c.y0, c.x1, c.y1, RED));
}

INSTANTIATE_TEST_SUITE_P(Windows, ClearWindows,
                         testing::Values(WindowCase{3, 4, 7, 6, 3, 4, 6, 5, 0}, WindowCase{5, 5, 5, 9, 0, 0, -1, -1, 0},
                                         WindowCase{5, 9, 8, 9, 0, 0, -1, -1, 0},
                                         WindowCase{5, 9, 8, 2, 0, 0, -1, -1, 0},
                                         WindowCase{38, 28, 42, 31, 38, 28, 39, 29, 8}));

// The fills, the blit, the points of the shapes and the glyphs of the text write through the
// canvas's reach rather than Paint_SetPixel; what they leave in the buffer and print must be
// what Paint_SetPixel does for each pixel in their order, under every mapping, past the edges
// and after the record is changed directly.
using Change = std::function<void()>;

struct Drawn {
  std::vector<uint8_t> bytes;
  std::string out;
};

// A 12 x 9 canvas over a buffer with room to spare, so that a change of WidthByte stays inside.
Drawn draw_on(const Change &change, const std::function<void()> &draw) {
  Canvas canvas(12, 27);
  captured([&] { Paint_NewImage(canvas.bytes.data(), 12, 9, ROTATE_0, painttest::kCanvasColor); });
  captured(change);
  const std::string out = captured(draw);
  return {canvas.bytes, out};
}

void expect_fast_paths_match_the_pixel_write(const Change &change) {
  std::vector<uint8_t> picture(2 * 15 * 11);
  for (size_t i = 0; i < picture.size(); i++) {
    picture[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  const auto one_by_one = [](uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, auto colour) {
    return [=] {
      for (uint16_t y = ys; y < ye; y++) {
        for (uint16_t x = xs; x < xe; x++) {
          Paint_SetPixel(x, y, colour(x - xs, y - ys));
        }
      }
    };
  };
  const auto solid = [](int, int) { return uint16_t{0xC3A5}; };
  const auto from_picture = [&](int i, int j) {
    return static_cast<uint16_t>(picture[2 * (j * 15 + i) + 1] << 8 | picture[2 * (j * 15 + i)]);
  };
  // Font8's "#": ink and paper in every row.
  const auto from_glyph = [](int i, int j) {
    const uint8_t row = Font8.Table[('#' - 0x20) * Font8.Height + j];
    return (row & (0x80 >> i)) != 0 ? uint16_t{RED} : uint16_t{BLUE};
  };
  struct Pair {
    const char *name;
    std::function<void()> fast, pixels;
  };
  const Pair pairs[] = {
      {"clear", [] { Paint_Clear(0xC3A5); }, [&] { one_by_one(0, 0, Paint.Width, Paint.Height, solid)(); }},
      {"window", [] { Paint_ClearWindows(4, 3, 16, 14, 0xC3A5); }, one_by_one(4, 3, 16, 14, solid)},
      {"image", [&] { Paint_DrawImage(picture.data(), 2, 1, 15, 11); }, one_by_one(2, 1, 17, 12, from_picture)},
      // A point of size 3: the square from (x - 3, y - 3), column by column.
      {"point", [] { Paint_DrawPoint(9, 8, 0xC3A5, 3, POINT_CENTERED); },
       [] {
         for (uint16_t x = 6; x < 11; x++)
           for (uint16_t y = 5; y < 10; y++) Paint_SetPixel(x, y, 0xC3A5);
       }},
      // A horizontal line of width 2: a point of size 2 for each x, each column by column.
      {"line", [] { Paint_DrawLine(3, 4, 9, 4, 0xC3A5, LINE_SOLID, 2); },
       [] {
         for (uint16_t x = 3; x <= 9; x++)
           for (uint16_t i = 0; i < 3; i++)
             for (uint16_t j = 0; j < 3; j++) Paint_SetPixel(static_cast<uint16_t>(x - 2 + i), 2 + j, 0xC3A5);
       }},
      {"glyph", [] { Paint_DrawChar(8, 3, '#', &Font8, BLUE, RED); }, one_by_one(8, 3, 13, 11, from_glyph)},
  };
  for (const Pair &pair : pairs) {
    SCOPED_TRACE(pair.name);
    const Drawn fast = draw_on(change, pair.fast);
    const Drawn pixels = draw_on(change, pair.pixels);
    EXPECT_EQ(fast.out, pixels.out);
    EXPECT_EQ(fast.bytes, pixels.bytes);
  }
}

class FillMapping : public testing::TestWithParam<std::tuple<uint16_t, uint8_t>> {};

TEST_P(FillMapping, FastPathsWriteWhatThePixelWriteWould) {
  const uint16_t rotate = std::get<0>(GetParam());
  const uint8_t mirror = std::get<1>(GetParam());
  expect_fast_paths_match_the_pixel_write([rotate, mirror] {
    Paint_SetRotate(rotate);
    Paint_SetMirroring(mirror);
  });
}

INSTANTIATE_TEST_SUITE_P(AllModes, FillMapping,
                         testing::Combine(testing::Values(ROTATE_0, ROTATE_90, ROTATE_180, ROTATE_270),
                                          testing::Values(MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL,
                                                          MIRROR_ORIGIN)));

TEST(FillDirectChange, FastPathsFollowTheRecordAsItIsNow) {
  const std::pair<const char *, Change> changes[] = {
      {"mirror", [] { Paint_SetPixel(1, 1, BLACK); Paint.Mirror = MIRROR_ORIGIN; }},
      {"mirror above 3, by its low bits", [] { Paint_SetRotate(ROTATE_90); Paint.Mirror = 6; }},
      {"rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = ROTATE_270; }},
      {"invalid rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = 45; }},
      {"wider than the buffer", [] { Paint_SetPixel(1, 1, BLACK); Paint.Width = 15; }},
      {"taller than the buffer, turned", [] { Paint_SetRotate(ROTATE_90); Paint.Width = 11; Paint.Height = 14; }},
      {"narrower than the buffer", [] { Paint_SetRotate(ROTATE_180); Paint.Width = 10; }},
      // Rows that overlap: the order of the writes decides what a shared byte ends as.
      {"rows overlapping by a pixel", [] { Paint.WidthByte = 22; }},
      {"rows overlapping by a byte, turned", [] { Paint_SetRotate(ROTATE_270); Paint.WidthByte = 23; }},
      {"rows with gaps, odd", [] { Paint_SetMirroring(MIRROR_VERTICAL); Paint.WidthByte = 31; }},
      {"rows with gaps", [] { Paint_SetRotate(ROTATE_90); Paint.WidthByte = 40; }},
      {"buffer wider than its rows", [] { Paint.MemWidth = 14; Paint.Mirror = MIRROR_HORIZONTAL; }},
      {"no rows", [] { Paint.MemHeight = 0; }},
  };
  for (const auto &[name, change] : changes) {
    SCOPED_TRACE(name);
    expect_fast_paths_match_the_pixel_write(change);
  }
}

// A picture that lies in the frame buffer itself is read while it is drawn over: the result is
// the one of pixel by pixel, in its order.
TEST(FillDirectChange, BlitFromTheFrameBufferItself) {
  for (const uint16_t rotate : {ROTATE_0, ROTATE_90}) {
    SCOPED_TRACE(rotate);
    using Draw = std::function<void(uint8_t *)>;
    const Draw blit = [](uint8_t *buffer) { Paint_DrawImage(buffer + 6, 1, 2, 7, 5); };
    const Draw pixels = [](uint8_t *buffer) {
      for (uint16_t j = 0; j < 5; j++)
        for (uint16_t i = 0; i < 7; i++) {
          const uint8_t *p = buffer + 6 + 2 * (j * 7 + i);
          Paint_SetPixel(static_cast<uint16_t>(1 + i), static_cast<uint16_t>(2 + j),
                         static_cast<uint16_t>(p[1] << 8 | p[0]));
        }
    };
    std::vector<std::vector<uint8_t>> results;
    for (const Draw &draw : {blit, pixels}) {
      Canvas canvas(12, 9, rotate);
      for (size_t i = 0; i < canvas.bytes.size(); i++) canvas.bytes[i] = static_cast<uint8_t>(i * 13 + 5);
      EXPECT_EQ(captured([&] { draw(canvas.bytes.data()); }), "");
      results.push_back(canvas.bytes);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace

namespace {

// The canvas rectangle of every rotation and mirroring, turned into the buffer's: exactly the
// bounding box of the pixels a fill of it wrote, so LCD_DisplayWindow sends what was drawn.
TEST(WindowToPanel, IsTheBufferRectangleOfWhatTheCanvasRectangleCovers) {
  for (const uint16_t rotate : {ROTATE_0, ROTATE_90, ROTATE_180, ROTATE_270})
    for (const uint8_t mirror : {MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL, MIRROR_ORIGIN}) {
      SCOPED_TRACE("rotate " + std::to_string(rotate) + " mirror " + std::to_string(mirror));
      painttest::Canvas canvas(24, 32, rotate);
      painttest::captured([&] { Paint_SetMirroring(mirror); });
      const uint16_t cx0 = 3, cy0 = 5, cx1 = 11, cy1 = 9;   // ends exclusive
      Paint_ClearWindows(cx0, cy0, cx1, cy1, RED);
      int bx0 = 1 << 30, by0 = 1 << 30, bx1 = -1, by1 = -1;
      for (const auto &[at, colour] : canvas.changed()) {
        bx0 = std::min(bx0, at.first);
        by0 = std::min(by0, at.second);
        bx1 = std::max(bx1, at.first + 1);
        by1 = std::max(by1, at.second + 1);
      }
      ASSERT_EQ((bx1 - bx0) * (by1 - by0), int(canvas.changed().size())) << "the fill is no rectangle";
      uint16_t x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
      Paint_WindowToPanel(&x0, &y0, &x1, &y1);
      EXPECT_EQ(std::vector<int>({x0, y0, x1, y1}), std::vector<int>({bx0, by0, bx1, by1}));
    }
}

// A rectangle reaching past the canvas is clipped to it; an empty or inverted one stays empty.
TEST(WindowToPanel, ClipsToTheCanvasAndKeepsEmptyEmpty) {
  painttest::Canvas canvas(24, 32, ROTATE_90);   // logical 32 x 24
  uint16_t x0 = 30, y0 = 20, x1 = 100, y1 = 100;
  Paint_WindowToPanel(&x0, &y0, &x1, &y1);
  // Logical columns 30-31, rows 20-23: buffer columns 0-3 (24 - 1 - y), rows 30-31.
  EXPECT_EQ(std::vector<int>({x0, y0, x1, y1}), std::vector<int>({0, 30, 4, 32}));
  uint16_t e0 = 5, f0 = 5, e1 = 5, f1 = 9;
  Paint_WindowToPanel(&e0, &f0, &e1, &f1);
  EXPECT_TRUE(e0 == e1 || f0 == f1);
  uint16_t g0 = 40, h0 = 0, g1 = 50, h1 = 10;   // beyond the canvas's width
  Paint_WindowToPanel(&g0, &h0, &g1, &h1);
  EXPECT_TRUE(g0 == g1 || h0 == h1);
}

}  // namespace

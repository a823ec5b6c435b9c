// The font tables: sizes, row layout, blank space, distinct glyphs, shared baselines, and the
// entries of the two Chinese fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fonts.h"

namespace {

struct AsciiCase {
  const char *name;
  const AsciiFont *font;
  const uint8_t *table;
  size_t table_bytes;
  uint16_t width;
  uint16_t height;
  size_t expected_bytes;
};

void PrintTo(const AsciiCase &c, std::ostream *os) { *os << c.name; }

const AsciiCase kAsciiFonts[] = {
    {"Font8", &Font8, Font8_Table, sizeof Font8_Table, 5, 8, 760},
    {"Font12", &Font12, Font12_Table, sizeof Font12_Table, 7, 12, 1140},
    {"Font16", &Font16, Font16_Table, sizeof Font16_Table, 11, 16, 3040},
    {"Font20", &Font20, Font20_Table, sizeof Font20_Table, 14, 20, 3800},
    {"Font24", &Font24, Font24_Table, sizeof Font24_Table, 17, 24, 6840},
};

int row_bytes(int width) { return (width + 7) / 8; }

// Ink of pixel (c, r) of a glyph that starts at p.
bool ink(const uint8_t *p, int width, int c, int r) {
  return (p[r * row_bytes(width) + c / 8] & (0x80 >> (c % 8))) != 0;
}

const uint8_t *ascii_glyph(const AsciiFont &f, int c) {
  return f.Table + (c - 0x20) * f.Height * row_bytes(f.Width);
}

// Lowest row with ink, -1 for a blank glyph.
int bottom_row(const uint8_t *p, int width, int height) {
  for (int r = height - 1; r >= 0; r--) {
    for (int c = 0; c < width; c++) {
      if (ink(p, width, c, r)) {
        return r;
      }
    }
  }
  return -1;
}

class AsciiFontTest : public testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiFontTest, RecordAndTableSize) {
  const AsciiCase &k = GetParam();
  EXPECT_EQ(k.font->Table, k.table);
  EXPECT_EQ(k.font->Width, k.width);
  EXPECT_EQ(k.font->Height, k.height);
  EXPECT_EQ(k.table_bytes, k.expected_bytes);
  EXPECT_EQ(k.table_bytes, 95u * k.height * row_bytes(k.width));
}

TEST_P(AsciiFontTest, BitsPastTheLastColumnAreZero) {
  const AsciiCase &k = GetParam();
  const int bpr = row_bytes(k.width);
  const int pad = bpr * 8 - k.width;
  const auto mask = static_cast<uint8_t>((1u << pad) - 1);
  for (size_t row = 0; row < k.table_bytes / bpr; row++) {
    ASSERT_EQ(k.table[row * bpr + bpr - 1] & mask, 0) << "glyph " << row / k.height << " row " << row % k.height;
  }
}

TEST_P(AsciiFontTest, SpaceIsBlankAndEveryOtherGlyphIsInkedAndDistinct) {
  const AsciiCase &k = GetParam();
  const size_t stride = k.height * row_bytes(k.width);
  const std::vector<uint8_t> space(k.table, k.table + stride);
  EXPECT_EQ(std::count(space.begin(), space.end(), 0), static_cast<long>(stride));
  std::set<std::string> seen;
  for (int c = 0x20; c <= 0x7E; c++) {
    const auto *p = reinterpret_cast<const char *>(ascii_glyph(*k.font, c));
    EXPECT_TRUE(seen.insert(std::string(p, stride)).second) << "glyph of '" << char(c) << "' repeats another";
    if (c != ' ') {
      EXPECT_NE(bottom_row(ascii_glyph(*k.font, c), k.width, k.height), -1) << "'" << char(c) << "' is blank";
    }
  }
}

// One baseline per font: capitals and digits stand on one row, so do the x-height letters.
TEST_P(AsciiFontTest, LettersAndDigitsShareTheBaseline) {
  const AsciiCase &k = GetParam();
  const int base = bottom_row(ascii_glyph(*k.font, 'H'), k.width, k.height);
  for (const char c : std::string("ABDEFHIKLMNPRTUVWXYZ0123456789acemnorsuvwxz")) {
    EXPECT_EQ(bottom_row(ascii_glyph(*k.font, c), k.width, k.height), base) << "'" << c << "'";
  }
  // Descenders go below it, and nothing is cut off at the cell's bottom for them.
  for (const char c : std::string("gjpqy")) {
    EXPECT_GT(bottom_row(ascii_glyph(*k.font, c), k.width, k.height), base) << "'" << c << "'";
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, AsciiFontTest, testing::ValuesIn(kAsciiFonts),
                         [](const testing::TestParamInfo<AsciiCase> &i) { return std::string(i.param.name); });

struct CnCase {
  const char *name;
  const CnFont *font;
  const CnGlyph *table;
  size_t table_bytes;
  uint16_t count, advance, width, height;
  std::vector<std::array<uint8_t, 2>> codes;
};

void PrintTo(const CnCase &c, std::ostream *os) { *os << c.name; }

const CnCase kCnFonts[] = {
    {"Font12CN", &Font12CN, Font12CN_Table, sizeof Font12CN_Table, 9, 11, 16, 21,
     {{0xC4, 0xE3}, {0xBA, 0xC3}, {0xCA, 0xF7}, {0xDD, 0xAE}, {0xC5, 0xC9}, {0x61, 0x00}, {0x62, 0x00},
      {0x63, 0x00}, {0x41, 0x00}}},
    {"Font24CN", &Font24CN, Font24CN_Table, sizeof Font24CN_Table, 27, 24, 32, 41,
     {{0xC4, 0xE3}, {0xBA, 0xC3}, {0xCE, 0xA2}, {0xC8, 0xED}, {0xD1, 0xC5}, {0xBA, 0xDA}, {0xB4, 0xCB},
      {0xD7, 0xD6}, {0xCC, 0xE5}, {0xCF, 0xC2}, {0xB6, 0xD4}, {0xD3, 0xA6}, {0xB5, 0xC4}, {0xB5, 0xE3},
      {0xD5, 0xF3}, {0xCE, 0xAA}, {0xCA, 0xF7}, {0xDD, 0xAE}, {0xC5, 0xC9}, {0x41, 0x00}, {0x61, 0x00},
      {0x62, 0x00}, {0x63, 0x00}, {0xCA, 0xBE}, {0xB7, 0xB6}, {0xCE, 0xC4}, {0xB1, 0xBE}}},
};

class CnFontTest : public testing::TestWithParam<CnCase> {};

TEST_P(CnFontTest, RecordAndEntryCodesInOrder) {
  const CnCase &k = GetParam();
  EXPECT_EQ(k.font->Table, k.table);
  EXPECT_EQ(k.font->Count, k.count);
  EXPECT_EQ(k.font->AsciiAdvance, k.advance);
  EXPECT_EQ(k.font->Width, k.width);
  EXPECT_EQ(k.font->Height, k.height);
  EXPECT_EQ(sizeof(CnGlyph), 168u);
  EXPECT_EQ(k.table_bytes, 168u * k.count);
  ASSERT_EQ(k.codes.size(), k.count);
  for (size_t i = 0; i < k.count; i++) {
    EXPECT_EQ(k.table[i].Code[0], k.codes[i][0]) << "entry " << i;
    EXPECT_EQ(k.table[i].Code[1], k.codes[i][1]) << "entry " << i;
  }
}

TEST_P(CnFontTest, BitmapBytesAfterTheGlyphAreZero) {
  const CnCase &k = GetParam();
  const size_t used = static_cast<size_t>(k.height) * row_bytes(k.width);
  for (size_t i = 0; i < k.count; i++) {
    for (size_t b = used; b < sizeof k.table[i].Bitmap; b++) {
      ASSERT_EQ(k.table[i].Bitmap[b], 0) << "entry " << i << " byte " << b;
    }
  }
}

TEST_P(CnFontTest, AsciiEntriesInkOnlyWithinTheirAdvance) {
  const CnCase &k = GetParam();
  for (size_t i = 0; i < k.count; i++) {
    if (k.table[i].Code[0] >= 0x80) {
      continue;
    }
    for (int r = 0; r < k.height; r++) {
      for (int c = k.advance; c < k.width; c++) {
        ASSERT_FALSE(ink(k.table[i].Bitmap, k.width, c, r)) << "entry " << i << " (" << c << ", " << r << ")";
      }
    }
  }
}

TEST_P(CnFontTest, EntriesAreInkedAndDistinctAndLettersShareABaseline) {
  const CnCase &k = GetParam();
  std::set<std::string> seen;
  std::set<int> letter_bottoms;
  for (size_t i = 0; i < k.count; i++) {
    const auto *p = reinterpret_cast<const char *>(k.table[i].Bitmap);
    EXPECT_TRUE(seen.insert(std::string(p, sizeof k.table[i].Bitmap)).second) << "entry " << i;
    const int bottom = bottom_row(k.table[i].Bitmap, k.width, k.height);
    EXPECT_NE(bottom, -1) << "entry " << i << " is blank";
    if (k.table[i].Code[0] < 0x80) {
      letter_bottoms.insert(bottom);
    }
  }
  EXPECT_EQ(letter_bottoms.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Fonts, CnFontTest, testing::ValuesIn(kCnFonts),
                         [](const testing::TestParamInfo<CnCase> &i) { return std::string(i.param.name); });

}  // namespace

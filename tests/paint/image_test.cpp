// The raw-picture blit: byte order, the fixed panel-size limits, and the built-in picture.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "canvas_util.h"
#include "image.h"

namespace {

using painttest::Canvas;
using painttest::captured;
using painttest::kOutsideCanvas;
using painttest::lines;
using painttest::Pixels;

uint16_t picture_pixel(int i, int j) {
  const size_t k = 2u * (static_cast<size_t>(j) * 100 + i);
  return static_cast<uint16_t>(gImage_100X100[k + 1] << 8 | gImage_100X100[k]);
}

// The built-in picture placed at (x0, y0) on a canvas rotated by 270, seen in buffer pixels
// (rotation 270 puts logical (x, y) at buffer (y, 319 - x)); only the picture columns and rows
// given are expected.
Pixels picture_on_rotated_canvas(int x0, int y0, int columns, int rows) {
  Pixels out;
  for (int j = 0; j < rows; j++) {
    for (int i = 0; i < columns; i++) {
      out[{y0 + j, 319 - (x0 + i)}] = picture_pixel(i, j);
    }
  }
  return out;
}

TEST(DrawImage, ReadsLowByteFirstAndStoresHighByteFirst) {
  Canvas canvas(40, 30);
  const std::array<uint8_t, 6> picture{0x1F, 0xF8, 0x78, 0x56, 0x00, 0xFF};  // 3 x 1
  EXPECT_EQ(captured([&] { Paint_DrawImage(picture.data(), 5, 2, 3, 1); }), "");
  const Pixels expected{{{5, 2}, MAGENTA}, {{6, 2}, 0x5678}, {{7, 2}, 0xFF00}};
  EXPECT_EQ(canvas.changed(), expected);
  const size_t i = 2 * 5 + 80 * 2;
  EXPECT_EQ(canvas.bytes[i], 0xF8);
  EXPECT_EQ(canvas.bytes[i + 1], 0x1F);
}

TEST(DrawImage, RowsFollowOneAnotherTopFirst) {
  Canvas canvas(40, 30);
  const std::array<uint8_t, 8> picture{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};  // 2 x 2
  captured([&] { Paint_DrawImage(picture.data(), 0, 0, 2, 2); });
  const Pixels expected{{{0, 0}, 1}, {{1, 0}, 2}, {{0, 1}, 3}, {{1, 1}, 4}};
  EXPECT_EQ(canvas.changed(), expected);
}

struct BlitCase {
  const char *name;
  uint16_t x, y;
  int columns, rows;  // part of the picture that lands on the canvas
  size_t refused;     // pixels handed to the pixel write and refused there
};

void PrintTo(const BlitCase &c, std::ostream *os) { *os << c.name; }

class DrawImageRotated : public testing::TestWithParam<BlitCase> {};

TEST_P(DrawImageRotated, CutsAtColumn240AndRow320WhateverTheRotation) {
  const BlitCase c = GetParam();
  Canvas canvas(240, 320, ROTATE_270);
  EXPECT_EQ(captured([&] { Paint_DrawImage(gImage_100X100, c.x, c.y, 100, 100); }), lines(kOutsideCanvas, c.refused));
  EXPECT_EQ(canvas.changed(), picture_on_rotated_canvas(c.x, c.y, c.columns, c.rows));
}

INSTANTIATE_TEST_SUITE_P(Positions, DrawImageRotated,
                         testing::Values(BlitCase{"demo", 10, 75, 100, 100, 0},
                                         // canvas columns 240..299 are dropped without a word
                                         BlitCase{"x_200", 200, 10, 40, 100, 0},
                                         // canvas rows 240..299 go to the pixel write
                                         BlitCase{"y_200", 10, 200, 100, 40, 60 * 100},
                                         // rows from 320 on are dropped silently again
                                         BlitCase{"y_230", 10, 230, 100, 10, 80 * 100},
                                         BlitCase{"far_out", 240, 320, 0, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The limits are tested on the sums at full width: a position near 65535 does not wrap round
// to the canvas's first columns or rows.
TEST(DrawImage, PositionsPastTheLimitsDoNotWrap) {
  Canvas canvas(40, 30);
  EXPECT_EQ(captured([] {
              Paint_DrawImage(gImage_100X100, 65530, 0, 10, 1);
              Paint_DrawImage(gImage_100X100, 0, 65530, 1, 10);
            }),
            "");
  EXPECT_TRUE(canvas.changed().empty());
}

TEST(DrawImage, EmptyPictureDrawsNothing) {
  Canvas canvas(40, 30);
  EXPECT_EQ(captured([] {
              Paint_DrawImage(gImage_100X100, 1, 1, 0, 100);
              Paint_DrawImage(gImage_100X100, 1, 1, 100, 0);
            }),
            "");
  EXPECT_TRUE(canvas.changed().empty());
}

// No turn or flip of the square maps the built-in picture onto itself, so a wrongly rotated or
// mirrored blit never looks right.
TEST(BuiltInPicture, EveryTurnAndFlipLooksDifferent) {
  const auto transformed = [](int t, int i, int j) {
    const int a = (t & 1) ? 99 - i : i;  // flip
    const int b = j;
    switch (t >> 1) {  // then turn by a quarter t>>1 times
    case 0: return picture_pixel(a, b);
    case 1: return picture_pixel(b, 99 - a);
    case 2: return picture_pixel(99 - a, 99 - b);
    default: return picture_pixel(99 - b, a);
    }
  };
  for (int t = 1; t < 8; t++) {
    int differing = 0;
    for (int j = 0; j < 100; j++) {
      for (int i = 0; i < 100; i++) {
        differing += transformed(t, i, j) != picture_pixel(i, j);
      }
    }
    EXPECT_GT(differing, 1000) << "transform " << t;
  }
}

TEST(BuiltInPicture, UsesEveryChannelAndFineDetail) {
  std::array<bool, 3> channel{};
  int one_pixel_changes = 0;  // pixels whose left and right neighbours both differ from them
  for (int j = 0; j < 100; j++) {
    for (int i = 0; i < 100; i++) {
      const uint16_t c = picture_pixel(i, j);
      channel[0] = channel[0] || (c >> 11) != 0;
      channel[1] = channel[1] || ((c >> 5) & 0x3F) != 0;
      channel[2] = channel[2] || (c & 0x1F) != 0;
      if (i > 0 && i < 99 && picture_pixel(i - 1, j) != c && picture_pixel(i + 1, j) != c) {
        one_pixel_changes++;
      }
    }
  }
  EXPECT_TRUE(channel[0] && channel[1] && channel[2]);
  EXPECT_GT(one_pixel_changes, 100);
}

}  // namespace

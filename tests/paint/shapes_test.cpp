// Points, lines, rectangles and circles on a 40 x 30 canvas (rotation 0, no mirror, so buffer
// pixels are logical pixels): the exact pixel sets, colours and printed lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "canvas_util.h"

namespace {

using painttest::Canvas;
using painttest::captured;
using painttest::kOutsideCanvas;
using painttest::kPointRefused;
using painttest::operator+;
using painttest::lines;
using painttest::Pixels;
using painttest::square;

constexpr uint16_t C = 0x4A69;

Pixels pixels(std::initializer_list<std::pair<int, int>> at, uint16_t color = C) {
  Pixels out;
  for (const auto &p : at) {
    out[p] = color;
  }
  return out;
}

struct ShapeCase {
  const char *name;
  std::function<void()> draw;
  Pixels expected;
  std::string printed;
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class Shape : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shape, SetsExactlyThesePixels) {
  const ShapeCase &c = GetParam();
  Canvas canvas(40, 30);
  EXPECT_EQ(captured(c.draw), c.printed);
  EXPECT_EQ(canvas.changed(), c.expected);
}

const std::string kLineRefused = "Debug : Paint_DrawLine Input exceeds the normal display range\r\n";
const std::string kRectangleRefused = "Debug : Input exceeds the normal display range\r\n";
const std::string kCircleRefused = "Debug : Paint_DrawCircle Input exceeds the normal display range\r\n";

// Radius 2 outline around the pixel (9, 9).
const Pixels kRing2 = pixels({{9, 7}, {9, 11}, {7, 9}, {11, 9}, {8, 7}, {10, 7}, {8, 11}, {10, 11}, {7, 8}, {7, 10},
                              {11, 8}, {11, 10}});

Pixels without(Pixels p, std::initializer_list<std::pair<int, int>> at) {
  for (const auto &q : at) {
    p.erase(q);
  }
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Points, Shape,
    testing::Values(
        ShapeCase{"centered_1", [] { Paint_DrawPoint(10, 10, C, 1, POINT_CENTERED); }, pixels({{9, 9}}), ""},
        ShapeCase{"corner_1", [] { Paint_DrawPoint(10, 10, C, 1, POINT_CORNER); }, pixels({{9, 9}}), ""},
        ShapeCase{"centered_3", [] { Paint_DrawPoint(10, 10, C, 3, POINT_CENTERED); }, square(7, 7, 11, 11, C), ""},
        ShapeCase{"corner_3", [] { Paint_DrawPoint(10, 10, C, 3, POINT_CORNER); }, square(9, 9, 11, 11, C), ""},
        ShapeCase{"any_style_but_1_is_corner", [] { Paint_DrawPoint(10, 10, C, 2, 7); }, square(9, 9, 10, 10, C), ""},
        ShapeCase{"centered_2", [] { Paint_DrawPoint(10, 10, C, 2, POINT_CENTERED); }, square(8, 8, 10, 10, C), ""},
        ShapeCase{"origin_is_off_canvas", [] { Paint_DrawPoint(0, 0, C, 1, POINT_CENTERED); }, {}, kOutsideCanvas},
        ShapeCase{"wraps_left_and_up", [] { Paint_DrawPoint(1, 1, C, 2, POINT_CENTERED); }, square(0, 0, 1, 1, C),
                  lines(kOutsideCanvas, 5)},
        ShapeCase{"at_width_and_height", [] { Paint_DrawPoint(40, 30, C, 1, POINT_CENTERED); }, pixels({{39, 29}}),
                  ""},
        ShapeCase{"past_width", [] { Paint_DrawPoint(41, 30, C, 1, POINT_CENTERED); }, {}, kPointRefused},
        ShapeCase{"past_height", [] { Paint_DrawPoint(5, 31, C, 1, POINT_CORNER); }, {}, kPointRefused},
        ShapeCase{"size_0_centered", [] { Paint_DrawPoint(10, 10, C, 0, POINT_CENTERED); }, {}, ""},
        ShapeCase{"size_0_corner", [] { Paint_DrawPoint(10, 10, C, 0, POINT_CORNER); }, {}, ""},
        ShapeCase{"size_0_still_range_tested", [] { Paint_DrawPoint(41, 10, C, 0, POINT_CENTERED); }, {},
                  kPointRefused}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Lines, Shape,
    testing::Values(
        ShapeCase{"horizontal", [] { Paint_DrawLine(5, 5, 15, 5, C, LINE_SOLID, 1); }, square(4, 4, 14, 4, C), ""},
        ShapeCase{"dotted",
                  [] { Paint_DrawLine(5, 5, 14, 5, RED, LINE_DOTTED, 1); },
                  pixels({{6, 4}, {9, 4}, {12, 4}}, WHITE) + square(4, 4, 13, 4, RED), ""},
        ShapeCase{"other_styles_are_solid", [] { Paint_DrawLine(5, 5, 14, 5, RED, 2, 1); }, square(4, 4, 13, 4, RED),
                  ""},
        ShapeCase{"flat_stops_short", [] { Paint_DrawLine(10, 10, 20, 19, C, LINE_SOLID, 1); },
                  pixels({{9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17},
                          {18, 18}}),
                  ""},
        ShapeCase{"flat_backwards", [] { Paint_DrawLine(20, 19, 10, 10, C, LINE_SOLID, 1); },
                  pixels({{19, 18}, {18, 17}, {17, 16}, {16, 15}, {15, 14}, {14, 13}, {13, 12}, {12, 11}, {11, 10},
                          {10, 9}}),
                  ""},
        ShapeCase{"y_steps_where_the_x_step_leaves_the_error",
                  [] { Paint_DrawLine(1, 1, 11, 4, C, LINE_SOLID, 1); },
                  pixels({{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}}),
                  ""},
        ShapeCase{"two_by_one_visits_two", [] { Paint_DrawLine(1, 1, 3, 2, C, LINE_SOLID, 1); },
                  pixels({{0, 0}, {1, 1}}), ""},
        ShapeCase{"vertical_up", [] { Paint_DrawLine(3, 8, 3, 3, C, LINE_SOLID, 1); }, square(2, 2, 2, 7, C), ""},
        ShapeCase{"diagonal", [] { Paint_DrawLine(8, 2, 3, 7, C, LINE_SOLID, 1); },
                  pixels({{7, 1}, {6, 2}, {5, 3}, {4, 4}, {3, 5}, {2, 6}}), ""},
        ShapeCase{"steep_reaches_its_end", [] { Paint_DrawLine(2, 2, 4, 7, C, LINE_SOLID, 1); },
                  pixels({{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}}), ""},
        ShapeCase{"single_point", [] { Paint_DrawLine(5, 5, 5, 5, C, LINE_DOTTED, 1); }, pixels({{4, 4}}), ""},
        ShapeCase{"width_2", [] { Paint_DrawLine(5, 5, 7, 5, C, LINE_SOLID, 2); }, square(3, 3, 7, 5, C), ""},
        ShapeCase{"width_0", [] { Paint_DrawLine(5, 5, 9, 9, C, LINE_SOLID, 0); }, {}, ""},
        ShapeCase{"along_the_far_edges", [] { Paint_DrawLine(40, 0, 40, 30, C, LINE_SOLID, 1); },
                  square(39, 0, 39, 29, C), kOutsideCanvas},
        ShapeCase{"x_start_past_width", [] { Paint_DrawLine(41, 0, 0, 0, C, LINE_SOLID, 1); }, {}, kLineRefused},
        ShapeCase{"y_start_past_height", [] { Paint_DrawLine(1, 31, 1, 1, C, LINE_SOLID, 1); }, {}, kLineRefused},
        ShapeCase{"x_end_past_width", [] { Paint_DrawLine(1, 1, 41, 1, C, LINE_SOLID, 1); }, {}, kLineRefused},
        ShapeCase{"y_end_past_height", [] { Paint_DrawLine(1, 1, 1, 31, C, LINE_SOLID, 1); }, {}, kLineRefused}),
    [](const auto &info) { return std::string(info.param.name); });

// Outline: rows 9 and 14, columns 9 and 19.
const Pixels kBox = square(9, 9, 19, 9, C) + square(9, 14, 19, 14, C) + square(9, 9, 9, 14, C) + square(19, 9, 19, 14, C);

INSTANTIATE_TEST_SUITE_P(
    Rectangles, Shape,
    testing::Values(
        ShapeCase{"outline", [] { Paint_DrawRectangle(10, 10, 20, 15, C, FILL_EMPTY, 1); }, kBox, ""},
        ShapeCase{"outline_corners_swapped", [] { Paint_DrawRectangle(20, 15, 10, 10, C, FILL_EMPTY, 1); }, kBox, ""},
        ShapeCase{"filled", [] { Paint_DrawRectangle(10, 10, 20, 15, C, FILL_FULL, 1); }, square(9, 9, 19, 13, C), ""},
        ShapeCase{"filled_width_2", [] { Paint_DrawRectangle(10, 10, 20, 15, C, FILL_FULL, 2); },
                  square(8, 8, 20, 14, C), ""},
        ShapeCase{"fill_mode_5_fills", [] { Paint_DrawRectangle(10, 10, 20, 15, C, 5, 1); }, square(9, 9, 19, 13, C),
                  ""},
        ShapeCase{"filled_flat", [] { Paint_DrawRectangle(10, 12, 20, 12, C, FILL_FULL, 1); }, {}, ""},
        ShapeCase{"filled_upside_down", [] { Paint_DrawRectangle(10, 15, 20, 10, C, FILL_FULL, 1); }, {}, ""},
        ShapeCase{"refused", [] { Paint_DrawRectangle(10, 10, 20, 31, C, FILL_FULL, 1); }, {}, kRectangleRefused}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Circles, Shape,
    testing::Values(
        ShapeCase{"radius_2", [] { Paint_DrawCircle(10, 10, 2, C, FILL_EMPTY, 1); }, kRing2, ""},
        ShapeCase{"radius_2_mode_2_is_outline", [] { Paint_DrawCircle(10, 10, 2, C, 2, 1); }, kRing2, ""},
        ShapeCase{"radius_2_filled", [] { Paint_DrawCircle(10, 10, 2, C, FILL_FULL, 1); },
                  without(square(7, 7, 11, 11, C), {{7, 7}, {7, 11}, {11, 7}, {11, 11}}), ""},
        ShapeCase{"filled_ignores_the_width", [] { Paint_DrawCircle(10, 10, 2, C, FILL_FULL, 3); },
                  without(square(7, 7, 11, 11, C), {{7, 7}, {7, 11}, {11, 7}, {11, 11}}), ""},
        ShapeCase{"radius_0_width_2", [] { Paint_DrawCircle(10, 10, 0, C, FILL_EMPTY, 2); }, square(8, 8, 10, 10, C),
                  ""},
        ShapeCase{"width_0", [] { Paint_DrawCircle(10, 10, 5, C, FILL_EMPTY, 0); }, {}, ""},
        ShapeCase{"y_centre_at_height", [] { Paint_DrawCircle(10, 30, 2, C, FILL_EMPTY, 1); }, {}, kCircleRefused},
        ShapeCase{"x_centre_past_width", [] { Paint_DrawCircle(41, 10, 2, C, FILL_EMPTY, 1); }, {}, kCircleRefused},
        ShapeCase{"x_centre_at_width", [] { Paint_DrawCircle(40, 10, 2, C, FILL_EMPTY, 1); },
                  pixels({{39, 11}, {39, 7}, {38, 11}, {38, 7}, {37, 8}, {37, 9}, {37, 10}}), lines(kPointRefused, 6)},
        ShapeCase{"wraps_left_of_column_0", [] { Paint_DrawCircle(1, 10, 2, C, FILL_EMPTY, 1); },
                  pixels({{0, 7}, {0, 11}, {1, 7}, {1, 11}, {2, 8}, {2, 9}, {2, 10}}),
                  lines(kPointRefused, 2) + kOutsideCanvas + lines(kPointRefused, 2) + kOutsideCanvas},
        ShapeCase{"radius_past_32767_is_negative", [] { Paint_DrawCircle(10, 10, 40000, C, FILL_FULL, 1); }, {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The demonstration's radius: 18 steps, x from 0 to 17, y stepping down where the decision
// value says; each step's eight points are mirror images across the axes and diagonals.
TEST(Circle, Radius25TakesEighteenSteps) {
  constexpr std::pair<int, int> kSteps[] = {{0, 25},  {1, 25},  {2, 25},  {3, 25},  {4, 25},  {5, 24},
                                            {6, 24},  {7, 24},  {8, 24},  {9, 23},  {10, 23}, {11, 22},
                                            {12, 22}, {13, 21}, {14, 21}, {15, 20}, {16, 19}, {17, 18}};
  Pixels expected;
  for (const auto &[x, y] : kSteps) {
    for (const auto &[dx, dy] : {std::pair{x, y}, {y, x}}) {
      for (const int sx : {-1, 1}) {
        for (const int sy : {-1, 1}) {
          expected[{49 + sx * dx, 49 + sy * dy}] = C;
        }
      }
    }
  }
  Canvas canvas(100, 100);
  EXPECT_EQ(captured([] { Paint_DrawCircle(50, 50, 25, C, FILL_EMPTY, 1); }), "");
  EXPECT_EQ(canvas.changed(), expected);
}

}  // namespace

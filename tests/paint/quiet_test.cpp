// The quiet switch for programs of their own: with it on, no line is printed, while every
// drawing writes exactly what it writes with it off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "canvas_util.h"

namespace {

using painttest::Canvas;
using painttest::captured;

// Calls that print: set-up lines, refusals, a drawing that runs past the edges.
const std::vector<std::pair<const char *, std::function<void()>>> kTalkative = {
    {"NewImage, SetRotate, SetMirroring",
     [] {
       Paint_SetRotate(ROTATE_90);
       Paint_SetRotate(45);
       Paint_SetMirroring(MIRROR_VERTICAL);
       Paint_SetMirroring(7);
     }},
    {"SetPixel outside", [] { Paint_SetPixel(400, 5, RED); }},
    {"shapes past the edges",
     [] {
       Paint_DrawCircle(230, 310, 30, BLUE, FILL_FULL, 1);
       Paint_DrawPoint(500, 500, RED, 2, POINT_CENTERED);
       Paint_DrawLine(0, 0, 900, 900, RED, LINE_SOLID, 1);
     }},
    {"text past the edges",
     [] {
       Paint_DrawString_EN(230, 300, "AB", &Font24, BLACK, WHITE);
       Paint_DrawNum(900, 0, 7, &Font12, BLACK, WHITE);
     }},
    {"ClearWindows past the edges", [] { Paint_ClearWindows(230, 310, 250, 330, GREEN); }},
};

TEST(Quiet, SilencesEveryLineAndDrawsTheSame) {
  for (const auto &talkative : kTalkative) {
    SCOPED_TRACE(talkative.first);
    const std::function<void()> &calls = talkative.second;
    Canvas loud(240, 320);
    const std::string said = captured(calls);
    ASSERT_NE(said, "") << "the case must print something to show the switch";
    const std::vector<uint8_t> drawn = loud.bytes;

    Canvas hushed(240, 320);
    Paint_SetQuiet(1);
    const std::string quiet_said = captured([&] {
      Paint_NewImage(hushed.bytes.data(), 240, 320, ROTATE_0, painttest::kCanvasColor);
      calls();
    });
    Paint_SetQuiet(0);
    EXPECT_EQ(quiet_said, "");
    EXPECT_TRUE(hushed.bytes == drawn) << "quiet changed what was drawn";
    // Off again, the lines are back.
    EXPECT_EQ(captured([] { Paint_SetPixel(400, 5, RED); }), painttest::kOutsideCanvas);
  }
}

}  // namespace

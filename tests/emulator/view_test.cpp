// The live window, run headless by SDL's own drivers: what its renderer drew, read back,
// against the frame memory it shows, pixel for pixel, under every turn and a few scales; and
// dark when the glass is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "pictures.h"
#include "subprocess.h"

namespace {

using testsupport::RgbImage;

struct ViewCase {
  const char *name;
  const char *driver;   // SDL's offscreen driver draws with OpenGL where it can, dummy in software
  unsigned degrees, scale;
};

const ViewCase kViews[] = {
    {"Offscreen", "offscreen", 0, 1},         {"OffscreenTurned90Scale2", "offscreen", 90, 2},
    {"OffscreenTurned180", "offscreen", 180, 1}, {"OffscreenTurned270Scale3", "offscreen", 270, 3},
    {"Dummy", "dummy", 0, 1}, {"DummyTurned90Scale2", "dummy", 90, 2}, {"DummyTurned270", "dummy", 270, 1},
};

// Frame memory as the glass shows it with inversion on: as stored, each colour widened.
std::vector<uint8_t> lit(const std::string &memory) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i + 1 < memory.size(); i += 2) {
    const unsigned v = unsigned(uint8_t(memory[i])) << 8 | uint8_t(memory[i + 1]);
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    rgb.push_back(uint8_t(r << 3 | r >> 2));
    rgb.push_back(uint8_t(g << 2 | g >> 4));
    rgb.push_back(uint8_t(b << 3 | b >> 2));
  }
  return rgb;
}

void PrintTo(const ViewCase &c, std::ostream *os) { *os << c.name; }

class View : public ::testing::TestWithParam<ViewCase> {};

TEST_P(View, ShowsFrameMemoryAsTheGlassDoes) {
  const ViewCase &c = GetParam();
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.env = {"SDL_VIDEODRIVER=" + std::string(c.driver), "BCM2835_EMU_VIEW=window",
              "BCM2835_EMU_VIEW_ROTATE=" + std::to_string(c.degrees), "BCM2835_EMU_VIEW_SCALE=" + std::to_string(c.scale),
              "BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG="};
  opts.unset = {"BCM2835_EMU_TRACE", "BCM2835_EMU_STATE", "BCM2835_EMU_PNG_FRAMES", "BCM2835_EMU_APNG",
                "BCM2835_EMU_VIEW_HOLD", "BCM2835_EMU_BOARD", "BCM2835_EMU_CORE_HZ", "BCM2835_EMU_STRICT"};
  if (std::string(c.driver) == "offscreen") {
    // Mesa's OpenGL driver, which SDL's offscreen driver loads, is unloaded still holding what it
    // allocated; the leak checker (sanitizer builds) looks at the software-drawn cases instead.
    const char *asan = std::getenv("ASAN_OPTIONS");
    opts.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  }
  const testsupport::RunResult r = testsupport::run_program("view_probe", {dir.path()}, opts);
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string memory = testsupport::read_file(dir.file("memory"));
  ASSERT_EQ(memory.size(), 240u * 320u * 2u);
  const RgbImage expected = emutest::turned(lit(memory), c.degrees, c.scale);
  const RgbImage window = testsupport::read_png(dir.file("window.png"));
  ASSERT_EQ(window.width, expected.width);
  ASSERT_EQ(window.height, expected.height);
  for (unsigned y = 0; y < window.height; ++y)
    for (unsigned x = 0; x < window.width; ++x)
      for (unsigned k = 0; k < 3; ++k) {
        const size_t i = (size_t(y) * window.width + x) * 3 + k;
        ASSERT_EQ(window.rgb[i], expected.rgb[i]) << "pixel (" << x << ", " << y << ")";
      }
  const RgbImage dark = testsupport::read_png(dir.file("dark.png"));
  ASSERT_EQ(dark.rgb.size(), window.rgb.size());
  EXPECT_TRUE(dark.rgb == std::vector<uint8_t>(dark.rgb.size(), 0)) << "dark with the backlight off";
}

INSTANTIATE_TEST_SUITE_P(Drivers, View, testing::ValuesIn(kViews),
                         [](const testing::TestParamInfo<ViewCase> &i) { return i.param.name; });

}  // namespace

namespace {

// Where SDL cannot show a window, that is said in one line and the program runs on.
TEST(ViewWithoutADisplay, IsSaidOnceAndTheRunGoesOn) {
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.env = {"SDL_VIDEODRIVER=none-such", "BCM2835_EMU_VIEW=window", "BCM2835_EMU_FAST=1",
              "BCM2835_EMU_PNG=" + dir.file("panel.png")};
  opts.unset = {"BCM2835_EMU_TRACE", "BCM2835_EMU_STATE", "BCM2835_EMU_BOARD", "BCM2835_EMU_STRICT",
                "BCM2835_EMU_VIEW_HOLD"};
  const testsupport::RunResult r = testsupport::run_program("user_program", {}, opts);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  const std::string said = "bcm2835-emu: no live window: cannot start SDL's video: ";
  EXPECT_EQ(r.err.substr(0, said.size()), said);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_FALSE(testsupport::read_png(dir.file("panel.png")).empty());
}

// No display and no driver asked for: SDL would open its offscreen window, which no one sees.
TEST(ViewWithoutADisplay, SaysSoAndWhereThePicturesGo) {
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_VIEW=window", "BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=" + dir.file("panel.png")};
  opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "BCM2835_EMU_TRACE", "BCM2835_EMU_STATE",
                "BCM2835_EMU_BOARD", "BCM2835_EMU_STRICT", "BCM2835_EMU_VIEW_HOLD", "BCM2835_EMU_PNG_FRAMES"};
  const testsupport::RunResult r = testsupport::run_program("user_program", {}, opts);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "bcm2835-emu: no live window: no display (DISPLAY and WAYLAND_DISPLAY are unset); the panel's "
            "last picture goes to " + dir.file("panel.png") + "\n");
  EXPECT_FALSE(testsupport::read_png(dir.file("panel.png")).empty());
}

}  // namespace

// The whole demonstration on the emulated Pi: what it prints, how it ends, and both frames
// the panel received, pixel for pixel against committed references and checked for the
// scene's own structure. LCD_UPDATE_REFERENCES=1 rewrites the references instead
// (tools/update-references.sh).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "demo_lines.h"
#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {

using testsupport::RgbImage;
using testsupport::TempDir;

constexpr int kW = 320, kH = 240;   // the landscape canvas of the scene
constexpr unsigned kPanelW = 240, kPanelH = 320;

const std::string kStartLines = std::string("bcm2835 init success !!! \r\n"
                                             "Current environment: Raspbian\r\n"
                                             "BCM2835 SPI Device\r\n") +
                                 testsupport::kDemoCanvasLines;
const std::string &kPictureLines = testsupport::kDemoPictureLines;

std::string bin_dir() { return std::filesystem::path(testsupport::program_path("lcd_demo_emu")).parent_path(); }
std::string reference(const std::string &name) { return testsupport::source_dir() + "/tests/demo/reference/" + name; }
bool updating_references() {
  const char *v = std::getenv("LCD_UPDATE_REFERENCES");
  return v != nullptr && std::string(v) == "1";
}

struct DemoRun {
  testsupport::RunResult result;
  std::vector<RgbImage> frames;   // every full-frame write, in order
  RgbImage at_exit;               // the panel when the program ended
};

DemoRun run_demo(const std::string &cwd, const std::vector<std::string> &extra_env = {}) {
  TempDir out;
  testsupport::RunOptions opts;
  opts.cwd = cwd;
  opts.env = {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG_FRAMES=" + out.path(), "BCM2835_EMU_PNG=" + out.file("exit.png"),
              "BCM2835_EMU_STATE=" + out.file("state")};
  opts.env.insert(opts.env.end(), extra_env.begin(), extra_env.end());
  DemoRun run;
  run.result = testsupport::run_program("lcd_demo_emu", {}, opts);
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03d.png", n);
    RgbImage frame = testsupport::read_png(out.file(name));
    if (frame.empty()) break;
    run.frames.push_back(std::move(frame));
  }
  run.at_exit = testsupport::read_png(out.file("exit.png"));
  return run;
}

// The panel's frame memory (240 x 320, portrait) as the scene's landscape canvas in RGB565:
// rotation 270 puts logical (x, y) at memory column y, row 319 - x. The emulator widens
// RGB565 by repeating the top bits, so truncating gives the stored value back.
struct Canvas {
  std::vector<uint16_t> px = std::vector<uint16_t>(kW * kH);
  uint16_t at(int x, int y) const { return px[static_cast<size_t>(y) * kW + x]; }
};

Canvas landscape(const RgbImage &frame) {
  Canvas c;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t *p = &frame.rgb[3 * (static_cast<size_t>(kPanelH - 1 - x) * kPanelW + y)];
      c.px[static_cast<size_t>(y) * kW + x] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
    }
  return c;
}

// Compares with the committed reference, or rewrites it when asked.
void expect_reference(const RgbImage &frame, const std::string &name) {
  if (updating_references()) {
    ASSERT_TRUE(testsupport::write_png(reference(name), frame)) << reference(name);
    return;
  }
  EXPECT_EQ(testsupport::compare_with_reference(frame, reference(name), std::filesystem::current_path(),
                                                std::filesystem::path(name).stem()),
            "");
}

struct Box {
  const char *name;
  int x0, y0, x1, y1;   // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Where each element of the scene may put ink (a line width of margin around its own
// coordinates); the ASCII lines are one element, they lie directly on top of each other.
constexpr std::array<Box, 5> kElements = {{
    {"ASCII text", 28, 8, 82, 59},
    {"Chinese text", 48, 178, 179, 222},
    {"rectangle", 121, 6, 228, 60},
    {"circles", 120, 71, 239, 154},
    {"built-in picture", 8, 73, 111, 176},
}};

struct Circle {
  uint16_t x, y, colour;
};
constexpr std::array<Circle, 5> kCircles = {
    {{150, 100, BLUE}, {180, 100, BLACK}, {210, 100, RED}, {165, 125, YELLOW}, {195, 125, GREEN}}};

// Which pixels one circle of the scene covers, drawn alone by the paint library.
std::vector<bool> circle_cover(const Circle &c) {
  std::vector<uint8_t> buffer(kPanelW * kPanelH * 2);
  std::FILE *const saved = stdout;   // the canvas set-up lines are not this test's
  stdout = std::fopen("/dev/null", "w");
  Paint_NewImage(buffer.data(), kPanelW, kPanelH, ROTATE_0, WHITE);
  Paint_Clear(WHITE);
  Paint_SetRotate(ROTATE_270);
  Paint_DrawCircle(c.x, c.y, 25, BLACK, FILL_EMPTY, 2);
  std::fclose(stdout);
  stdout = saved;
  std::vector<bool> cover(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const size_t i = 2 * (static_cast<size_t>(kPanelH - 1 - x) * kPanelW + y);
      cover[static_cast<size_t>(y) * kW + x] = buffer[i] == 0 && buffer[i + 1] == 0;
    }
  return cover;
}

std::string hex(uint16_t c) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", c);
  return s;
}

TEST(Demo, CompleteRun) {
  const DemoRun run = run_demo(bin_dir());
  ASSERT_TRUE(run.result.exited) << "signal " << run.result.signal;
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, kStartLines + kPictureLines);
  EXPECT_EQ(run.result.err, "");
  // The white clear, the scene, the picture over the scene; the panel keeps the last.
  ASSERT_EQ(run.frames.size(), 3u);
  for (size_t i = 0; i < run.frames[0].rgb.size(); ++i) ASSERT_EQ(run.frames[0].rgb[i], 0xFF) << "byte " << i;
  expect_reference(run.frames[1], "frame-scene.png");
  expect_reference(run.frames[2], "frame-picture.png");
  EXPECT_EQ(run.at_exit.rgb, run.frames[2].rgb);
}

// The second frame is the picture file, converted by truncation, over the whole canvas.
TEST(Demo, SecondFrameIsThePictureFile) {
  const DemoRun run = run_demo(bin_dir());
  ASSERT_EQ(run.frames.size(), 3u);
  const Canvas c = landscape(run.frames[2]);
  const std::string bmp = testsupport::read_file(bin_dir() + "/pic/LCD_2inch.bmp");
  ASSERT_EQ(bmp.size(), 54u + kW * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto *p = reinterpret_cast<const uint8_t *>(&bmp[54 + 3 * (static_cast<size_t>(kH - 1 - y) * kW + x)]);
      const auto want = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
      ASSERT_EQ(c.at(x, y), want) << "canvas (" << x << ", " << y << ")";
    }
}

TEST(Demo, SceneStructure) {
  const DemoRun run = run_demo(bin_dir());
  ASSERT_EQ(run.frames.size(), 3u);
  const Canvas c = landscape(run.frames[1]);

  // White wherever no element may put ink; every element leaves some.
  EXPECT_EQ(c.at(0, 0), WHITE);
  std::array<Box, kElements.size()> ink{};
  for (size_t e = 0; e < kElements.size(); ++e) ink[e] = {kElements[e].name, kW, kH, -1, -1};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool inside = false;
      for (size_t e = 0; e < kElements.size(); ++e) {
        if (!kElements[e].contains(x, y)) continue;
        inside = true;
        if (c.at(x, y) == WHITE) continue;
        Box &b = ink[e];
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
      if (!inside) {
        ASSERT_EQ(c.at(x, y), WHITE) << "(" << x << ", " << y << ") outside every element";
      }
    }
  // No two elements touch: their inked areas, grown by a pixel, stay apart.
  for (size_t a = 0; a < ink.size(); ++a) {
    ASSERT_LE(ink[a].x0, ink[a].x1) << ink[a].name << " has no ink";
    for (size_t b = a + 1; b < ink.size(); ++b) {
      const bool apart = ink[a].x1 + 1 < ink[b].x0 || ink[b].x1 + 1 < ink[a].x0 || ink[a].y1 + 1 < ink[b].y0 ||
                         ink[b].y1 + 1 < ink[a].y0;
      EXPECT_TRUE(apart) << ink[a].name << " touches " << ink[b].name;
    }
  }

  // The ASCII cells are solid: background where the glyph has no ink, and both colours occur.
  struct Cells {
    int y0, y1;
    uint16_t background, ink;
  };
  for (const Cells &cells : {Cells{10, 33, YELLOW, RED}, Cells{34, 57, BLUE, CYAN}}) {
    int inked = 0, plain = 0;
    for (int y = cells.y0; y <= cells.y1; ++y)
      for (int x = 30; x <= 80; ++x) {
        const uint16_t v = c.at(x, y);
        ASSERT_TRUE(v == cells.background || v == cells.ink) << "(" << x << ", " << y << ") is " << hex(v);
        (v == cells.ink ? inked : plain)++;
      }
    EXPECT_GT(inked, 0);
    EXPECT_GT(plain, inked);
  }
  // The Chinese glyphs write only red ink and leave the canvas white between the strokes.
  int red = 0;
  for (int y = 180; y <= 220; ++y)
    for (int x = 50; x <= 177; ++x) {
      ASSERT_TRUE(c.at(x, y) == WHITE || c.at(x, y) == RED) << "(" << x << ", " << y << ")";
      red += c.at(x, y) == RED;
    }
  EXPECT_GT(red, 0);

  // The circles: each pixel takes the colour of the last circle that covers it.
  std::vector<std::vector<bool>> cover;
  for (const Circle &circle : kCircles) cover.push_back(circle_cover(circle));
  int green_over_black = 0, green_over_red = 0;
  const Box &area = kElements[3];
  for (int y = area.y0; y <= area.y1; ++y)
    for (int x = area.x0; x <= area.x1; ++x) {
      const size_t i = static_cast<size_t>(y) * kW + x;
      uint16_t want = WHITE;
      for (size_t k = 0; k < kCircles.size(); ++k)
        if (cover[k][i]) want = kCircles[k].colour;
      ASSERT_EQ(c.at(x, y), want) << "(" << x << ", " << y << ")";
      green_over_black += cover[4][i] && cover[1][i];
      green_over_red += cover[4][i] && cover[2][i];
    }
  EXPECT_GT(green_over_black, 0);
  EXPECT_GT(green_over_red, 0);
}

// Without the picture file the scene stays: the reader's line, status 1, the scene the
// last thing the panel received.
TEST(Demo, WithoutThePictureFile) {
  TempDir empty;
  const DemoRun run = run_demo(empty.path());
  ASSERT_TRUE(run.result.exited);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, kStartLines + "Debug : Cann't open the file!\n");
  EXPECT_EQ(run.result.err, "");
  ASSERT_EQ(run.frames.size(), 2u);
  if (!updating_references()) {
    EXPECT_EQ(testsupport::compare_with_reference(run.frames[1], reference("frame-scene.png"),
                                                  std::filesystem::current_path(), "frame-scene-nopicture"),
              "");
  }
  EXPECT_EQ(run.at_exit.rgb, run.frames[1].rgb);
}

}  // namespace

namespace {

struct SmallerGlass {
  const char *profile;
  unsigned width, height;
};

void PrintTo(const SmallerGlass &g, std::ostream *os) { *os << g.profile; }

class OtherPanel : public ::testing::TestWithParam<SmallerGlass> {};

}  // namespace

// On a smaller glass the demonstration's frame is that glass (not the module's 153,600 bytes
// poured into a smaller window): each frame is the module's frame cut to what the turned
// canvas still covers, the glass's bottom rows of the module's first columns. Only the glass's
// last column may differ in the scene: a shape's point that lies past the canvas is refused
// whole there, where on the module it still covers that column.
TEST_P(OtherPanel, ShowsTheModulesFramesCutToItsGlass) {
  const SmallerGlass g = GetParam();
  const DemoRun module = run_demo(bin_dir());
  const DemoRun run = run_demo(bin_dir(), {std::string("LCD2INCH_PANEL=") + g.profile, "BCM2835_EMU_STRICT=1"});
  ASSERT_TRUE(run.result.exited) << run.result.err;
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.frames.size(), 3u);
  ASSERT_EQ(module.frames.size(), 3u);
  for (size_t n = 0; n < run.frames.size(); ++n) {
    const RgbImage &frame = run.frames[n];
    ASSERT_EQ(frame.width, g.width);
    ASSERT_EQ(frame.height, g.height);
    unsigned differing = 0;
    for (unsigned y = 0; y < g.height; ++y)
      for (unsigned x = 0; x < g.width; ++x) {
        const uint8_t *a = &frame.rgb[3 * (static_cast<size_t>(y) * g.width + x)];
        const uint8_t *b = &module.frames[n].rgb[3 * (static_cast<size_t>(kPanelH - g.height + y) * kPanelW + x)];
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
        ++differing;
        EXPECT_TRUE(n == 1 && x == g.width - 1) << "frame " << n + 1 << " differs at " << x << ", " << y;
      }
    EXPECT_LE(differing, 8u) << "frame " << n + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, OtherPanel,
                         ::testing::Values(SmallerGlass{"135x240", 135, 240}, SmallerGlass{"240x240", 240, 240},
                                           SmallerGlass{"240x280", 240, 280}, SmallerGlass{"172x320", 172, 320}),
                         [](const auto &info) { return "glass_" + std::to_string(info.param.width) + "x" +
                                                       std::to_string(info.param.height); });

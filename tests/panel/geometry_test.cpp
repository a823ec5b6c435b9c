// Every built-in profile at every rotation: the canvas is the glass's size turned as asked,
// each canvas pixel lands on the glass where the turn puts it, and nothing outside the glass
// is written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "LCD_2inch_init.h"
#include "bcm2835_emu.h"
#include "files.h"
#include "lcd_config.h"
#include "png_compare.h"

namespace emu = bcm2835_emu;

namespace {

constexpr const char *kProfiles[] = {"240x320", "240x240", "135x240",
                                     "172x320", "170x320", "240x280"};
constexpr uint16_t kRotations[] = {0, 90, 180, 270};
constexpr uint16_t kUntouched = 0x0000;  // the frame memory after reset

struct Case {
  std::string panel;
  uint16_t rotate;
};
// Named, not dumped: GoogleTest's byte dump would read the struct's padding (valgrind reports it).
void PrintTo(const Case &c, std::ostream *os) { *os << c.panel << " rotated " << c.rotate; }

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char *p : kProfiles)
    for (const uint16_t r : kRotations) cases.push_back({p, r});
  cases.push_back({"128x160+56+80,bgr", 90});  // one given by its numbers, off centre
  cases.push_back({"240x280,no-invert", 0});   // a glass that wants no inversion
  return cases;
}

// A colour no other canvas pixel has: its position.
uint16_t marker(unsigned x, unsigned y) { return static_cast<uint16_t>(1 + x + 320u * y); }

// Where canvas pixel (x, y) lies on the upright glass, the picture turned clockwise.
void glass_position(const LCD_Profile &p, uint16_t rotate, unsigned x, unsigned y, unsigned &gx,
                    unsigned &gy) {
  switch (rotate) {
    case 90: gx = p.width - 1 - y; gy = x; break;
    case 180: gx = p.width - 1 - x; gy = p.height - 1 - y; break;
    case 270: gx = y; gy = p.height - 1 - x; break;
    default: gx = x; gy = y; break;
  }
}

class Geometry : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The emulated module reads the same configuration as the programs.
    setenv("LCD2INCH_PANEL", GetParam().panel.c_str(), 1);
    setenv("LCD2INCH_ROTATE", std::to_string(GetParam().rotate).c_str(), 1);
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    LCD_ConfigError e{};
    ASSERT_EQ(LCD_Config_Set(&c, "panel", GetParam().panel.c_str(), "--panel", &e), 0);
    ASSERT_EQ(LCD_Config_Set(&c, "rotate", std::to_string(GetParam().rotate).c_str(), "--rotate",
                             &e), 0);
    LCD_Config_Use(&c);
    profile_ = c.profile;
    ASSERT_EQ(DEV_ModuleInit(), 0);
    LCD_Init();
  }
  void TearDown() override {
    if (emu::peripherals_mapped()) DEV_ModuleExit();
    unsetenv("LCD2INCH_PANEL");
    unsetenv("LCD2INCH_ROTATE");
    LCD_Config d{};
    LCD_Config_Defaults(&d);
    LCD_Config_Use(&d);
  }
  bool on_glass(unsigned mx, unsigned my) const {
    return mx >= profile_.x_offset && mx < profile_.x_offset + profile_.width &&
           my >= profile_.y_offset && my < profile_.y_offset + profile_.height;
  }
  LCD_Profile profile_{};
};

TEST_P(Geometry, TheCanvasIsTheGlassTurnedAndFillsExactlyIt) {
  const uint16_t rotate = GetParam().rotate;
  const bool across = rotate == 90 || rotate == 270;
  const unsigned w = across ? profile_.height : profile_.width;
  const unsigned h = across ? profile_.width : profile_.height;
  ASSERT_EQ(LCD_Width(), w);
  ASSERT_EQ(LCD_Height(), h);
  EXPECT_EQ(emu::panel_state().madctl & lcd_init::kMadctlBgr, profile_.bgr ? 0x08 : 0x00);

  LCD_Clear(0xFFFF);
  for (unsigned my = 0; my < LCD_MEMORY_ROWS; ++my)
    for (unsigned mx = 0; mx < LCD_MEMORY_COLUMNS; ++mx)
      ASSERT_EQ(emu::pixel(mx, my), on_glass(mx, my) ? 0xFFFF : kUntouched) << mx << "," << my;

  std::vector<uint8_t> frame(2u * w * h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      frame[2 * (y * w + x)] = static_cast<uint8_t>(marker(x, y) >> 8);
      frame[2 * (y * w + x) + 1] = static_cast<uint8_t>(marker(x, y));
    }
  LCD_Display(frame.data());
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      unsigned gx = 0, gy = 0;
      glass_position(profile_, rotate, x, y, gx, gy);
      ASSERT_EQ(emu::pixel(profile_.x_offset + gx, profile_.y_offset + gy), marker(x, y))
          << "canvas " << x << "," << y;
    }

  // The emulator's picture is the glass alone, seen turned back so that the canvas reads
  // upright: pixel for pixel what was drawn, in the glass's colours.
  const testsupport::TempDir dir;
  ASSERT_TRUE(emu::save_png(dir.file("glass.png").c_str()));
  const testsupport::RgbImage picture = testsupport::read_png(dir.file("glass.png"));
  ASSERT_EQ(picture.width, w);
  ASSERT_EQ(picture.height, h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const uint16_t v = marker(x, y);
      const unsigned r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
      const uint8_t *px = &picture.rgb[3 * (size_t(y) * w + x)];
      ASSERT_EQ(px[0], uint8_t(r5 << 3 | r5 >> 2)) << "picture " << x << "," << y;
      ASSERT_EQ(px[1], uint8_t(g6 << 2 | g6 >> 4)) << "picture " << x << "," << y;
      ASSERT_EQ(px[2], uint8_t(b5 << 3 | b5 >> 2)) << "picture " << x << "," << y;
    }

  // A window of another frame lands on the same canvas pixels, and only there.
  std::vector<uint8_t> other(frame.size(), 0x5A);
  LCD_DisplayWindow(other.data(), 3, 5, 20, 31);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      unsigned gx = 0, gy = 0;
      glass_position(profile_, rotate, x, y, gx, gy);
      const bool inside = x >= 3 && x < 20 && y >= 5 && y < 31;
      ASSERT_EQ(emu::pixel(profile_.x_offset + gx, profile_.y_offset + gy),
                inside ? 0x5A5A : marker(x, y))
          << "canvas " << x << "," << y;
    }
  EXPECT_EQ(emu::protocol_error_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, Geometry, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           std::string name = info.param.panel + "_" +
                                              std::to_string(info.param.rotate);
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return "P" + name;
                         });

// Inversion follows the profile: INVOFF where the glass wants none, and nothing else changes.
TEST(GeometrySequence, ADefaultPanelIsTheModulesSequenceByteForByte) {
  LCD_Profile module{};
  ASSERT_EQ(LCD_Profile_Find("240x320", &module), 0);
  const lcd_init::Orientation o = lcd_init::orientation(module, 0);
  EXPECT_EQ(o.madctl, 0x00);
  for (const lcd_init::InitCommand &c : lcd_init::kInitSequence) {
    const lcd_init::InitCommand sent = lcd_init::for_panel(c, module, o);
    EXPECT_EQ(sent.code, c.code);
    EXPECT_EQ(sent.params, c.params);
  }
  module.invert = 0;
  int invoff = 0;
  for (const lcd_init::InitCommand &c : lcd_init::kInitSequence)
    invoff += lcd_init::for_panel(c, module, o).code == lcd_init::cmd::INVOFF;
  EXPECT_EQ(invoff, 2);
}

}  // namespace

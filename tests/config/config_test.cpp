#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "files.h"
#include "lcd_config.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

constexpr const char *kVariables[] = {"LCD2INCH_CONFIG", "LCD2INCH_PANEL", "LCD2INCH_ROTATE",
                                      "LCD2INCH_DC",     "LCD2INCH_RST",   "LCD2INCH_BL",
                                      "LCD2INCH_SPI",    "LCD2INCH_SPI_HZ", "LCD2INCH_BRIGHTNESS"};

// Every test starts with no system file and no variable set, and leaves it so. This build of
// the module reads a relative system file, and each test runs in a folder of its own, so tests
// run side by side (ctest's jobs, valgrind's shards) never see each other's file.
class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Clear();
  }
  void TearDown() override {
    Clear();
    ASSERT_EQ(chdir(previous_), 0);
  }
  static void Clear() {
    for (const char *v : kVariables) unsetenv(v);
    std::remove(SystemFile().c_str());
  }
  // The system file this build of the module reads, relative: in the test's own folder.
  static std::string SystemFile() { return LCD_CONFIG_SYSTEM_FILE; }
  static std::string Describe(const LCD_ConfigError &e) {
    char text[600];
    LCD_Config_Describe(&e, text, sizeof text);
    return text;
  }
  TempDir dir;
  char previous_[4096] = {};
};

TEST_F(Sources, NothingConfiguredIsTodaysModuleAndWiring) {
  LCD_Config c{};
  LCD_ConfigError e{};
  ASSERT_EQ(LCD_Config_Load(&c, &e), 0);
  EXPECT_STREQ(c.panel, "240x320");
  EXPECT_EQ(c.profile.width, 240);
  EXPECT_EQ(c.profile.height, 320);
  EXPECT_EQ(c.profile.x_offset, 0);
  EXPECT_EQ(c.profile.y_offset, 0);
  EXPECT_EQ(c.profile.invert, 1);
  EXPECT_EQ(c.profile.bgr, 0);
  EXPECT_EQ(LCD_Config_Rotation(&c), 0);
  EXPECT_EQ(c.dc, 25);
  EXPECT_EQ(c.rst, 27);
  EXPECT_EQ(c.bl, 18);
  EXPECT_EQ(c.bl_active_low, 0);
  EXPECT_EQ(c.spi_bus, 0);
  EXPECT_EQ(c.spi_cs, 0);
  EXPECT_EQ(c.spi_hz, 0u);
  EXPECT_EQ(c.brightness, 100);
  EXPECT_EQ(LCD_Config_Check(&c, &e), 0);
}

// Each source overrides the one before it, key by key; keys it does not name stay.
TEST_F(Sources, LaterSourcesWinKeyByKey) {
  ASSERT_TRUE(write_file(SystemFile(), "panel = 240x240\ndc = 22\nrst = 23\nbl = 24\n"));
  const std::string named = dir.file("mine.conf");
  ASSERT_TRUE(write_file(named, "# my wiring\ndc = 5\nrst = none\n"));
  setenv("LCD2INCH_CONFIG", named.c_str(), 1);
  setenv("LCD2INCH_DC", "6", 1);
  LCD_Config c{};
  LCD_ConfigError e{};
  ASSERT_EQ(LCD_Config_Load(&c, &e), 0) << Describe(e);
  EXPECT_STREQ(c.panel, "240x240");  // system file
  EXPECT_EQ(c.bl, 24);               // system file
  EXPECT_EQ(c.rst, LCD_PIN_NONE);    // named file over the system file
  EXPECT_EQ(c.dc, 6);                // variable over both files
  ASSERT_EQ(LCD_Config_Set(&c, "dc", "13", "--dc", &e), 0);
  EXPECT_EQ(c.dc, 13);               // a program's option over everything
}

TEST_F(Sources, EveryVariableSetsItsKey) {
  setenv("LCD2INCH_PANEL", "135x240", 1);
  setenv("LCD2INCH_ROTATE", "90", 1);
  setenv("LCD2INCH_DC", "24", 1);
  setenv("LCD2INCH_RST", "none", 1);
  setenv("LCD2INCH_BL", "13:low", 1);
  setenv("LCD2INCH_SPI", "0.1", 1);
  setenv("LCD2INCH_SPI_HZ", "40000000", 1);
  setenv("LCD2INCH_BRIGHTNESS", "40%", 1);
  LCD_Config c{};
  LCD_ConfigError e{};
  ASSERT_EQ(LCD_Config_Load(&c, &e), 0) << Describe(e);
  EXPECT_EQ(c.profile.width, 135);
  EXPECT_EQ(c.profile.x_offset, 52);
  EXPECT_EQ(c.profile.y_offset, 40);
  EXPECT_EQ(LCD_Config_Rotation(&c), 90);
  EXPECT_EQ(c.dc, 24);
  EXPECT_EQ(c.rst, LCD_PIN_NONE);
  EXPECT_EQ(c.bl, 13);
  EXPECT_EQ(c.bl_active_low, 1);
  EXPECT_EQ(c.spi_bus, 0);
  EXPECT_EQ(c.spi_cs, 1);
  EXPECT_EQ(c.spi_hz, 40000000u);
  EXPECT_EQ(c.brightness, 40);
  EXPECT_EQ(LCD_Config_Check(&c, &e), 0) << Describe(e);
}

TEST_F(Sources, ProfilesByNameAndByTheirNumbers) {
  struct Case {
    const char *panel;
    LCD_Profile want;
  };
  const Case cases[] = {
      {"240x320", {240, 320, 0, 0, 1, 0, 0}},   {"240x240", {240, 240, 0, 0, 1, 0, 0}},
      {"135x240", {135, 240, 52, 40, 1, 0, 0}}, {"172x320", {172, 320, 34, 0, 1, 0, 0}},
      {"170x320", {170, 320, 35, 0, 1, 0, 0}},  {"240x280", {240, 280, 0, 20, 1, 0, 0}},
      {"128x160+56+80", {128, 160, 56, 80, 1, 0, 0}},
      {"128x160+56+80, bgr, no-invert, rotate=270", {128, 160, 56, 80, 0, 1, 270}},
      {"240x240,bgr", {240, 240, 0, 0, 1, 1, 0}},
  };
  for (const Case &k : cases) {
    LCD_Config c{};
    LCD_ConfigError e{};
    LCD_Config_Defaults(&c);
    ASSERT_EQ(LCD_Config_Set(&c, "panel", k.panel, "--panel", &e), 0) << k.panel << Describe(e);
    EXPECT_EQ(c.profile.width, k.want.width) << k.panel;
    EXPECT_EQ(c.profile.height, k.want.height) << k.panel;
    EXPECT_EQ(c.profile.x_offset, k.want.x_offset) << k.panel;
    EXPECT_EQ(c.profile.y_offset, k.want.y_offset) << k.panel;
    EXPECT_EQ(c.profile.invert, k.want.invert) << k.panel;
    EXPECT_EQ(c.profile.bgr, k.want.bgr) << k.panel;
    EXPECT_EQ(LCD_Config_Rotation(&c), k.want.rotate) << k.panel;
  }
}

// A refused configuration says where (file and line, or the variable or option) and why, in
// one line, and leaves what was loaded before untouched.
TEST_F(Sources, RefusedSettingsSayWhereAndWhy) {
  struct Case {
    const char *name;
    const char *file;       // the named file's text; nullptr: no such file
    const char *variable;   // LCD2INCH_PANEL's value, or nullptr
    std::string want;       // with FILE standing for the named file's path
  };
  const Case cases[] = {
      {"unknown key", "panel = 240x240\ncolour = red\n", nullptr,
       "FILE:2: unknown key 'colour' (panel, rotate, dc, rst, bl, spi, spi-hz, brightness)"},
      {"bad value", "\n; rotated\nrotate = 45\n", nullptr,
       "FILE:3: bad rotation '45' (0, 90, 180 or 270)"},
      {"bad pin", "dc = twenty\n", nullptr, "FILE:1: bad GPIO number 'twenty' (a number)"},
      {"bad level", "bl = 18:dim\n", nullptr, "FILE:1: bad backlight level 'dim' (high or low)"},
      {"section", "[panel]\nrotate = 90\n", nullptr,
       "FILE:2: unknown section '[panel]' (keys stand alone)"},
      {"no equals", "dc = 5\nrst\n", nullptr, "FILE:2: not a line of the form key = value"},
      {"too big", "panel = 240x320+10+0\n", nullptr,
       "FILE:1: panel '240x320+10+0' does not fit the controller's 240 x 320 memory"},
      {"missing file", nullptr, nullptr, "FILE: cannot read the file: No such file or directory"},
      {"bad variable", "", "1.8inch",
       "LCD2INCH_PANEL: unknown panel '1.8inch': give a built-in one (240x320, 240x240, "
       "135x240, 172x320, 170x320, 240x280) or WIDTHxHEIGHT+XOFFSET+YOFFSET"},
  };
  for (const Case &k : cases) {
    Clear();
    const std::string path = dir.file(std::string(k.name) + ".conf");
    if (k.file != nullptr) {
      ASSERT_TRUE(write_file(path, k.file));
    }
    setenv("LCD2INCH_CONFIG", path.c_str(), 1);
    if (k.variable != nullptr) setenv("LCD2INCH_PANEL", k.variable, 1);
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    c.dc = 99;  // stands for whatever the caller had
    LCD_ConfigError e{};
    EXPECT_EQ(LCD_Config_Load(&c, &e), -1) << k.name;
    std::string want = k.want;
    if (want.rfind("FILE", 0) == 0) want.replace(0, 4, path);
    EXPECT_EQ(Describe(e), want) << k.name;
    EXPECT_EQ(c.dc, 99) << k.name;
  }
}

TEST_F(Sources, TheSystemFileIsOptionalButRefusedWhenWrong) {
  LCD_Config c{};
  LCD_ConfigError e{};
  EXPECT_EQ(LCD_Config_Load(&c, &e), 0);
  ASSERT_TRUE(write_file(SystemFile(), "brightness = 120\n"));
  EXPECT_EQ(LCD_Config_Load(&c, &e), -1);
  EXPECT_EQ(Describe(e), SystemFile() + ":1: bad brightness '120' (0 to 100, in percent)");
}

TEST(Wiring, RefusesLinesTheBoardOrTheBusCannotGive) {
  struct Case {
    const char *name;
    int32_t dc, rst, bl;
    uint8_t bus, cs;
    const char *want;  // nullptr: taken
  };
  const Case cases[] = {
      {"module", 25, 27, 18, 0, 0, nullptr},
      {"no reset, no backlight", 24, LCD_PIN_NONE, LCD_PIN_NONE, 0, 1, nullptr},
      {"twice", 25, 25, 18, 0, 0, "wiring: rst on GPIO 25: GPIO 25 is already dc"},
      {"MOSI", 10, 27, 18, 0, 0, "wiring: dc on GPIO 10: GPIO 10 is a line of SPI bus 0"},
      {"CE1", 25, 7, 18, 0, 0, "wiring: rst on GPIO 7: GPIO 7 is a line of SPI bus 0"},
      {"SPI1 takes 18", 25, 27, 18, 1, 0, "wiring: bl on GPIO 18: GPIO 18 is a line of SPI bus 1"},
      {"SPI1 moved", 25, 27, 13, 1, 0, nullptr},
      {"beyond", 25, 27, 60, 0, 0, "wiring: bl on GPIO 60: the board has GPIO 0 to 53 only"},
      {"no bus", 25, 27, 18, 2, 0,
       "wiring: SPI bus 2 does not exist (0, 1, or 3 to 6 on a Pi 4 or later)"},
      {"no CE2", 25, 27, 18, 0, 2, "wiring: SPI bus 0 has no chip select 2"},
  };
  // The chip select's own line, as the device layer names it.
  const std::pair<std::pair<uint8_t, uint8_t>, int32_t> selects[] = {
      {{0, 0}, 8}, {{0, 1}, 7}, {{1, 2}, 16}, {{6, 1}, 27}, {{0, 2}, -1}, {{2, 0}, -1}};
  for (const auto &[device, line] : selects) {
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    c.spi_bus = device.first;
    c.spi_cs = device.second;
    EXPECT_EQ(LCD_Config_ChipSelectLine(&c), line) << int(device.first) << "." << int(device.second);
  }
  for (const Case &k : cases) {
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    c.dc = k.dc;
    c.rst = k.rst;
    c.bl = k.bl;
    c.spi_bus = k.bus;
    c.spi_cs = k.cs;
    LCD_ConfigError e{};
    if (k.want == nullptr) {
      EXPECT_EQ(LCD_Config_Check(&c, &e), 0) << k.name;
      continue;
    }
    EXPECT_EQ(LCD_Config_Check(&c, &e), -1) << k.name;
    char text[600];
    LCD_Config_Describe(&e, text, sizeof text);
    EXPECT_STREQ(text, k.want) << k.name;
  }
}

}  // namespace

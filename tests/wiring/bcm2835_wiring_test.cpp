// The device layer over the bcm2835 library, on the emulated Pi, with a configuration: each
// case runs in a child process, as a program starts with its own environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835.h"
#include "bcm2835_emu.h"
#include "brightness_steps.h"
#include "files.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

using brightness::in_child;

bool untouched() {
  if (emu::peripherals_mapped()) return false;
  for (unsigned pin = 0; pin < emu::gpio_count(); ++pin)
    if (emu::gpio_function(pin) != BCM2835_GPIO_FSEL_INPT) return false;
  return emu::events().empty();
}

// A refused configuration: DEV_ModuleInit says where and why in one line and touches nothing.
TEST(Bcm2835Wiring, ARefusedConfigurationTouchesNothing) {
  struct Case {
    const char *name;
    std::string conf;
    std::string err;  // after the file's path
  };
  const Case cases[] = {
      {"unknown key", "colour = red\n",
       ":1: unknown key 'colour' (panel, rotate, dc, rst, bl, spi, spi-hz, brightness)\n"},
      {"bad value", "dc = 25\nrotate = 100\n", ":2: bad rotation '100' (0, 90, 180 or 270)\n"},
      {"pin twice", "dc = 18\n", "wiring: bl on GPIO 18: GPIO 18 is already dc\n"},
      {"SPI pin", "rst = 11\n", "wiring: rst on GPIO 11: GPIO 11 is a line of SPI bus 0\n"},
      {"beyond the board", "bl = 54\n",
       "wiring: bl on GPIO 54: the board has GPIO 0 to 53 only\n"},
      {"other bus", "spi = 1.0\nbl = 13\n",
       "lcd2inch: the bcm2835 library drives SPI0 only (CE0 or CE1): for SPI bus 1, link "
       "test_wiring with the kernel backend instead (CMake lcd2inch::kernel, pkg-config "
       "lcd2inch-kernel): the kernel backend takes any /dev/spidevBUS.CS\n"},
  };
  for (const Case &k : cases) {
    const testsupport::RunResult r = in_child(k.conf, "", [] {
      const int status = DEV_ModuleInit();
      std::fflush(stdout);
      _exit(status == 1 && untouched() ? 0 : 9);
    });
    EXPECT_EQ(r.status, 0) << k.name;
    EXPECT_EQ(r.out, "") << k.name;
    if (k.err.rfind(":", 0) == 0) {
      const size_t colon = r.err.find(':');
      EXPECT_EQ(r.err.substr(colon == std::string::npos ? 0 : colon), k.err) << k.name;
      EXPECT_NE(r.err.find("lcd2inch.conf"), std::string::npos) << k.name;
    } else {
      EXPECT_EQ(r.err, k.err) << k.name;
    }
  }
}

// Remapped lines, CE1 and the backlight as configured; the reset line left out, a software
// reset instead.
TEST(Bcm2835Wiring, TakesTheConfiguredLinesAndChipSelect) {
  const testsupport::RunResult r = in_child(
      "dc = 24\nrst = none\nbl = 13:low\nspi = 0.1\n", "", [] {
        if (DEV_ModuleInit() != 0) _exit(8);
        bool ok = DEV_DC_PIN == 24 && DEV_RST_PIN == -1 && DEV_BL_PIN == 13 && DEV_CS_PIN == 7;
        ok = ok && emu::spi_state().chip_select == BCM2835_SPI_CS1;
        ok = ok && emu::gpio_function(24) == BCM2835_GPIO_FSEL_OUTP &&
             emu::gpio_function(13) == BCM2835_GPIO_FSEL_OUTP && !emu::gpio_level(13);
        // The module's own lines are left alone.
        ok = ok && emu::gpio_function(25) == BCM2835_GPIO_FSEL_INPT &&
             emu::gpio_function(27) == BCM2835_GPIO_FSEL_INPT &&
             emu::gpio_function(18) == BCM2835_GPIO_FSEL_INPT;
        emu::clear_events();
        LCD_Init();
        bool reset_by_command = false;
        for (const emu::Event &e : emu::events()) {
          if (e.kind == emu::EventKind::PinWrite && e.pin == 27) ok = false;
          if (e.kind == emu::EventKind::Byte && !e.dc) {
            reset_by_command = e.value == 0x01;
            break;
          }
        }
        DEV_ModuleExit();
        _exit(ok && reset_by_command ? 0 : 9);
      });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

// Brightness: 0 dark; between, on a line with hardware PWM, the PWM block dims the glass (the
// emulated glass gives that share of its light); on another line, full on, said once.
TEST(Bcm2835Wiring, BrightnessDimsThroughPwmWhereTheLineHasIt) {
  struct Case {
    const char *conf;
    unsigned white;   // a white pixel as the glass shows it
    const char *err;
  };
  const Case cases[] = {
      {"brightness = 0\n", 0, ""},
      {"brightness = 50\n", 127, ""},
      {"bl = 13:low\nbrightness = 25\n", 63, ""},
      {"bl = 22\nbrightness = 50\n", 255,
       "lcd2inch: brightness 50 %: GPIO 22 has no hardware PWM (GPIO 12, 13, 18 and 19 have), "
       "so the backlight is full on\n"},
  };
  for (const Case &k : cases) {
    const testsupport::RunResult r = in_child(k.conf, "", [&] {
      if (DEV_ModuleInit() != 0) _exit(8);
      LCD_Init();
      LCD_Clear(0xFFFF);
      const std::vector<uint8_t> shown = emu::shown_rgb888();
      const bool ok = shown[0] == k.white && shown[1] == k.white && shown[2] == k.white &&
                      emu::protocol_error_count() == 0;
      DEV_ModuleExit();
      _exit(ok ? 0 : 9);
    });
    EXPECT_EQ(r.status, 0) << k.conf << r.err;
    EXPECT_EQ(r.err, k.err) << k.conf;
  }
}

// The brightness changed while running, as start-up sets it: between off and full on the PWM
// block dims a line that has it; 0 and 100 % make it a plain output again; another line is on
// or off, said once. No backlight line: ENOTSUP, and nothing else changes.
TEST(Bcm2835Wiring, RunTimeBrightnessDimsTheGlassAsStartUpDoes) {
  struct Case {
    const char *conf;
    unsigned start;
    std::vector<brightness::Step> steps;
    const char *err;
  };
  const Case cases[] = {
      {"", 100, {{50, 50, true}, {20, 20, true}, {0, 0, false}, {100, 100, false}, {35, 35, true}}, ""},
      {"bl = 13:low\nbrightness = 25\n", 25, {{50, 50, true}, {0, 0, false}, {70, 70, true}}, ""},
      {"bl = 22\n", 100, {{50, 100, false}, {20, 100, false}, {0, 0, false}, {100, 100, false}},
       "lcd2inch: brightness 50 %: GPIO 22 has no hardware PWM (GPIO 12, 13, 18 and 19 have), "
       "so the backlight is full on\n"},
  };
  for (const Case &k : cases) {
    const testsupport::RunResult r = in_child(k.conf, "", [&] {
      brightness::run_in_child(k.start, k.steps);
    });
    EXPECT_EQ(r.status, 0) << k.conf << r.out << r.err;
    EXPECT_EQ(r.err, k.err) << k.conf;
  }
  const testsupport::RunResult none = in_child("bl = none\n", "", [] {
    if (DEV_ModuleInit() != 0) _exit(8);
    emu::clear_events();
    const bool ok = DEV_SetBrightness(50) == ENOTSUP && DEV_SetBrightness(0) == ENOTSUP &&
                    emu::events().empty();
    _exit(ok ? 0 : 9);
  });
  EXPECT_EQ(none.status, 0) << none.err;
}

// The clock: the rating by default; what is asked for, rounded down to SPI0's even divider;
// above the rating, once said.
TEST(Bcm2835Wiring, TheConfiguredClockRoundedDownAndOneWarningAboveTheRating) {
  struct Case {
    const char *conf;
    uint16_t divider;  // on the default board (a Pi 4, core 550 MHz)
    bool warned;
  };
  const Case cases[] = {{"", 10, false}, {"spi-hz = 20000000\n", 28, false},
                        {"spi-hz = 100000000\n", 6, true}};
  for (const Case &k : cases) {
    const testsupport::RunResult r = in_child(k.conf, "", [&] {
      if (DEV_ModuleInit() != 0) _exit(8);
      _exit(emu::spi_state().divider == k.divider ? 0 : 9);
    });
    EXPECT_EQ(r.status, 0) << k.conf << r.err;
    EXPECT_EQ(r.err.empty(), !k.warned) << k.conf << r.err;
    if (k.warned) {
      EXPECT_EQ(r.err,
                "lcd2inch: SPI clock 91666666 Hz exceeds the controller's rated 62500000 Hz: "
                "the panel may misread what it is sent; ask for less with --spi-hz if the "
                "picture breaks up\n");
    }
  }
}

}  // namespace

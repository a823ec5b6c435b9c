// The emulated boards: what each one is, what the library may do on it, and the faults the
// controller reports about clocking and timing that depend on them.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <set>
#include <string>

#include "bus.h"

namespace {
using namespace emutest;

emu::Options on(const char *board) {
  emu::Options o = quiet_options();
  o.board = board;
  return o;
}

class Boards : public ::testing::Test {
 protected:
  void TearDown() override { emu::reset(quiet_options()); }
  static std::vector<std::string> errors() { return emu::protocol_errors(); }
};

TEST_F(Boards, TableIsConsistent) {
  std::set<std::string> ids;
  for (const emu::Board &b : emu::boards()) {
    SCOPED_TRACE(b.id);
    EXPECT_TRUE(ids.insert(b.id).second) << "id twice";
    EXPECT_EQ(b.family == emu::SocFamily::None, b.model == nullptr);
    if (b.model != nullptr) {
      EXPECT_EQ(std::string(b.model).rfind("Raspberry Pi", 0), 0u);
    }
    EXPECT_EQ(b.gpio_lines, b.gpio_label && std::string(b.gpio_label) == "pinctrl-bcm2711" ? 58u : 54u);
  }
  ASSERT_NE(emu::find_board(emu::kDefaultBoard), nullptr);
  EXPECT_EQ(emu::find_board("pi6"), nullptr);
}

struct BoardCase {
  const char *id;
  const char *model;
  uint32_t core;
  const char *label;
};

TEST_F(Boards, EachBoardIsWhatTheRealOneSays) {
  const BoardCase cases[] = {
      {"pi1b", "Raspberry Pi Model B Rev 2", 250000000, "pinctrl-bcm2835"},
      {"zerow", "Raspberry Pi Zero W Rev 1.1", 250000000, "pinctrl-bcm2835"},
      {"zero2w", "Raspberry Pi Zero 2 W Rev 1.0", 400000000, "pinctrl-bcm2835"},
      {"pi3b+", "Raspberry Pi 3 Model B Plus Rev 1.3", 400000000, "pinctrl-bcm2835"},
      {"pi4b", "Raspberry Pi 4 Model B Rev 1.4", 550000000, "pinctrl-bcm2711"},
      {"pi400", "Raspberry Pi 400 Rev 1.0", 550000000, "pinctrl-bcm2711"},
      {"pi5", "Raspberry Pi 5 Model B Rev 1.0", 200000000, "pinctrl-rp1"},
  };
  for (const BoardCase &c : cases) {
    SCOPED_TRACE(c.id);
    emu::reset(on(c.id));
    EXPECT_STREQ(emu::board().id, c.id);
    EXPECT_STREQ(emu::board().model, c.model);
    EXPECT_EQ(emu::board().core_clock_hz, c.core);
    EXPECT_STREQ(emu::board().gpio_label, c.label);
    EXPECT_EQ(emu::gpio_count(), emu::board().gpio_lines);
  }
}

TEST_F(Boards, TheBoardDecidesWhichLinesExist) {
  for (const char *id : {"pi3b", "pi4b"}) {
    SCOPED_TRACE(id);
    emu::reset(on(id));
    bcm2835_init();
    bcm2835_gpio_fsel(57, BCM2835_GPIO_FSEL_OUTP);
    const bool bcm2711 = std::string(id) == "pi4b";
    EXPECT_EQ(emu::gpio_function(57), bcm2711 ? BCM2835_GPIO_FSEL_OUTP : BCM2835_GPIO_FSEL_INPT);
    EXPECT_EQ(errors(), bcm2711 ? std::vector<std::string>{}
                                : std::vector<std::string>{"bcm2835_gpio_fsel: GPIO 57 does not exist"});
  }
}

TEST_F(Boards, TheCoreClockOverrideWinsOverTheBoards) {
  emu::Options o = on("pi3b");
  o.core_clock_hz = 300000000;
  emu::reset(o);
  start();
  EXPECT_DOUBLE_EQ(emu::spi_state().clock_hz, 30e6);
}

TEST_F(Boards, TheLibraryCannotStartOnAnRp1Board) {
  for (const char *id : {"pi5", "pi500", "cm5"}) {
    SCOPED_TRACE(id);
    emu::reset(on(id));
    EXPECT_EQ(bcm2835_init(), 0);
    EXPECT_FALSE(emu::peripherals_mapped());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], std::string("bcm2835_init on a ") + emu::board().model +
                               ": the bcm2835 library cannot drive the RP1 chip, and mapping its "
                               "registers with a BCM2835 layout is unsafe");
  }
  emu::reset(on("pi4b"));
  EXPECT_EQ(bcm2835_init(), 1);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The SPI clock the panel is fed at: above 62.5 MHz it is out of the controller's rating.
struct ClockCase {
  const char *board;
  uint32_t rate;      // asked of bcm2835_spi_set_speed_hz
  const char *error;  // nullptr: none
};

TEST_F(Boards, AClockAboveTheControllersRatingIsAnError) {
  const ClockCase cases[] = {
      {"pi1b", 63000000, "bytes clocked at 125.000 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)"},
      {"pi1b", 62500000, nullptr},   // divider 4: 62.5 MHz exactly
      {"pi3b", 62500000, "bytes clocked at 100.000 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)"},
      {"pi3b", 31250000, nullptr},   // divider 8: 50 MHz
      {"pi4b", 31250000, "bytes clocked at 68.750 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)"},
      {"pi4b", 25000000, nullptr},   // divider 10: 55 MHz
  };
  for (const ClockCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.board << " " << c.rate);
    emu::reset(on(c.board));
    start();
    init_panel();
    emu::clear_commands();
    emu::clear_protocol_errors();
    bcm2835_spi_set_speed_hz(c.rate);
    command(0x28);
    command(0x29);
    EXPECT_EQ(emu::commands().size(), 2u) << "the bytes are still taken";
    EXPECT_EQ(errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
}

// After sleep out the controller takes no command for 5 ms.
TEST_F(Boards, ACommandWithin5msOfSleepOutIsAnError) {
  for (const unsigned wait_ms : {0u, 4u, 5u}) {
    SCOPED_TRACE(wait_ms);
    emu::reset(quiet_options());
    start();
    init_panel();
    emu::clear_protocol_errors();
    command(0x10);
    bcm2835_delay(120);
    command(0x11);
    bcm2835_delay(wait_ms);
    command(0x29);
    command(0x2C);
    const std::string error = "command DISPON (0x29) sent " + std::to_string(wait_ms) +
                              ".000 ms after sleep out: the controller needs 5 ms";
    EXPECT_EQ(errors(), wait_ms < 5 ? std::vector<std::string>{error} : std::vector<std::string>{});
    EXPECT_TRUE(emu::panel_state().display_on);
  }
}

// The library's register block, as the device layer reads it before it changes a pin.
TEST_F(Boards, FunctionSelectAndLevelRegistersReadAsTheLibraryLaysThemOut) {
  emu::reset(quiet_options());
  EXPECT_EQ(bcm2835_gpio, MAP_FAILED);
  bcm2835_init();
  bcm2835_gpio_fsel(emu::kPinBacklight, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_write(emu::kPinBacklight, HIGH);
  bcm2835_gpio_fsel(emu::kPinDc, BCM2835_GPIO_FSEL_ALT5);
  bcm2835_gpio_fsel(57, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_write(57, HIGH);
  const uint32_t fsel1 = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPFSEL0 / 4 + 1);
  const uint32_t fsel2 = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPFSEL0 / 4 + 2);
  const uint32_t fsel5 = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPFSEL0 / 4 + 5);
  const uint32_t lev0 = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPLEV0 / 4);
  const uint32_t lev1 = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPLEV1 / 4);
  EXPECT_EQ(fsel1, uint32_t(BCM2835_GPIO_FSEL_OUTP) << 24);   // GPIO 18: bits 24-26
  EXPECT_EQ(fsel2, uint32_t(BCM2835_GPIO_FSEL_ALT5) << 15);   // GPIO 25: bits 15-17
  EXPECT_EQ(fsel5, uint32_t(BCM2835_GPIO_FSEL_OUTP) << 21);   // GPIO 57: bits 21-23
  // GPIO 0 to 8 pulled up, 18 driven high, 27 held up by the module.
  EXPECT_EQ(lev0, 0x1FFu | 1u << 18 | 1u << 27);
  EXPECT_EQ(lev1, 1u << (57 - 32));
  EXPECT_EQ(errors(), std::vector<std::string>{});

  bcm2835_peri_read(bcm2835_gpio + BCM2835_GPFSEL0 / 4 + 7);   // GPSET0
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "bcm2835_peri_read: only the GPIO block's function select and level "
                         "registers are emulated");
  bcm2835_close();
  EXPECT_EQ(bcm2835_gpio, MAP_FAILED);
}

}  // namespace

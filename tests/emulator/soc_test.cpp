// The emulated SoC as the bcm2835 API drives it: mapping, GPIO functions and levels, SPI0's
// settings and divider, and which transfers reach the panel on CE0.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bus.h"
#include "subprocess.h"

namespace {
using namespace emutest;

class Soc : public ::testing::Test {
 protected:
  void SetUp() override { emu::reset(quiet_options()); }
  void TearDown() override { emu::reset(quiet_options()); }

  static std::vector<std::string> errors() { return emu::protocol_errors(); }
};

TEST_F(Soc, PowerOnLeavesEveryLineAnInputAtItsPull) {
  EXPECT_FALSE(emu::peripherals_mapped());
  for (unsigned pin = 0; pin < emu::kGpioCount; ++pin) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(emu::gpio_function(pin), BCM2835_GPIO_FSEL_INPT);
    EXPECT_EQ(emu::gpio_level(pin), pin <= 8 || pin == emu::kPinReset);
  }
  EXPECT_FALSE(emu::spi_state().begun);
  EXPECT_FALSE(emu::panel_state().in_reset);
}

TEST_F(Soc, StartUpSetsPinsAndSpiAsRequested) {
  start();
  EXPECT_TRUE(emu::peripherals_mapped());
  EXPECT_TRUE(emu::spi_mapped());
  for (unsigned pin : {25u, 27u, 18u}) EXPECT_EQ(emu::gpio_function(pin), BCM2835_GPIO_FSEL_OUTP);
  for (unsigned pin = 7; pin <= 11; ++pin) EXPECT_EQ(emu::gpio_function(pin), BCM2835_GPIO_FSEL_ALT0);
  EXPECT_TRUE(emu::gpio_level(emu::kPinBacklight));
  EXPECT_TRUE(emu::panel_state().backlight);
  EXPECT_TRUE(emu::gpio_level(emu::kPinCe0)) << "CE0 idles inactive (high)";

  const emu::SpiState spi = emu::spi_state();
  EXPECT_TRUE(spi.begun);
  EXPECT_EQ(spi.bit_order, BCM2835_SPI_BIT_ORDER_MSBFIRST);
  EXPECT_EQ(spi.data_mode, BCM2835_SPI_MODE0);
  EXPECT_EQ(spi.chip_select, BCM2835_SPI_CS0);
  EXPECT_FALSE(spi.cs_active_high[0]);
  EXPECT_EQ(spi.requested_hz, 25000000u);
  EXPECT_EQ(spi.divider, 10);
  EXPECT_DOUBLE_EQ(spi.clock_hz, 55e6) << "the Pi 4's 550 MHz core over 10";

  bcm2835_spi_end();
  for (unsigned pin = 7; pin <= 11; ++pin) EXPECT_EQ(emu::gpio_function(pin), BCM2835_GPIO_FSEL_INPT);
  EXPECT_FALSE(emu::spi_state().begun);
  EXPECT_TRUE(emu::gpio_level(emu::kPinBacklight)) << "ending SPI leaves the backlight alone";
  bcm2835_close();
  EXPECT_FALSE(emu::peripherals_mapped());
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

struct DividerCase {
  uint32_t rate;
  uint16_t divider;   // (250 MHz / rate) in 16 bits, lowest bit cleared
  uint32_t core;
  double clock;
};

TEST_F(Soc, DividerIsComputedAsTheLibraryDoes) {
  const DividerCase cases[] = {
      {63000000, 2, 250000000, 125e6},   {63000000, 2, 400000000, 200e6},
      {62500000, 4, 250000000, 62.5e6},  {40000000, 6, 250000000, 250e6 / 6},
      {10000000, 24, 250000000, 250e6 / 24}, {125000000, 2, 500000000, 250e6},
      {250000001, 0, 250000000, 250e6 / 65536},   // 0 is the largest divider
      {1000, 53392, 250000000, 250e6 / 53392},    // 250000 does not fit in 16 bits
  };
  for (const DividerCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, core " << c.core);
    emu::Options o = quiet_options();
    o.core_clock_hz = c.core;
    emu::reset(o);
    start();
    bcm2835_spi_set_speed_hz(c.rate);
    EXPECT_EQ(emu::spi_state().divider, c.divider);
    EXPECT_DOUBLE_EQ(emu::spi_state().clock_hz, c.clock);
  }
}

TEST_F(Soc, OutputLatchIsSeparateFromAPinInItsSpiFunction) {
  start();
  bcm2835_gpio_write(emu::kPinCe0, LOW);
  EXPECT_TRUE(emu::gpio_level(emu::kPinCe0)) << "the SPI block drives CE0, not the latch";
  EXPECT_EQ(bcm2835_gpio_lev(emu::kPinCe0), HIGH);
  bcm2835_gpio_fsel(emu::kPinCe0, BCM2835_GPIO_FSEL_OUTP);
  EXPECT_FALSE(emu::gpio_level(emu::kPinCe0)) << "as an output it shows the latch written before";
  bcm2835_gpio_write(emu::kPinDc, HIGH);
  EXPECT_EQ(bcm2835_gpio_lev(emu::kPinDc), HIGH);
  bcm2835_gpio_fsel(emu::kPinDc, BCM2835_GPIO_FSEL_INPT);
  EXPECT_EQ(bcm2835_gpio_lev(emu::kPinDc), LOW) << "an input reads its pull-down";
}

TEST_F(Soc, InitFailureMapsNothingAndSaysWhyOnStandardError) {
  emu::Options o = quiet_options();
  o.failure = emu::Failure::Init;
  emu::reset(o);
  testsupport::RunResult r = testsupport::run_in_child([] {
    const int result = bcm2835_init();
    const bool mapped = emu::peripherals_mapped();
    bcm2835_gpio_fsel(emu::kPinBacklight, BCM2835_GPIO_FSEL_OUTP);
    _exit(result == 0 && !mapped && emu::gpio_function(emu::kPinBacklight) == BCM2835_GPIO_FSEL_INPT &&
                  emu::protocol_errors().size() == 1
              ? 0
              : 1);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The refused call is reported at once, although the child ends with _exit.
  EXPECT_EQ(r.err,
            "bcm2835_init: Unable to open /dev/mem: Permission denied\n"
            "bcm2835-emu: bcm2835_gpio_fsel called while peripherals are not mapped\n");
}

TEST_F(Soc, WithoutRootSpiBeginFailsAndChangesNothing) {
  emu::Options o = quiet_options();
  o.failure = emu::Failure::SpiBegin;
  emu::reset(o);
  EXPECT_EQ(bcm2835_init(), 1);
  bcm2835_gpio_fsel(emu::kPinBacklight, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_write(emu::kPinBacklight, HIGH);
  EXPECT_TRUE(emu::gpio_level(emu::kPinBacklight)) << "the GPIO block is mapped";
  EXPECT_EQ(bcm2835_spi_begin(), 0);
  EXPECT_FALSE(emu::spi_mapped());
  EXPECT_FALSE(emu::spi_state().begun);
  for (unsigned pin = 7; pin <= 11; ++pin) EXPECT_EQ(emu::gpio_function(pin), BCM2835_GPIO_FSEL_INPT);
  EXPECT_EQ(errors(), std::vector<std::string>{});
  bcm2835_spi_transfer(0x29);
  EXPECT_EQ(emu::counters().bytes, 0u);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0],
            "bcm2835_spi_transfer called while SPI0 is not mapped (bcm2835_init mapped the GPIO "
            "block only)");
}

struct Call {
  const char *name;
  std::function<void()> call;
};

const Call kCalls[] = {
    {"bcm2835_gpio_fsel", [] { bcm2835_gpio_fsel(emu::kPinBacklight, BCM2835_GPIO_FSEL_OUTP); }},
    {"bcm2835_gpio_write", [] { bcm2835_gpio_write(emu::kPinBacklight, HIGH); }},
    {"bcm2835_gpio_lev", [] { bcm2835_gpio_lev(emu::kPinBacklight); }},
    {"bcm2835_spi_begin", [] { bcm2835_spi_begin(); }},
    {"bcm2835_spi_end", [] { bcm2835_spi_end(); }},
    {"bcm2835_spi_setBitOrder", [] { bcm2835_spi_setBitOrder(1); }},
    {"bcm2835_spi_setDataMode", [] { bcm2835_spi_setDataMode(0); }},
    {"bcm2835_spi_set_speed_hz", [] { bcm2835_spi_set_speed_hz(63000000); }},
    {"bcm2835_spi_chipSelect", [] { bcm2835_spi_chipSelect(0); }},
    {"bcm2835_spi_setChipSelectPolarity", [] { bcm2835_spi_setChipSelectPolarity(0, 0); }},
    {"bcm2835_spi_transfer", [] { bcm2835_spi_transfer(0x2C); }},
    {"bcm2835_spi_transfernb", [] {
       char tx[2] = {1, 2}, rx[2];
       bcm2835_spi_transfernb(tx, rx, 2);
     }},
    {"bcm2835_close", [] { bcm2835_close(); }},
};

TEST_F(Soc, EveryCallWhileUnmappedDoesNothingAndIsRecorded) {
  const std::function<void()> unmap[] = {
      [] {},                                                    // before init
      [] { bcm2835_init(); bcm2835_close(); },                  // after close
  };
  for (const auto &before : unmap) {
    for (const Call &c : kCalls) {
      SCOPED_TRACE(c.name);
      emu::reset(quiet_options());
      before();
      c.call();
      ASSERT_EQ(errors().size(), 1u);
      EXPECT_EQ(errors()[0], std::string(c.name) + " called while peripherals are not mapped");
      EXPECT_EQ(emu::gpio_function(emu::kPinBacklight), BCM2835_GPIO_FSEL_INPT);
      EXPECT_FALSE(emu::spi_state().begun);
      EXPECT_EQ(emu::counters().bytes, 0u);
    }
  }
}

TEST_F(Soc, RepeatedRefusalsOfOneCallAreOneError) {
  for (int i = 0; i < 3; ++i) {
    bcm2835_gpio_write(emu::kPinDc, HIGH);
    bcm2835_spi_transfer(0x2C);
  }
  EXPECT_EQ(errors().size(), 2u);
  bcm2835_init();
  bcm2835_close();
  bcm2835_gpio_write(emu::kPinDc, HIGH);
  bcm2835_gpio_write(emu::kPinDc, LOW);
  EXPECT_EQ(errors().size(), 3u) << "after a new close the call is reported again";
}

TEST_F(Soc, SpiCallsBeforeSpiBeginAreRefused) {
  bcm2835_init();
  for (size_t i = 4; i < 12; ++i) {   // spi_end, the SPI settings and the transfers above
    SCOPED_TRACE(kCalls[i].name);
    emu::clear_protocol_errors();
    kCalls[i].call();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], std::string(kCalls[i].name) + " called while SPI0 is not begun (bcm2835_spi_begin)");
  }
  EXPECT_EQ(emu::spi_state().requested_hz, 0u);
  EXPECT_EQ(emu::counters().bytes, 0u);
}

TEST_F(Soc, ValuesTheHardwareDoesNotHaveAreRefused) {
  start();
  bcm2835_gpio_fsel(58, BCM2835_GPIO_FSEL_OUTP);   // the Pi 4's BCM2711 has 58
  bcm2835_gpio_write(60, HIGH);
  bcm2835_spi_setDataMode(4);
  bcm2835_spi_chipSelect(4);
  bcm2835_spi_setChipSelectPolarity(3, HIGH);
  bcm2835_spi_set_speed_hz(0);
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "bcm2835_gpio_fsel: GPIO 58 does not exist",
                          "bcm2835_gpio_write: GPIO 60 does not exist",
                          "bcm2835_spi_setDataMode: mode 4 does not exist",
                          "bcm2835_spi_chipSelect: chip select 4 does not exist",
                          "bcm2835_spi_setChipSelectPolarity: chip select 3 does not exist",
                          "bcm2835_spi_set_speed_hz(0): the library divides by the rate",
                      }));
  EXPECT_EQ(emu::spi_state().data_mode, 0);
  EXPECT_EQ(emu::spi_state().divider, 10);
}

// Which transfers reach the panel: it is selected only while its chip select line is low.
struct GatingCase {
  const char *what;
  std::function<void()> setup;
  bool reaches;
};

TEST_F(Soc, OnlyTransfersWithCe0LowReachThePanel) {
  const GatingCase cases[] = {
      {"CE0 in ALT0, active low", [] {}, true},
      {"CE0 active high", [] { bcm2835_spi_setChipSelectPolarity(0, HIGH); }, false},
      {"chip select 1 chosen", [] { bcm2835_spi_chipSelect(BCM2835_SPI_CS1); }, false},
      {"no chip select", [] { bcm2835_spi_chipSelect(BCM2835_SPI_CS_NONE); }, false},
      {"GPIO 8 an output, latch high", [] {
         bcm2835_gpio_fsel(emu::kPinCe0, BCM2835_GPIO_FSEL_OUTP);
         bcm2835_gpio_write(emu::kPinCe0, HIGH);
       }, false},
      {"GPIO 8 an input (pulled up)", [] { bcm2835_gpio_fsel(emu::kPinCe0, BCM2835_GPIO_FSEL_INPT); }, false},
      {"GPIO 8 an output, latch low", [] {
         bcm2835_gpio_fsel(emu::kPinCe0, BCM2835_GPIO_FSEL_OUTP);
         bcm2835_gpio_write(emu::kPinCe0, LOW);
       }, true},
      {"MOSI not in ALT0", [] { bcm2835_gpio_fsel(10, BCM2835_GPIO_FSEL_INPT); }, false},
  };
  for (const GatingCase &c : cases) {
    SCOPED_TRACE(c.what);
    emu::reset(quiet_options());
    start();
    init_panel();
    emu::clear_commands();
    emu::clear_protocol_errors();
    const uint64_t before = emu::counters().bytes_to_panel;
    c.setup();
    bcm2835_gpio_write(emu::kPinDc, LOW);
    bcm2835_spi_transfer(0x28);   // DISPOFF
    bcm2835_spi_transfer(0x20);   // INVOFF
    EXPECT_EQ(emu::counters().bytes_to_panel - before, c.reaches ? 2u : 0u);
    EXPECT_EQ(emu::counters().bytes_lost, c.reaches ? 0u : 2u);
    EXPECT_EQ(emu::commands().size(), c.reaches ? 2u : 0u);
    EXPECT_EQ(emu::panel_state().display_on, !c.reaches);
    EXPECT_EQ(errors().size(), c.reaches ? 0u : 1u) << "a run of lost bytes is one error";
    if (!c.reaches) {
      EXPECT_NE(errors()[0].find("byte 0x28 (DC 0) and what followed lost"), std::string::npos);
    }
  }
}

TEST_F(Soc, EventLogShowsPinsDelaysAndBytesWithDcAndSelection) {
  emu::Options o = quiet_options();
  o.record_events = true;
  emu::reset(o);
  start();
  emu::clear_events();
  bcm2835_delay(7);
  command(0x36, {0x60});
  using K = emu::EventKind;
  struct Want { K kind; uint8_t pin; uint32_t value; bool dc, selected; };
  const Want want[] = {
      {K::Delay, 0, 7, false, false},
      {K::PinWrite, 8, 0, false, false},      {K::PinWrite, 25, 0, false, false},
      {K::TransferBegin, 0, 1, false, false}, {K::Byte, 0, 0x36, false, true},
      {K::TransferEnd, 0, 0, false, false},   {K::PinWrite, 8, 0, false, false},
      {K::PinWrite, 25, 1, false, false},     {K::TransferBegin, 0, 1, false, false},
      {K::Byte, 0, 0x60, true, true},         {K::TransferEnd, 0, 0, false, false},
      {K::PinWrite, 8, 1, false, false},
  };
  const auto &ev = emu::events();
  ASSERT_EQ(ev.size(), std::size(want));
  for (size_t i = 0; i < ev.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ev[i].kind, want[i].kind);
    EXPECT_EQ(ev[i].pin, want[i].pin);
    EXPECT_EQ(ev[i].value, want[i].value);
    EXPECT_EQ(ev[i].dc, want[i].dc);
    EXPECT_EQ(ev[i].selected, want[i].selected);
  }
}

TEST_F(Soc, VirtualTimeCountsSkippedDelays) {
  bcm2835_delay(1500);
  bcm2835_init();
  bcm2835_delayMicroseconds(250);
  EXPECT_EQ(emu::delay_total_ms(), 1500u);
  EXPECT_EQ(emu::virtual_time_us(), 1500250u);
  EXPECT_EQ(errors(), std::vector<std::string>{}) << "sleeping needs no mapping";
}

// A transfer takes its bytes' time on the bus, 8 clocks a byte at the clock SPI0 runs at, and
// the virtual clock moves on by it, to the picosecond across transfers: 55 bytes at 55 MHz
// are 8 us whether sent one by one or at once, in whatever order the bits go.
TEST_F(Soc, TransfersTakeTheirTimeOnTheBus) {
  start();   // 55 MHz
  ASSERT_DOUBLE_EQ(emu::spi_state().clock_hz, 55e6);
  const uint64_t t0 = emu::virtual_time_us();
  for (int i = 0; i < 55; ++i) bcm2835_spi_transfer(0x00);
  EXPECT_EQ(emu::virtual_time_us() - t0, 8u);
  std::vector<char> bytes(55 * 1000), rx(bytes.size());
  bcm2835_spi_transfernb(bytes.data(), rx.data(), uint32_t(bytes.size()));
  EXPECT_EQ(emu::virtual_time_us() - t0, 8008u);
  bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_LSBFIRST);   // reversed in pieces
  bcm2835_spi_writenb(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(emu::virtual_time_us() - t0, 16008u);
  bcm2835_spi_set_speed_hz(1000000);   // divider 250: 2.2 MHz, 3.636 us a byte
  bcm2835_spi_transfer(0x00);
  EXPECT_EQ(emu::virtual_time_us() - t0, 16011u);
  EXPECT_EQ(emu::delay_total_ms(), 0u) << "no delay was asked for";
}

TEST_F(Soc, LsbFirstOrderReversesTheBitsOnTheWire) {
  start();
  init_panel();
  emu::clear_commands();
  bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_LSBFIRST);
  command(0x20);   // INVOFF, 0000 0100 on the wire
  ASSERT_EQ(emu::commands().size(), 1u);
  EXPECT_EQ(emu::commands()[0].code, 0x04);
  EXPECT_TRUE(emu::panel_state().inverted);
}

TEST_F(Soc, ClockModesThatSampleOnTheFallingEdgeAreMisread) {
  for (uint8_t mode : {1, 2}) {
    SCOPED_TRACE(int(mode));
    emu::reset(quiet_options());
    start();
    init_panel();
    emu::clear_commands();
    bcm2835_spi_setDataMode(mode);
    command(0x28);
    command(0x20);
    EXPECT_TRUE(emu::commands().empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "bytes sent in SPI mode " + std::to_string(mode) +
                               ": the controller samples on the rising clock edge and misreads them");
  }
}

}  // namespace

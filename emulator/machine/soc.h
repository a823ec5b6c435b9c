// The emulated SoC as both fronts drive it: the board's GPIO lines (function select, output
// latch, the level each line has), SPI0 (its control settings, clock divider and transfers) and
// the virtual time. Devices sit on the header as peripherals (peripheral.h): the SoC hands
// each the levels of its control inputs, as its wiring takes them from the lines, whenever one
// may have moved, and the bytes it clocks out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bcm2835_emu.h"
#include "machine/peripheral.h"

namespace bcm2835_emu::detail {

constexpr unsigned kPwmChannels = 4;

struct Soc {
  unsigned lines;           // the board's GPIO lines
  uint8_t fsel[kGpioMax];   // BCM2835_GPIO_FSEL_* of each line
  bool latch[kGpioMax];     // output latches
  SpiState spi;
  bool in_transfer;         // SPI0 asserts its chip select
  uint64_t now_us;          // virtual time: the sum of all delays and of the bus's time
  uint32_t now_ps;          // picoseconds past now_us (a byte takes a fraction of a microsecond)
  uint64_t bus_ps;          // of the virtual time, what SPI0 spent shifting bytes out
  uint64_t delay_ms;        // of that, what bcm2835_delay asked for
  uint64_t bytes;           // shifted out on SPI0
  uint64_t transfers;       // transfers on SPI0, and the bytes of the longest
  uint64_t longest_transfer;
  uint64_t bytes_unwired;   // of those, bytes shifted out while MOSI or SCLK was not in its
                            // SPI function, so they never left the SoC
  bool unwired_reported;    // a run of such bytes has been reported
  bool ever_started;        // a front reached the hardware since power-on
  Peripheral peripherals[kMaxPeripherals];
  unsigned peripheral_count;
  // The PWM block: its clock divisor (0: not set), and each channel's mark-space mode, enable,
  // output polarity, range and data. The BCM2835's two channels (bcm2835_pwm_*, or the kernel's
  // pwm-bcm2835), or on the RP1 boards the four of RP1's PWM0 (the kernel's pwm-rp1).
  uint32_t pwm_divisor;
  struct PwmChannel {
    bool markspace, enabled, inverted;
    uint32_t range, data;
  } pwm[kPwmChannels];
};

// Back to power-on, no device wired yet.
void soc_power_on();
// Wires a device to the header and powers it on with the inputs its lines give it.
void soc_attach(const PeripheralOps &ops, void *device, const Wiring &wiring);
// The program stops: every device says what it has not said yet.
void soc_stop_peripherals();

bool line_level(unsigned pin);   // pin < soc.lines
// The PWM block's registers, as the library sets them.
void pwm_set_clock(uint32_t divisor);
void pwm_set_mode(uint8_t channel, bool markspace, bool enabled);
void pwm_set_range(uint8_t channel, uint32_t range);
void pwm_set_data(uint8_t channel, uint32_t data);
void pwm_set_polarity(uint8_t channel, bool inverted);
// The PWM channel a line carries in its PWM function, or -1: on the BCM2835 GPIO 12 and 18 carry
// channel 0, 13 and 19 channel 1; on the RP1, 12, 13, 18 and 19 carry channels 0 to 3. The
// functions are the BCM2835's numbers, as the pwm overlay gives them on both (ALT0 for 12 and
// 13, ALT5 for 18 and 19).
int pwm_channel(unsigned pin);
void set_function(unsigned pin, uint8_t function);
void write_latch(unsigned pin, bool level);
// The virtual time moves on; with wait, the program waits as long in real time too (unless
// delays are skipped).
void advance_time_ms(uint32_t ms, bool wait = true);
void advance_time_us(uint64_t us, bool wait = true);
// The bus's time for n bytes at the clock SPI0 runs at now, 8 clocks a byte: the time the
// transfers move the virtual clock on by. It is the model's time only: the program does not
// wait for it in real time, as it waits for its sleeps.
uint64_t bus_time_ps(uint64_t n);
// The virtual time in picoseconds.
uint64_t virtual_ps();
// Time the program spent without asking to wait (computing, or busy waiting on the clock):
// the virtual time moves on, no delay is said.
void pass_time_us(uint64_t us);

// SPI0. Beginning hands GPIO 7 to 11 to the SPI block and clears its control register; ending
// returns them to inputs.
void spi_begin();
void spi_end();
void spi_set_bit_order(uint8_t order);
void spi_set_data_mode(uint8_t mode);
void spi_set_chip_select(uint8_t cs);
void spi_set_cs_polarity(uint8_t cs, bool active_high);
// The divider register; requested_hz is the rate it was derived from (0: set directly).
void spi_set_divider(uint16_t divider, uint32_t requested_hz);
// One transfer: chip select asserted for all of it, the bytes shifted out in order.
void spi_transfer(const uint8_t *data, size_t n);

}  // namespace bcm2835_emu::detail

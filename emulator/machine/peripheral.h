// A device on the SoC's SPI bus and GPIO lines, wired as QEMU wires its SSI peripherals: the
// SoC drives the device's inputs (chip select, D/C, reset, and the module's backlight) from the
// lines its wiring names, clocks the bytes of every transfer into it, and tells it when the
// program stops. The device knows nothing of the SoC, so another one (a second panel on CE1)
// is a matter of wiring it (soc_attach), not of code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcm2835_emu::detail {

// Levels on a device's pins: RST and CS are active low, DC high for data, BL high for light;
// a backlight driven by PWM is lit for its duty cycle, in percent.
struct PanelInputs {
  bool reset, dc, cs, backlight;
  uint8_t brightness = 100;
  bool operator==(const PanelInputs &) const = default;
};

// How the bytes were clocked: the serial clock and the SPI mode (clock polarity and phase).
struct Clocking {
  double hz;
  uint8_t mode;
};

// The GPIO lines of the SoC that drive a device's inputs (BCM numbers). Reset and backlight
// may be left unwired (-1): reset is then held inactive and the backlight lit.
struct Wiring {
  int32_t cs, dc, reset, backlight;
  bool backlight_active_low;
};

// What the SoC can do to a device; `device` is the device's own state.
struct PeripheralOps {
  void (*power_on)(void *device, const PanelInputs &in);
  void (*set_inputs)(void *device, const PanelInputs &in, uint64_t now_us);
  void (*clock_in)(void *device, const uint8_t *data, size_t n, const Clocking &clk, uint64_t now_us);
  void (*stop)(void *device, uint64_t now_us);
};

// A device as the SoC holds it: what it is, how it is wired, the inputs it was last given.
struct Peripheral {
  const PeripheralOps *ops;
  void *device;
  Wiring wiring;
  PanelInputs in;
};

constexpr unsigned kMaxPeripherals = 2;   // one on each of SPI0's chip selects

}  // namespace bcm2835_emu::detail

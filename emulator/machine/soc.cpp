#include "machine/soc.h"

#include <bcm2835.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "machine/config.h"
#include "machine/events.h"
#include "machine/machine.h"
#include "support/text.h"

namespace bcm2835_emu {
namespace detail {

namespace {

// The divisor the PWM's clock runs at when the overlay set it up: 500 MHz PLLD over 5, the
// 100 MHz of the overlay's assigned-clock-rates. Only its being set matters to the light.
constexpr uint32_t kOverlayPwmDivisor = 5;

// What an undriven line reads: the Pi pulls GPIO 0 to 8 up and the others down; the display
// module holds its reset input high with a pull-up of its own.
bool input_level(unsigned pin) { return pin <= 8 || int32_t(pin) == cfg.wiring.rst; }

bool is_spi_pin(unsigned pin) { return pin >= kPinCe1 && pin <= kPinSclk; }

// The clock the divider gives: the hardware treats 0 as 65536 and ignores the lowest bit.
double spi_clock(uint16_t divider) {
  uint32_t d = divider & 0xFFFEu;
  return double(cfg.core_clock_hz) / double(d == 0 ? 65536u : d);
}

// Where SPI0's chip select stands outside and inside a transfer.
bool ce_level(unsigned cs) {
  bool active = soc.spi.cs_active_high[cs];
  bool asserted = soc.in_transfer && soc.spi.chip_select == cs;
  return asserted ? active : !active;
}

// A backlight on a running PWM channel is lit for the channel's duty cycle (its output
// inverted when its polarity is); the line is low while the channel or its clock is off.
uint8_t backlight_duty(const Wiring &w) {
  const Soc::PwmChannel &c = soc.pwm[pwm_channel(unsigned(w.backlight))];
  unsigned duty = 0;
  if (soc.pwm_divisor != 0 && c.enabled && c.range != 0) {
    duty = unsigned(uint64_t(std::min(c.data, c.range)) * 100 / c.range);
    if (c.inverted) duty = 100 - duty;
  }
  return uint8_t(w.backlight_active_low ? 100 - duty : duty);
}

// A device's inputs, as the lines it is wired to have them: a reset input left unwired stays
// high, a backlight left unwired is lit (its module ties it to the supply).
PanelInputs inputs(const Wiring &w) {
  if (w.backlight >= 0 && pwm_channel(unsigned(w.backlight)) >= 0) {
    const uint8_t duty = backlight_duty(w);
    return PanelInputs{w.reset < 0 || line_level(unsigned(w.reset)), line_level(unsigned(w.dc)),
                       line_level(unsigned(w.cs)), duty > 0, duty};
  }
  const bool lit = w.backlight < 0 || line_level(unsigned(w.backlight)) != w.backlight_active_low;
  return PanelInputs{w.reset < 0 || line_level(unsigned(w.reset)), line_level(unsigned(w.dc)),
                     line_level(unsigned(w.cs)), lit};
}

void header_changed() {
  for (unsigned i = 0; i < soc.peripheral_count; ++i) {
    Peripheral &p = soc.peripherals[i];
    const PanelInputs in = inputs(p.wiring);
    if (in == p.in) continue;
    p.in = in;
    p.ops->set_inputs(p.device, in, soc.now_us);
  }
}

// The C library's own sleep: where the kernel front takes over the program's sleeps, a plain
// call would come back to it.
void wait_real(uint64_t us) {
  using Nanosleep = int (*)(const timespec *, timespec *);
  static const Nanosleep real = reinterpret_cast<Nanosleep>(dlsym(RTLD_NEXT, "nanosleep"));
  timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
  while (real(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void advance(uint64_t us, bool wait) {
  soc.now_us += us;
  if (wait && !cfg.skip_delays) wait_real(us);
}

// SPI0 shifted bytes out for this long: the virtual clock moves on with it.
void pass_bus_time(uint64_t ps) {
  soc.bus_ps += ps;
  const uint64_t sub = uint64_t(soc.now_ps) + ps;
  soc.now_us += sub / 1000000;
  soc.now_ps = uint32_t(sub % 1000000);
}

void emit_pin(What what, unsigned pin, uint32_t value) {
  ModelEvent e{what};
  e.pin = uint8_t(pin);
  e.a = value;
  emit(e);
}

void emit_setting(What what, uint32_t a, uint32_t b = 0) {
  ModelEvent e{what};
  e.a = a;
  e.b = b;
  emit(e);
}

uint8_t reverse_bits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Bytes that never reach the header: a run of them is one error.
void unwired(const uint8_t *wire, size_t len, bool dc) {
  soc.bytes_unwired += len;
  if (soc.unwired_reported) return;
  soc.unwired_reported = true;
  Line<200> t;
  t.s("byte ").byte(wire[0]).s(" (DC ").u(dc).s(") and what followed lost: ")
      .s("MOSI and SCLK (GPIO 10, 11) were not in their SPI function");
  protocol_error(t);
}

}  // namespace

void soc_power_on() {
  soc.lines = cfg.board->gpio_lines;
  for (unsigned p = 0; p < kGpioMax; ++p) {
    soc.fsel[p] = BCM2835_GPIO_FSEL_INPT;
    soc.latch[p] = false;
  }
  soc.spi = SpiState{};
  soc.spi.clock_hz = spi_clock(0);
  soc.in_transfer = false;
  soc.now_us = soc.delay_ms = 0;
  soc.now_ps = 0;
  soc.bus_ps = 0;
  soc.bytes = soc.bytes_unwired = 0;
  soc.transfers = soc.longest_transfer = 0;
  soc.unwired_reported = false;
  soc.pwm_divisor = 0;
  for (Soc::PwmChannel &c : soc.pwm) c = Soc::PwmChannel{};
  // The pwm overlay hands its pins to the PWM and has the PWM's clock set up at boot.
  for (unsigned i = 0; i < cfg.pwm_overlay.count; ++i)
    soc.fsel[cfg.pwm_overlay.pin[i]] = cfg.pwm_overlay.function[i];
  if (cfg.pwm_overlay.count > 0) soc.pwm_divisor = kOverlayPwmDivisor;
  soc.ever_started = false;
  soc.peripheral_count = 0;
  // With SPI on, the Pi boots with MISO, MOSI and SCLK in their SPI function and the chip
  // selects as outputs of the kernel's SPI driver, inactive (high).
  if (cfg.spi_driver_loaded) {
    for (const unsigned pin : {kPinMiso, kPinMosi, kPinSclk}) soc.fsel[pin] = BCM2835_GPIO_FSEL_ALT0;
    for (const unsigned pin : {kPinCe1, kPinCe0}) {
      soc.fsel[pin] = BCM2835_GPIO_FSEL_OUTP;
      soc.latch[pin] = true;
    }
  }
}

void soc_attach(const PeripheralOps &ops, void *device, const Wiring &wiring) {
  if (soc.peripheral_count == kMaxPeripherals) return;
  Peripheral &p = soc.peripherals[soc.peripheral_count++];
  p = Peripheral{&ops, device, wiring, inputs(wiring)};
  ops.power_on(device, p.in);
}

void soc_stop_peripherals() {
  for (unsigned i = 0; i < soc.peripheral_count; ++i)
    soc.peripherals[i].ops->stop(soc.peripherals[i].device, soc.now_us);
}

bool line_level(unsigned pin) {
  switch (soc.fsel[pin]) {
    case BCM2835_GPIO_FSEL_OUTP:
      return soc.latch[pin];
    case BCM2835_GPIO_FSEL_ALT0:
      if (pin == kPinCe0) return ce_level(0);
      if (pin == kPinCe1) return ce_level(1);
      if (pin == kPinSclk) return soc.spi.data_mode >= BCM2835_SPI_MODE2;  // clock idle level
      if (is_spi_pin(pin)) return false;
      return input_level(pin);
    default:
      return input_level(pin);
  }
}

void pwm_set_clock(uint32_t divisor) {
  soc.pwm_divisor = divisor;
  header_changed();
}
void pwm_set_mode(uint8_t channel, bool markspace, bool enabled) {
  soc.pwm[channel].markspace = markspace;
  soc.pwm[channel].enabled = enabled;
  header_changed();
}
void pwm_set_range(uint8_t channel, uint32_t range) {
  soc.pwm[channel].range = range;
  header_changed();
}
void pwm_set_data(uint8_t channel, uint32_t data) {
  soc.pwm[channel].data = data;
  header_changed();
}
void pwm_set_polarity(uint8_t channel, bool inverted) {
  soc.pwm[channel].inverted = inverted;
  header_changed();
}

int pwm_channel(unsigned pin) {
  const bool rp1 = cfg.board->family == SocFamily::Rp1;
  if ((pin == 12 || pin == 13) && soc.fsel[pin] == BCM2835_GPIO_FSEL_ALT0) return int(pin - 12);
  if ((pin == 18 || pin == 19) && soc.fsel[pin] == BCM2835_GPIO_FSEL_ALT5)
    return int(pin - 18) + (rp1 ? 2 : 0);
  return -1;
}

void set_function(unsigned pin, uint8_t function) {
  soc.fsel[pin] = function & BCM2835_GPIO_FSEL_MASK;
  emit_pin(What::PinFunction, pin, soc.fsel[pin]);
  header_changed();
}

void write_latch(unsigned pin, bool level) {
  soc.latch[pin] = level;
  emit_pin(What::PinWrite, pin, level);
  header_changed();
}

void advance_time_ms(uint32_t ms, bool wait) {
  soc.delay_ms += ms;
  emit_setting(What::Delay, ms);
  advance(uint64_t(ms) * 1000, wait);
}

void pass_time_us(uint64_t us) { soc.now_us += us; }

uint64_t bus_time_ps(uint64_t n) { return uint64_t(double(n) * 8e12 / soc.spi.clock_hz + 0.5); }

uint64_t virtual_ps() { return soc.now_us * 1000000 + soc.now_ps; }

void advance_time_us(uint64_t us, bool wait) {
  ModelEvent e{What::DelayUs};
  e.n = us;
  emit(e);
  advance(us, wait);
}

void spi_begin() {
  for (unsigned p = kPinCe1; p <= kPinSclk; ++p) set_function(p, BCM2835_GPIO_FSEL_ALT0);
  // Beginning clears the control register: mode 0, chip select 0, every select active low.
  // The divider register and the library's bit order are left as they were.
  soc.spi.begun = true;
  soc.spi.data_mode = BCM2835_SPI_MODE0;
  soc.spi.chip_select = BCM2835_SPI_CS0;
  for (bool &p : soc.spi.cs_active_high) p = false;
  emit_setting(What::SpiBegin, 1);
  header_changed();
}

void spi_end() {
  for (unsigned p = kPinCe1; p <= kPinSclk; ++p) set_function(p, BCM2835_GPIO_FSEL_INPT);
  soc.spi.begun = false;
  emit_setting(What::SpiEnd, 0);
}

void spi_set_bit_order(uint8_t order) {
  soc.spi.bit_order = order;
  emit_setting(What::BitOrder, order);
}

void spi_set_data_mode(uint8_t mode) {
  soc.spi.data_mode = mode;
  emit_setting(What::DataMode, mode);
}

void spi_set_chip_select(uint8_t cs) {
  soc.spi.chip_select = cs;
  emit_setting(What::ChipSelect, cs);
}

void spi_set_cs_polarity(uint8_t cs, bool active_high) {
  soc.spi.cs_active_high[cs] = active_high;
  emit_setting(What::CsPolarity, cs, active_high);
  header_changed();
}

void spi_set_divider(uint16_t divider, uint32_t requested_hz) {
  soc.spi.divider = divider;
  soc.spi.clock_hz = spi_clock(divider);
  if (requested_hz != 0) {
    soc.spi.requested_hz = requested_hz;
    emit_setting(What::SpeedHz, requested_hz, divider);
  } else {
    emit_setting(What::Divider, divider);
  }
}

// DC cannot move inside a transfer (nothing else runs), so the panel samples every byte of it
// with the level DC has at the start. The bytes are said as they start; the clock then moves
// on by their time on the bus, and the devices take them at the time their last byte is in,
// when what they do takes effect: while a device takes a piece, the SoC's byte count, bus time
// and virtual time stand at the piece's end.
void spi_transfer(const uint8_t *data, size_t n) {
  soc.in_transfer = true;
  header_changed();
  ModelEvent begin{What::TransferBegin};
  begin.n = n;
  emit(begin);
  ++soc.transfers;
  if (n > soc.longest_transfer) soc.longest_transfer = n;
  const bool dc = line_level(unsigned(cfg.wiring.dc));
  const bool wired = soc.fsel[kPinMosi] == BCM2835_GPIO_FSEL_ALT0 &&
                     soc.fsel[kPinSclk] == BCM2835_GPIO_FSEL_ALT0;
  const bool selected = wired && !line_level(cfg.wiring.ce_pin);
  const bool lsb_first = soc.spi.bit_order == BCM2835_SPI_BIT_ORDER_LSBFIRST;
  const Clocking clocking{soc.spi.clock_hz, soc.spi.data_mode};

  // The library reverses each byte in software for LSB-first order: the wire carries that.
  uint8_t chunk[256];
  size_t done = 0;
  while (done < n) {
    const uint8_t *wire = data + done;
    size_t len = n - done;
    if (lsb_first) {
      len = len < sizeof chunk ? len : sizeof chunk;
      for (size_t i = 0; i < len; ++i) chunk[i] = reverse_bits(data[done + i]);
      wire = chunk;
    }
    ModelEvent bytes{What::Bytes};
    bytes.bytes = wire;
    bytes.n = len;
    bytes.dc = dc;
    bytes.selected = selected;
    emit(bytes);
    soc.bytes += len;
    pass_bus_time(bus_time_ps(len));
    if (wired) {
      soc.unwired_reported = false;
      for (unsigned i = 0; i < soc.peripheral_count; ++i)
        soc.peripherals[i].ops->clock_in(soc.peripherals[i].device, wire, len, clocking, soc.now_us);
    } else {
      unwired(wire, len, dc);
    }
    done += len;
  }
  soc.in_transfer = false;
  header_changed();
  emit(ModelEvent{What::TransferEnd});
}

}  // namespace detail

using namespace detail;

unsigned gpio_count() {
  ensure_configured();
  return soc.lines;
}
uint8_t gpio_function(unsigned pin) {
  ensure_configured();
  return pin < soc.lines ? soc.fsel[pin] : 0;
}
bool gpio_level(unsigned pin) {
  ensure_configured();
  return pin < soc.lines && line_level(pin);
}
uint64_t delay_total_ms() {
  ensure_configured();
  return soc.delay_ms;
}
uint64_t virtual_time_us() {
  ensure_configured();
  return soc.now_us;
}
SpiState spi_state() {
  ensure_configured();
  return soc.spi;
}

}  // namespace bcm2835_emu

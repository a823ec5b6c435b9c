// The emulated SoC: GPIO function select and levels, SPI0 and the delay calls of the bcm2835
// library, with the same signatures and the same visible effects as the real one.
#include <bcm2835.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "emu_internal.h"

namespace bcm2835_emu {
namespace detail {

State g;

namespace {

Options g_options;
std::vector<Event> g_events;

void copy_path(char *dst, const std::string &src) {
  size_t n = src.size() < kPathMax - 1 ? src.size() : kPathMax - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

Options options_from_environment() {
  Options o;
  const char *png = std::getenv("BCM2835_EMU_PNG");
  o.png_path = png ? png : "emulated-panel.png";
  if (const char *v = std::getenv("BCM2835_EMU_PNG_FRAMES")) o.png_frames_dir = v;
  if (const char *v = std::getenv("BCM2835_EMU_TRACE")) o.trace_path = v;
  if (const char *v = std::getenv("BCM2835_EMU_STATE")) o.state_path = v;
  if (const char *v = std::getenv("BCM2835_EMU_FAIL")) {
    if (std::strcmp(v, "init") == 0) o.failure = Failure::Init;
    if (std::strcmp(v, "spi") == 0) o.failure = Failure::SpiBegin;
  }
  if (const char *v = std::getenv("BCM2835_EMU_FAST")) o.skip_delays = std::strcmp(v, "1") == 0;
  if (const char *v = std::getenv("BCM2835_EMU_REPORT")) o.report_frames = std::strcmp(v, "1") == 0;
  if (const char *v = std::getenv("BCM2835_EMU_CORE_HZ")) {
    char *end = nullptr;
    unsigned long hz = std::strtoul(v, &end, 10);
    if (end != v && *end == '\0' && hz > 0 && hz <= 0xFFFFFFFFul) o.core_clock_hz = uint32_t(hz);
  }
  return o;
}

void record(EventKind kind, uint8_t pin, uint32_t value, bool dc = false, bool selected = false) {
  if (!g.cfg.record_events) return;
  g_events.push_back(Event{kind, pin, dc, selected, value});
}

// What an undriven line reads: the Pi pulls GPIO 0 to 8 up and the others down; the display
// module holds its reset input high with a pull-up of its own.
bool input_level(unsigned pin) { return pin <= 8 || pin == kPinReset; }

bool is_spi_pin(unsigned pin) { return pin >= kPinCe1 && pin <= kPinSclk; }

// The clock the divider gives: the hardware treats 0 as 65536 and ignores the lowest bit.
double spi_clock(uint16_t divider) {
  uint32_t d = divider & 0xFFFEu;
  return double(g.cfg.core_clock_hz) / double(d == 0 ? 65536u : d);
}

// Refused calls are reported once per function until the mapping or SPI0 changes state: a
// program that never looks at bcm2835_init's result would otherwise list every pin write.
const char *g_refused[32];
size_t g_refused_count = 0;

void refuse(const char *fn, const char *why) {
  for (size_t i = 0; i < g_refused_count; ++i)
    if (g_refused[i] == fn) return;
  if (g_refused_count < std::size(g_refused)) g_refused[g_refused_count++] = fn;
  Line<160> t;
  t.s(fn).s(why);
  protocol_error(t);
}

bool need_mapped(const char *fn) {
  ensure_configured();
  g.pending_stop = true;
  if (g.mapped) return true;
  refuse(fn, " called while peripherals are not mapped");
  // Said at once: a process that ends with _exit (a signal handler) never reaches the stop
  // report, and this is the error that matters most there.
  report_errors();
  return false;
}

bool need_spi(const char *fn) {
  if (!need_mapped(fn)) return false;
  if (!g.spi_mapped) {
    refuse(fn, " called while SPI0 is not mapped (bcm2835_init mapped the GPIO block only)");
  } else if (!g.spi.begun) {
    refuse(fn, " called while SPI0 is not begun (bcm2835_spi_begin)");
  } else {
    return true;
  }
  return false;
}

// A value the hardware has no meaning for: the call is refused and recorded.
bool exists(const char *fn, const char *what, unsigned value, unsigned max) {
  if (value <= max) return true;
  Line<160> t;
  t.s(fn).s(": ").s(what).c(' ').u(value).s(" does not exist");
  protocol_error(t);
  return false;
}

bool pin_ok(const char *fn, unsigned pin) { return exists(fn, "GPIO", pin, kGpioCount - 1); }

void trace_pin(const char *what, unsigned pin, unsigned value) {
  if (!tracing()) return;
  Line<64> t;
  t.s(what).c(' ').u(pin).c(' ').u(value);
  trace(t);
}

void set_function(unsigned pin, uint8_t mode) {
  g.fsel[pin] = mode & BCM2835_GPIO_FSEL_MASK;
  record(EventKind::PinFunction, uint8_t(pin), g.fsel[pin]);
  trace_pin("fsel", pin, g.fsel[pin]);
}

// Where SPI0's chip select stands outside and inside a transfer.
bool ce_level(unsigned cs) {
  bool active = g.spi.cs_active_high[cs];
  bool asserted = g.in_transfer && g.spi.chip_select == cs;
  return asserted ? active : !active;
}

// Why the panel does not get the bytes of a transfer, or nullptr when it does.
const char *panel_blocked() {
  if (line_level(kPinCe0)) return "the panel was not selected (CE0 high)";
  if (g.fsel[kPinMosi] != BCM2835_GPIO_FSEL_ALT0 || g.fsel[kPinSclk] != BCM2835_GPIO_FSEL_ALT0)
    return "MOSI and SCLK (GPIO 10, 11) were not in their SPI function";
  return nullptr;
}

uint8_t reverse_bits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void trace_bytes(const uint8_t *data, size_t n, bool dc, bool selected) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    record(EventKind::Byte, 0, data[i], dc, selected);
    if (tracing()) {
      char line[] = "byte xx dc 0 sel 0";
      line[5] = digits[data[i] >> 4];
      line[6] = digits[data[i] & 15];
      line[11] = dc ? '1' : '0';
      line[17] = selected ? '1' : '0';
      Line<24> l;
      l.s(line);
      trace(l);
    }
  }
}

// One SPI0 transfer: chip select asserted for all of it, each byte sampled by the panel with
// the level DC has at that moment (DC cannot move inside a transfer: nothing else runs).
void transfer(const uint8_t *data, size_t n) {
  g.in_transfer = true;
  record(EventKind::TransferBegin, 0, uint32_t(n));
  if (tracing()) {
    Line<32> t;
    t.s("xfer ").u(n);
    trace(t);
  }
  g.counters.bytes += n;
  const bool dc = line_level(kPinDc);
  const char *blocked = panel_blocked();
  const bool mode_ok = g.spi.data_mode == BCM2835_SPI_MODE0 || g.spi.data_mode == BCM2835_SPI_MODE3;
  const bool lsb_first = g.spi.bit_order == BCM2835_SPI_BIT_ORDER_LSBFIRST;
  const bool logging = g.cfg.record_events || tracing();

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
    if (logging) trace_bytes(wire, len, dc, blocked == nullptr);
    if (blocked == nullptr && mode_ok) {
      g.counters.bytes_to_panel += len;
      g.lost_reported = false;
      panel_receive(wire, len, dc);
    } else {
      g.counters.bytes_lost += len;
      if (blocked == nullptr && !g.mode_reported) {
        g.mode_reported = true;
        Line<160> t;
        t.s("bytes sent in SPI mode ").u(g.spi.data_mode)
            .s(": the controller samples on the rising clock edge and misreads them");
        protocol_error(t);
      } else if (blocked != nullptr && !g.lost_reported) {
        g.lost_reported = true;
        Line<200> t;
        t.s("byte ").byte(wire[0]).s(" (DC ").u(dc).s(") and what followed lost: ").s(blocked);
        protocol_error(t);
      }
    }
    done += len;
  }
  g.in_transfer = false;
  record(EventKind::TransferEnd, 0, 0);
  if (tracing()) {
    Line<8> t;
    t.s("end");
    trace(t);
  }
}

void power_on() {
  g.mapped = g.spi_mapped = g.ever_mapped = false;
  g.pending_stop = false;
  for (unsigned p = 0; p < kGpioCount; ++p) {
    g.fsel[p] = BCM2835_GPIO_FSEL_INPT;
    g.latch[p] = false;
  }
  g.spi = SpiState{};
  g.spi.clock_hz = spi_clock(0);
  g.in_transfer = false;
  g.counters = Counters{};
  g.delay_ms = 0;
  g.now_us = 0;
  g.lost_reported = g.mode_reported = false;
  g_events.clear();
  clear_protocol_errors();
  panel_power_on();
}

void wait_real(uint64_t us) {
  timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void delay_us(uint64_t us) {
  g.now_us += us;
  if (!g.cfg.skip_delays) wait_real(us);
}

}  // namespace

void forget_refusals() { g_refused_count = 0; }

bool line_level(unsigned pin) {
  switch (g.fsel[pin]) {
    case BCM2835_GPIO_FSEL_OUTP:
      return g.latch[pin];
    case BCM2835_GPIO_FSEL_ALT0:
      if (pin == kPinCe0) return ce_level(0);
      if (pin == kPinCe1) return ce_level(1);
      if (pin == kPinSclk) return g.spi.data_mode >= BCM2835_SPI_MODE2;  // clock idle level
      if (is_spi_pin(pin)) return false;
      return input_level(pin);
    default:
      return input_level(pin);
  }
}

void configure(const Options &opts) {
  trace_close();
  g_options = opts;
  Config &c = g.cfg;
  copy_path(c.png_path, opts.png_path);
  copy_path(c.frames_dir, opts.png_frames_dir);
  copy_path(c.state_path, opts.state_path);
  copy_path(c.trace_path, opts.trace_path);
  c.failure = opts.failure;
  c.skip_delays = opts.skip_delays;
  c.record_events = opts.record_events;
  c.report_frames = opts.report_frames;
  c.core_clock_hz = opts.core_clock_hz ? opts.core_clock_hz : 250000000u;
  g.configured = true;
  power_on();
  trace_open();
  install_exit_handler();
}

void ensure_configured() {
  if (!g.configured) configure(options_from_environment());
}

}  // namespace detail

using namespace detail;

void reset() { configure(options_from_environment()); }
void reset(const Options &opts) { configure(opts); }
const Options &options() {
  ensure_configured();
  return g_options;
}

bool peripherals_mapped() {
  ensure_configured();
  return g.mapped;
}
bool spi_mapped() {
  ensure_configured();
  return g.mapped && g.spi_mapped;
}
uint8_t gpio_function(unsigned pin) {
  ensure_configured();
  return pin < kGpioCount ? g.fsel[pin] : 0;
}
bool gpio_level(unsigned pin) {
  ensure_configured();
  return pin < kGpioCount && line_level(pin);
}
uint64_t delay_total_ms() {
  ensure_configured();
  return g.delay_ms;
}
uint64_t virtual_time_us() {
  ensure_configured();
  return g.now_us;
}
SpiState spi_state() {
  ensure_configured();
  return g.spi;
}
Counters counters() {
  ensure_configured();
  return g.counters;
}
const std::vector<Event> &events() {
  ensure_configured();
  return g_events;
}
void clear_events() { g_events.clear(); }

}  // namespace bcm2835_emu

using namespace bcm2835_emu;
using namespace bcm2835_emu::detail;

extern "C" {

int bcm2835_init(void) {
  ensure_configured();
  g.pending_stop = true;
  if (tracing()) {
    Line<32> t;
    t.s(g.cfg.failure == Failure::Init ? "init failed" : "init");
    trace(t);
  }
  forget_refusals();
  if (g.cfg.failure == Failure::Init) {
    static const char msg[] = "bcm2835_init: Unable to open /dev/mem: Permission denied\n";
    write_all(2, msg, sizeof msg - 1);
    g.mapped = g.spi_mapped = false;
    return 0;
  }
  g.mapped = g.ever_mapped = true;
  g.spi_mapped = g.cfg.failure != Failure::SpiBegin;
  return 1;
}

int bcm2835_close(void) {
  if (!need_mapped("bcm2835_close")) return 1;
  if (tracing()) {
    Line<8> t;
    t.s("close");
    trace(t);
  }
  g.mapped = g.spi_mapped = false;
  forget_refusals();
  save_outputs();
  return 1;
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode) {
  if (!need_mapped("bcm2835_gpio_fsel") || !pin_ok("bcm2835_gpio_fsel", pin)) return;
  set_function(pin, mode);
  panel_pins_changed();
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on) {
  if (!need_mapped("bcm2835_gpio_write") || !pin_ok("bcm2835_gpio_write", pin)) return;
  g.latch[pin] = on != 0;
  record(EventKind::PinWrite, pin, on != 0);
  trace_pin("write", pin, on != 0);
  panel_pins_changed();
}

void bcm2835_gpio_set(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_set") || !pin_ok("bcm2835_gpio_set", pin)) return;
  bcm2835_gpio_write(pin, HIGH);
}

void bcm2835_gpio_clr(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_clr") || !pin_ok("bcm2835_gpio_clr", pin)) return;
  bcm2835_gpio_write(pin, LOW);
}

uint8_t bcm2835_gpio_lev(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_lev") || !pin_ok("bcm2835_gpio_lev", pin)) return LOW;
  return line_level(pin) ? HIGH : LOW;
}

// Sleeping needs no mapping in the real library either: it is plain nanosleep.
void bcm2835_delay(unsigned int millis) {
  ensure_configured();
  g.pending_stop = true;
  g.delay_ms += millis;
  record(EventKind::Delay, 0, millis);
  if (tracing()) {
    Line<32> t;
    t.s("delay ").u(millis);
    trace(t);
  }
  delay_us(uint64_t(millis) * 1000);
}

// Short waits poll the system timer, which needs the mapping.
void bcm2835_delayMicroseconds(uint64_t micros) {
  if (!need_mapped("bcm2835_delayMicroseconds")) return;
  if (tracing()) {
    Line<40> t;
    t.s("delay_us ").u(micros);
    trace(t);
  }
  delay_us(micros);
}

int bcm2835_spi_begin(void) {
  if (!need_mapped("bcm2835_spi_begin")) return 0;
  if (!g.spi_mapped) {
    if (tracing()) {
      Line<32> t;
      t.s("spi_begin failed");
      trace(t);
    }
    return 0;
  }
  for (unsigned p = kPinCe1; p <= kPinSclk; ++p) set_function(p, BCM2835_GPIO_FSEL_ALT0);
  // Beginning clears the control register: mode 0, chip select 0, every select active low.
  // The divider register and the library's bit order are left as they were.
  g.spi.begun = true;
  forget_refusals();
  g.spi.data_mode = BCM2835_SPI_MODE0;
  g.spi.chip_select = BCM2835_SPI_CS0;
  for (bool &p : g.spi.cs_active_high) p = false;
  record(EventKind::SpiBegin, 0, 0);
  if (tracing()) {
    Line<16> t;
    t.s("spi_begin");
    trace(t);
  }
  panel_pins_changed();
  return 1;
}

void bcm2835_spi_end(void) {
  if (!need_spi("bcm2835_spi_end")) return;
  for (unsigned p = kPinCe1; p <= kPinSclk; ++p) set_function(p, BCM2835_GPIO_FSEL_INPT);
  g.spi.begun = false;
  forget_refusals();
  record(EventKind::SpiEnd, 0, 0);
  if (tracing()) {
    Line<16> t;
    t.s("spi_end");
    trace(t);
  }
  panel_pins_changed();
}

static void trace_setting(const char *what, uint64_t a, int64_t b = -1) {
  if (!tracing()) return;
  Line<64> t;
  t.s(what).c(' ').u(a);
  if (b >= 0) t.c(' ').u(uint64_t(b));
  trace(t);
}

void bcm2835_spi_setBitOrder(uint8_t order) {
  if (!need_spi("bcm2835_spi_setBitOrder")) return;
  g.spi.bit_order = order;
  trace_setting("bit_order", order);
}

void bcm2835_spi_setDataMode(uint8_t mode) {
  if (!need_spi("bcm2835_spi_setDataMode")) return;
  if (!exists("bcm2835_spi_setDataMode", "mode", mode, BCM2835_SPI_MODE3)) return;
  g.spi.data_mode = mode;
  g.mode_reported = false;
  trace_setting("mode", mode);
}

void bcm2835_spi_setClockDivider(uint16_t divider) {
  if (!need_spi("bcm2835_spi_setClockDivider")) return;
  g.spi.divider = divider;
  g.spi.clock_hz = spi_clock(divider);
  trace_setting("divider", divider);
}

// The library derives the divider from its fixed 250 MHz figure, whatever the board's core
// clock: (250000000 / rate) kept in 16 bits, lowest bit cleared.
void bcm2835_spi_set_speed_hz(uint32_t speed_hz) {
  if (!need_spi("bcm2835_spi_set_speed_hz")) return;
  if (speed_hz == 0) {
    Line<96> t;
    t.s("bcm2835_spi_set_speed_hz(0): the library divides by the rate");
    protocol_error(t);
    return;
  }
  g.spi.requested_hz = speed_hz;
  uint16_t divider = uint16_t(uint32_t(BCM2835_CORE_CLK_HZ) / speed_hz);
  divider &= 0xFFFE;
  g.spi.divider = divider;
  g.spi.clock_hz = spi_clock(divider);
  trace_setting("speed_hz", speed_hz, divider);
}

void bcm2835_spi_chipSelect(uint8_t cs) {
  if (!need_spi("bcm2835_spi_chipSelect")) return;
  if (!exists("bcm2835_spi_chipSelect", "chip select", cs, BCM2835_SPI_CS_NONE)) return;
  g.spi.chip_select = cs;
  trace_setting("chip_select", cs);
}

void bcm2835_spi_setChipSelectPolarity(uint8_t cs, uint8_t active) {
  if (!need_spi("bcm2835_spi_setChipSelectPolarity")) return;
  if (!exists("bcm2835_spi_setChipSelectPolarity", "chip select", cs, BCM2835_SPI_CS2)) return;
  g.spi.cs_active_high[cs] = active != 0;
  trace_setting("cs_polarity", cs, active != 0);
  panel_pins_changed();
}

uint8_t bcm2835_spi_transfer(uint8_t value) {
  if (!need_spi("bcm2835_spi_transfer")) return 0;
  ++g.counters.transfer_calls;
  transfer(&value, 1);
  return 0;  // the panel drives nothing back: MISO reads its pull-down
}

void bcm2835_spi_transfernb(char *tbuf, char *rbuf, uint32_t len) {
  if (!need_spi("bcm2835_spi_transfernb")) return;
  ++g.counters.transfernb_calls;
  transfer(reinterpret_cast<const uint8_t *>(tbuf), len);
  if (rbuf != nullptr) std::memset(rbuf, 0, len);
}

void bcm2835_spi_transfern(char *buf, uint32_t len) {
  if (!need_spi("bcm2835_spi_transfern")) return;
  ++g.counters.transfernb_calls;
  transfer(reinterpret_cast<const uint8_t *>(buf), len);
  std::memset(buf, 0, len);
}

void bcm2835_spi_writenb(const char *buf, uint32_t len) {
  if (!need_spi("bcm2835_spi_writenb")) return;
  ++g.counters.transfernb_calls;
  transfer(reinterpret_cast<const uint8_t *>(buf), len);
}

}  // extern "C"

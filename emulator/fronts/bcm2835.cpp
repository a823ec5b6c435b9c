// The bcm2835 API front: the library's functions with the same signatures and the same visible
// effects as the real ones, mapped onto the SoC model. What the library itself keeps (whether
// it has mapped the peripherals, which calls it refuses) lives here.
#include <bcm2835.h>
#include <sys/mman.h>

#include <cstring>

#include "machine/config.h"
#include "machine/events.h"
#include "fronts/bcm2835.h"
#include "machine/soc.h"
#include "machine/machine.h"
#include "support/text.h"
#include "outputs/writers.h"

// The library's register pointer, MAP_FAILED while nothing is mapped, as in the real one.
volatile uint32_t *bcm2835_gpio = static_cast<volatile uint32_t *>(MAP_FAILED);

namespace bcm2835_emu {
namespace detail {

namespace {

// This module's part of the machine.
constexpr Bcm2835Library &g_front = machine.library;
constexpr auto &g_gpio_block = machine.library.gpio_block;
constexpr auto &g_refused = machine.library.refused;
constexpr size_t &g_refused_count = machine.library.refused_count;

void forget_refusals() { g_refused_count = 0; }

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
  mark_activity();
  if (g_front.mapped) return true;
  refuse(fn, " called while peripherals are not mapped");
  // Said at once: a process that ends with _exit (a signal handler) never reaches the stop
  // report, and this is the error that matters most there.
  report_errors();
  return false;
}

bool need_spi(const char *fn) {
  if (!need_mapped(fn)) return false;
  if (!g_front.spi_mapped) {
    refuse(fn, " called while SPI0 is not mapped (bcm2835_init mapped the GPIO block only)");
  } else if (!soc.spi.begun) {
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

bool pin_ok(const char *fn, unsigned pin) { return exists(fn, "GPIO", pin, soc.lines - 1); }

void emit_front(What what, uint32_t a = 0) {
  ModelEvent e{what};
  e.a = a;
  emit(e);
}

// A GPIO register word as the real library reads it: function select in three bits a line,
// ten lines a word; levels one bit a line, 32 lines a word.
bool gpio_register(size_t word, uint32_t *value) {
  constexpr size_t kFsel = BCM2835_GPFSEL0 / 4, kLev = BCM2835_GPLEV0 / 4;
  *value = 0;
  if (word >= kFsel && word < kFsel + 6) {
    for (unsigned i = 0; i < 10; ++i) {
      const unsigned pin = unsigned(word - kFsel) * 10 + i;
      if (pin < soc.lines) *value |= uint32_t(soc.fsel[pin]) << (3 * i);
    }
    return true;
  }
  if (word >= kLev && word < kLev + 2) {
    for (unsigned i = 0; i < 32; ++i) {
      const unsigned pin = unsigned(word - kLev) * 32 + i;
      if (pin < soc.lines && line_level(pin)) *value |= 1u << i;
    }
    return true;
  }
  return false;
}

}  // namespace

void front_power_on() {
  g_front = Bcm2835Library{};
  bcm2835_gpio = static_cast<volatile uint32_t *>(MAP_FAILED);
  forget_refusals();
}

bool front_mapped() { return g_front.mapped; }
bool front_spi_mapped() { return g_front.mapped && g_front.spi_mapped; }

}  // namespace detail

using namespace detail;

bool peripherals_mapped() {
  ensure_configured();
  return front_mapped();
}
bool spi_mapped() {
  ensure_configured();
  return front_spi_mapped();
}
Counters counters() {
  ensure_configured();
  Counters c;
  c.transfer_calls = g_front.transfer_calls;
  c.transfernb_calls = g_front.transfernb_calls;
  c.bytes = soc.bytes;
  c.bytes_to_panel = panel.bytes_taken;
  c.bytes_lost = panel.bytes_lost + soc.bytes_unwired;
  c.full_frames = panel.full_frames;
  c.bus_transfers = soc.transfers;
  c.longest_transfer = soc.longest_transfer;
  return c;
}

}  // namespace bcm2835_emu

using namespace bcm2835_emu;
using namespace bcm2835_emu::detail;

extern "C" {

int bcm2835_init(void) {
  ensure_configured();
  mark_activity();
  forget_refusals();
  g_front.mapped = g_front.spi_mapped = false;
  bcm2835_gpio = static_cast<volatile uint32_t *>(MAP_FAILED);
  if (cfg.board->family == SocFamily::Rp1) {
    emit_front(What::Init, 0);
    Line<200> t;
    t.s("bcm2835_init on a ").s(cfg.model, cfg.model_len)
        .s(": the bcm2835 library cannot drive the RP1 chip, and mapping its registers with a "
           "BCM2835 layout is unsafe");
    protocol_error(t);
    return 0;
  }
  if (cfg.failure == Failure::Init) {
    emit_front(What::Init, 0);
    static const char msg[] = "bcm2835_init: Unable to open /dev/mem: Permission denied\n";
    write_all(2, msg, sizeof msg - 1);
    return 0;
  }
  emit_front(What::Init, 1);
  g_front.mapped = true;
  g_front.spi_mapped = cfg.failure != Failure::SpiBegin;
  soc.ever_started = true;
  bcm2835_gpio = g_gpio_block;
  return 1;
}

int bcm2835_close(void) {
  if (!need_mapped("bcm2835_close")) return 1;
  soc_stop_peripherals();   // what the panel still has to say comes before the close
  emit_front(What::Close);
  g_front.mapped = g_front.spi_mapped = false;
  bcm2835_gpio = static_cast<volatile uint32_t *>(MAP_FAILED);
  forget_refusals();
  stop();
  return 1;
}

uint32_t bcm2835_peri_read(volatile uint32_t *paddr) {
  if (!need_mapped("bcm2835_peri_read")) return 0;
  const volatile uint32_t *block = g_gpio_block;
  uint32_t value = 0;
  if (paddr >= block && paddr < block + std::size(g_gpio_block) &&
      gpio_register(size_t(paddr - block), &value))
    return value;
  Line<160> t;
  t.s("bcm2835_peri_read: only the GPIO block's function select and level registers are "
      "emulated");
  protocol_error(t);
  return 0;
}

void bcm2835_gpio_fsel(uint8_t pin, uint8_t mode) {
  if (!need_mapped("bcm2835_gpio_fsel") || !pin_ok("bcm2835_gpio_fsel", pin)) return;
  set_function(pin, mode);
}

void bcm2835_gpio_write(uint8_t pin, uint8_t on) {
  if (!need_mapped("bcm2835_gpio_write") || !pin_ok("bcm2835_gpio_write", pin)) return;
  write_latch(pin, on != 0);
}

void bcm2835_gpio_set(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_set") || !pin_ok("bcm2835_gpio_set", pin)) return;
  write_latch(pin, true);
}

void bcm2835_gpio_clr(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_clr") || !pin_ok("bcm2835_gpio_clr", pin)) return;
  write_latch(pin, false);
}

uint8_t bcm2835_gpio_lev(uint8_t pin) {
  if (!need_mapped("bcm2835_gpio_lev") || !pin_ok("bcm2835_gpio_lev", pin)) return LOW;
  return line_level(pin) ? HIGH : LOW;
}

// Sleeping needs no mapping in the real library either: it is plain nanosleep.
void bcm2835_delay(unsigned int millis) {
  ensure_configured();
  mark_activity();
  advance_time_ms(millis);
}

// Short waits poll the system timer, which needs the mapping.
void bcm2835_delayMicroseconds(uint64_t micros) {
  if (!need_mapped("bcm2835_delayMicroseconds")) return;
  advance_time_us(micros);
}

int bcm2835_spi_begin(void) {
  if (!need_mapped("bcm2835_spi_begin")) return 0;
  if (!g_front.spi_mapped) {
    emit_front(What::SpiBegin, 0);
    return 0;
  }
  forget_refusals();
  spi_begin();
  return 1;
}

// The PWM block is mapped with everything else, as root: without root the library maps the
// GPIO block alone, as for SPI0.
static bool need_pwm(const char *fn, int channel) {
  if (!need_mapped(fn)) return false;
  if (!g_front.spi_mapped) {
    refuse(fn, " called while the PWM block is not mapped (bcm2835_init mapped the GPIO block only)");
    return false;
  }
  return channel < 0 || exists(fn, "channel", uint32_t(channel), 1);
}

void bcm2835_pwm_set_clock(uint32_t divisor) {
  if (!need_pwm("bcm2835_pwm_set_clock", -1)) return;
  pwm_set_clock(divisor);
}

void bcm2835_pwm_set_mode(uint8_t channel, uint8_t markspace, uint8_t enabled) {
  if (!need_pwm("bcm2835_pwm_set_mode", channel)) return;
  pwm_set_mode(channel, markspace != 0, enabled != 0);
}

void bcm2835_pwm_set_range(uint8_t channel, uint32_t range) {
  if (!need_pwm("bcm2835_pwm_set_range", channel)) return;
  pwm_set_range(channel, range);
}

void bcm2835_pwm_set_data(uint8_t channel, uint32_t data) {
  if (!need_pwm("bcm2835_pwm_set_data", channel)) return;
  pwm_set_data(channel, data);
}

void bcm2835_spi_end(void) {
  if (!need_spi("bcm2835_spi_end")) return;
  forget_refusals();
  spi_end();
}

void bcm2835_spi_setBitOrder(uint8_t order) {
  if (!need_spi("bcm2835_spi_setBitOrder")) return;
  spi_set_bit_order(order);
}

void bcm2835_spi_setDataMode(uint8_t mode) {
  if (!need_spi("bcm2835_spi_setDataMode")) return;
  if (!exists("bcm2835_spi_setDataMode", "mode", mode, BCM2835_SPI_MODE3)) return;
  spi_set_data_mode(mode);
}

void bcm2835_spi_setClockDivider(uint16_t divider) {
  if (!need_spi("bcm2835_spi_setClockDivider")) return;
  spi_set_divider(divider, 0);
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
  const uint16_t divider = uint16_t(uint32_t(BCM2835_CORE_CLK_HZ) / speed_hz) & 0xFFFE;
  spi_set_divider(divider, speed_hz);
}

void bcm2835_spi_chipSelect(uint8_t cs) {
  if (!need_spi("bcm2835_spi_chipSelect")) return;
  if (!exists("bcm2835_spi_chipSelect", "chip select", cs, BCM2835_SPI_CS_NONE)) return;
  spi_set_chip_select(cs);
}

void bcm2835_spi_setChipSelectPolarity(uint8_t cs, uint8_t active) {
  if (!need_spi("bcm2835_spi_setChipSelectPolarity")) return;
  if (!exists("bcm2835_spi_setChipSelectPolarity", "chip select", cs, BCM2835_SPI_CS2)) return;
  spi_set_cs_polarity(cs, active != 0);
}

uint8_t bcm2835_spi_transfer(uint8_t value) {
  if (!need_spi("bcm2835_spi_transfer")) return 0;
  ++g_front.transfer_calls;
  spi_transfer(&value, 1);
  return 0;  // the panel drives nothing back: MISO reads its pull-down
}

void bcm2835_spi_transfernb(char *tbuf, char *rbuf, uint32_t len) {
  if (!need_spi("bcm2835_spi_transfernb")) return;
  ++g_front.transfernb_calls;
  spi_transfer(reinterpret_cast<const uint8_t *>(tbuf), len);
  if (rbuf != nullptr) std::memset(rbuf, 0, len);
}

void bcm2835_spi_transfern(char *buf, uint32_t len) {
  if (!need_spi("bcm2835_spi_transfern")) return;
  ++g_front.transfernb_calls;
  spi_transfer(reinterpret_cast<const uint8_t *>(buf), len);
  std::memset(buf, 0, len);
}

void bcm2835_spi_writenb(const char *buf, uint32_t len) {
  if (!need_spi("bcm2835_spi_writenb")) return;
  ++g_front.transfernb_calls;
  spi_transfer(reinterpret_cast<const uint8_t *>(buf), len);
}

}  // extern "C"

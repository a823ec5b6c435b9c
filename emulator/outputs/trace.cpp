// The trace: one line an event, each led by the virtual time, buffered in static storage and
// written with write(2). At the commands level it says what the panel made of the program's
// bytes: every command under its datasheet name with its parameters, every memory write with
// its window and a sum of its pixels, the panel's reset and backlight, the library's start and
// close, the kernel's devices opened and closed and lines requested (the kernel front), and
// every protocol error. The bytes level adds the bus beneath: pin functions and
// writes, delays, SPI settings and transfers, and every byte with its DC level.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/config.h"
#include "support/crc32.h"
#include "support/fd_out.h"
#include "machine/machine.h"
#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

// This module's part of the machine.
constexpr int &g_trace_fd = machine.outputs.trace.fd;
constexpr auto &g_trace_buf = machine.outputs.trace.buf;
constexpr size_t &g_trace_len = machine.outputs.trace.len;
constexpr uint32_t &g_pixel_crc = machine.outputs.trace.pixel_crc;
constexpr bool &g_trace_refused = machine.outputs.trace.refused;

// A line begins with the virtual time in milliseconds, to the microsecond.
struct TraceLine : Line<320> {
  explicit TraceLine(uint64_t us = soc.now_us) {
    u(us / 1000).c('.');
    for (uint64_t d = 100; d > 0; d /= 10) c(char('0' + us / d % 10));
    c(' ');
  }
};

void put(const Text &t) {
  if (g_trace_len + t.size() + 1 > sizeof g_trace_buf) trace_flush();
  std::memcpy(g_trace_buf + g_trace_len, t.data(), t.size());
  g_trace_buf[g_trace_len + t.size()] = '\n';
  g_trace_len += t.size() + 1;
}

void word(const char *w) {
  TraceLine t;
  t.s(w);
  put(t);
}

void numbers(const char *w, uint64_t a) {
  TraceLine t;
  t.s(w).c(' ').u(a);
  put(t);
}

void numbers(const char *w, uint64_t a, uint64_t b) {
  TraceLine t;
  t.s(w).c(' ').u(a).c(' ').u(b);
  put(t);
}

// Each byte at the time it starts on the bus: the event comes as the first one does.
void bytes(const ModelEvent &e) {
  const uint64_t start = virtual_ps();
  for (size_t i = 0; i < e.n; ++i) {
    TraceLine t((start + bus_time_ps(i)) / 1000000);
    t.s("byte ").hex(e.bytes[i], 2).s(" dc ").u(e.dc).s(" sel ").u(e.selected);
    put(t);
  }
}

// A memory write's line comes when it completes; its command's own event says nothing.
void command(const ModelEvent &e) {
  if (e.b != 0) return;
  TraceLine t;
  if (e.text != nullptr) t.s(e.text);
  else t.s("unknown ").hex(e.a, 2);
  for (size_t i = 0; i < e.n; ++i) t.c(' ').hex(e.bytes[i], 2);
  put(t);
}

void memory_write(const ModelEvent &e) {
  TraceLine t;
  t.s(e.text).s(" window ").u(e.window.col_start).c(' ').u(e.window.col_end).c(' ')
      .u(e.window.row_start).c(' ').u(e.window.row_end).s(" pixels ").u(e.n).s(" crc32 ")
      .hex(~g_pixel_crc, 8);
  put(t);
  g_pixel_crc = kCrc32Start;
}

void panel_pins(const ModelEvent &e) {
  const uint32_t changed = e.a ^ e.b;
  if (changed & kPinInReset) word(e.a & kPinInReset ? "reset held" : "reset released");
  if (changed & kPinBacklit) word(e.a & kPinBacklit ? "backlight on" : "backlight off");
}

constexpr uint32_t kCommandLevel =
    kind_bit(What::Init) | kind_bit(What::Close) | kind_bit(What::Command) |
    kind_bit(What::Pixels) | kind_bit(What::MemoryWrite) | kind_bit(What::PanelPins) |
    kind_bit(What::ProtocolError) | kind_bit(What::Device) | kind_bit(What::Stop);

}  // namespace

void trace_listen(const ModelEvent &e) {
  if (!(trace_wants() & kind_bit(e.what))) return;   // other listeners may want more
  switch (e.what) {
    case What::Init: word(e.a ? "init" : "init failed"); break;
    case What::Close: word("close"); break;
    case What::PinFunction: numbers("fsel", e.pin, e.a); break;
    case What::PinWrite: numbers("write", e.pin, e.a); break;
    case What::Delay: numbers("delay", e.a); break;
    case What::DelayUs: numbers("delay_us", e.n); break;
    case What::SpiBegin: word(e.a ? "spi_begin" : "spi_begin failed"); break;
    case What::SpiEnd: word("spi_end"); break;
    case What::BitOrder: numbers("bit_order", e.a); break;
    case What::DataMode: numbers("mode", e.a); break;
    case What::ChipSelect: numbers("chip_select", e.a); break;
    case What::CsPolarity: numbers("cs_polarity", e.a, e.b); break;
    case What::SpeedHz: numbers("speed_hz", e.a, e.b); break;
    case What::Divider: numbers("divider", e.a); break;
    case What::TransferBegin: numbers("xfer", e.n); break;
    case What::Bytes: bytes(e); break;
    case What::TransferEnd: word("end"); break;
    case What::Command: command(e); break;
    case What::Pixels: g_pixel_crc = crc32_feed(g_pixel_crc, e.bytes, 2 * e.n); break;
    case What::MemoryWrite: memory_write(e); break;
    case What::PanelPins: panel_pins(e); break;
    case What::ProtocolError: {
      TraceLine t;
      t.s("error ").s(e.text, e.text_len);
      put(t);
      break;
    }
    case What::Device: {
      TraceLine t;
      t.s(e.text, e.text_len);
      put(t);
      break;
    }
    case What::Stop: trace_flush(); break;
    case What::FullFrame:
    case What::PowerOn:
    case What::Exit: break;
  }
}

uint32_t trace_wants() {
  if (g_trace_fd < 0) return 0;
  return cfg.trace_bytes ? ~uint32_t(0) : kCommandLevel;
}

// A failed write is said once; the trace goes on, with a gap where the lost lines were.
void trace_flush() {
  errno = 0;
  if (g_trace_fd >= 0 && g_trace_len > 0 && !write_all(g_trace_fd, g_trace_buf, g_trace_len) &&
      !g_trace_refused) {
    g_trace_refused = true;
    cannot_write("the trace to ", cfg.trace_path, "BCM2835_EMU_TRACE");
  }
  g_trace_len = 0;
}

void trace_open() {
  g_pixel_crc = kCrc32Start;
  if (cfg.trace_path[0] == '\0') return;
  g_trace_fd = kept_high(open(cfg.trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  listeners_changed();
  if (g_trace_fd < 0) cannot_write("the trace to ", cfg.trace_path, "BCM2835_EMU_TRACE");
}

void trace_close() {
  trace_flush();
  if (g_trace_fd >= 0) close(g_trace_fd);
  g_trace_fd = -1;
  listeners_changed();
}

}  // namespace bcm2835_emu::detail

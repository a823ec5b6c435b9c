// The bus trace: one event a line, buffered in static storage and written with write(2).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "emu_config.h"
#include "emu_text.h"
#include "emu_writers.h"

namespace bcm2835_emu::detail {

namespace {

int g_trace_fd = -1;
char g_trace_buf[1 << 16];
size_t g_trace_len = 0;

void put(const Text &t) {
  if (g_trace_len + t.size() + 1 > sizeof g_trace_buf) trace_flush();
  std::memcpy(g_trace_buf + g_trace_len, t.data(), t.size());
  g_trace_buf[g_trace_len + t.size()] = '\n';
  g_trace_len += t.size() + 1;
}

void word(const char *w) {
  Line<32> t;
  t.s(w);
  put(t);
}

void numbers(const char *w, uint64_t a) {
  Line<64> t;
  t.s(w).c(' ').u(a);
  put(t);
}

void numbers(const char *w, uint64_t a, uint64_t b) {
  Line<64> t;
  t.s(w).c(' ').u(a).c(' ').u(b);
  put(t);
}

void bytes(const ModelEvent &e) {
  static const char digits[] = "0123456789abcdef";
  char line[] = "byte xx dc 0 sel 0";
  line[11] = e.dc ? '1' : '0';
  line[17] = e.selected ? '1' : '0';
  for (size_t i = 0; i < e.n; ++i) {
    line[5] = digits[e.bytes[i] >> 4];
    line[6] = digits[e.bytes[i] & 15];
    Line<24> l;
    l.s(line);
    put(l);
  }
}

}  // namespace

void trace_listen(const ModelEvent &e) {
  if (g_trace_fd < 0) return;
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
    case What::ProtocolError: {
      Line<256> l;
      l.s("error ").s(e.text, e.text_len);
      put(l);
      break;
    }
    case What::Device: {
      Line<256> l;
      l.s(e.text, e.text_len);
      put(l);
      break;
    }
    case What::Stop: trace_flush(); break;
    case What::Command:
    case What::MemoryWrite:
    case What::FullFrame: break;   // the bus trace shows the bytes these come from
  }
}

uint32_t trace_wants() { return g_trace_fd >= 0 ? ~uint32_t(0) : 0; }

void trace_flush() {
  if (g_trace_fd >= 0 && g_trace_len > 0) write_all(g_trace_fd, g_trace_buf, g_trace_len);
  g_trace_len = 0;
}

void trace_open() {
  if (cfg.trace_path[0] == '\0') return;
  g_trace_fd = open(cfg.trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  listeners_changed();
  if (g_trace_fd < 0) {
    Line<kPathMax + 64> t;
    t.s("cannot open the trace file ").s(cfg.trace_path);
    say(t);
  }
}

void trace_close() {
  trace_flush();
  if (g_trace_fd >= 0) close(g_trace_fd);
  g_trace_fd = -1;
  listeners_changed();
}

}  // namespace bcm2835_emu::detail

// The frame report: for every full-frame write, what the frame costs on the bus at the clock
// SPI0 really runs at (the board's core clock over the divider the hardware applies), and from
// the second on, what the bus did between the previous frame's last byte and this one's: the
// gap is the time that was not this frame's pixels, the bus's time for the other bytes sent
// (the commands that open the window, say) and the time the bus stood idle.
#include "machine/config.h"
#include "machine/machine.h"
#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

constexpr FrameReport &g_report = machine.outputs.report;

double ms_of(uint64_t ps) { return double(ps) / 1e9; }

}  // namespace

uint32_t report_wants() { return cfg.report_frames ? kind_bit(What::FullFrame) : 0; }

void report_listen(const ModelEvent &e) {
  if (e.what != What::FullFrame || !cfg.report_frames) return;
  const uint32_t d = soc.spi.divider & 0xFFFEu;
  const uint32_t divider = d == 0 ? 65536u : d;
  const double clock = soc.spi.clock_hz;
  const double ms8 = double(e.b) * 8.0 / clock * 1000.0;
  const double ms9 = double(e.b) * 9.0 / clock * 1000.0;
  Line<400> t;
  t.s("frame ").u(e.n).s(": ").u(e.b).s(" bytes, bus ").fixed(ms8, 3).s(" ms at ")
      .fixed(clock / 1e6, 3).s(" MHz (divider ").u(divider).s(", core ")
      .fixed(cfg.core_clock_hz / 1e6, 3).s(" MHz), ").fixed(1000.0 / ms8, 1)
      .s(" frames/s; polled at 9 clocks a byte: ").fixed(ms9, 3).s(" ms, ")
      .fixed(1000.0 / ms9, 1).s(" frames/s");
  // The event comes while the SoC stands at the end of the piece the frame ended in.
  const uint64_t after = bus_time_ps(e.a);
  const uint64_t now = virtual_ps() - after, bus = soc.bus_ps - after, bytes = soc.bytes - e.a;
  if (g_report.have_last) {
    const uint64_t passed = now - g_report.last_ps, busy = bus - g_report.last_bus_ps;
    const uint64_t own = bus_time_ps(e.b);
    const uint64_t gap = passed > own ? passed - own : 0;
    const uint64_t between = bytes - g_report.last_bytes;
    const uint64_t others = between > e.b ? between - e.b : 0;
    t.s("; after frame ").u(e.n - 1).s(": gap ").fixed(ms_of(gap), 4).s(" ms (").u(others)
        .s(" other bytes, idle ").fixed(ms_of(passed - busy), 4).s(" ms)");
  }
  g_report = FrameReport{true, now, bus, bytes};
  say(t);
}

}  // namespace bcm2835_emu::detail

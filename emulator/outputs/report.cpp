// The frame report: for every full-frame write, what the frame costs on the bus at the clock
// SPI0 really runs at (the board's core clock over the divider the hardware applies).
#include "machine/config.h"
#include "machine/machine.h"
#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

uint32_t report_wants() { return cfg.report_frames ? kind_bit(What::FullFrame) : 0; }

void report_listen(const ModelEvent &e) {
  if (e.what != What::FullFrame || !cfg.report_frames) return;
  const uint32_t d = soc.spi.divider & 0xFFFEu;
  const uint32_t divider = d == 0 ? 65536u : d;
  const double clock = soc.spi.clock_hz;
  const double ms8 = double(e.b) * 8.0 / clock * 1000.0;
  const double ms9 = double(e.b) * 9.0 / clock * 1000.0;
  Line<320> t;
  t.s("frame ").u(e.n).s(": ").u(e.b).s(" bytes, bus ").fixed(ms8, 3).s(" ms at ")
      .fixed(clock / 1e6, 3).s(" MHz (divider ").u(divider).s(", core ")
      .fixed(cfg.core_clock_hz / 1e6, 3).s(" MHz), ").fixed(1000.0 / ms8, 1)
      .s(" frames/s; polled at 9 clocks a byte: ").fixed(ms9, 3).s(" ms, ")
      .fixed(1000.0 / ms9, 1).s(" frames/s");
  say(t);
}

}  // namespace bcm2835_emu::detail

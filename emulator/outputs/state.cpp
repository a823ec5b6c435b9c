// The state file: the SoC's and the panel's state as "key value" lines, written at the stop.
#include <cerrno>

#include "machine/config.h"
#include "support/fd_out.h"
#include "fronts/bcm2835.h"
#include "machine/machine.h"
#include "machine/st7789.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

// Kept in the machine rather than here, so it outlasts one call and silences later failures.
constexpr bool &g_refused = machine.outputs.state_refused;

// Written again at every stop, as the state then is; a failure is said at the first.
void write_state(const char *path) {
  // Cleared first so that an error number left by earlier code cannot be mistaken for this
  // write's.
  errno = 0;
  FdOut out(path);
  auto kv = [&out](const char *key, uint64_t value) {
    Line<96> t;
    t.s(key).c(' ').u(value).c('\n');
    out.put(t);
  };
  auto kx = [&out](const char *key, uint8_t value) {
    Line<96> t;
    t.s(key).c(' ').byte(value).c('\n');
    out.put(t);
  };
  {
    Line<96> t;
    t.s("board ").s(cfg.board->id).c('\n');
    out.put(t);
  }
  // Settled to the current virtual time before any panel field is read, so that the panel lines
  // belong to the same moment as virtual_time_us.
  st7789_settle(panel, soc.now_us);
  const Panel &p = panel;
  const SpiState &spi = soc.spi;
  // Taken once, so the counter lines below come from a single reading.
  const Counters n = counters();
  kv("mapped", front_mapped());
  kv("spi_mapped", front_spi_mapped());
  kv("spi_begun", spi.begun);
  kv("spi_bit_order", spi.bit_order);
  kv("spi_mode", spi.data_mode);
  kv("spi_chip_select", spi.chip_select);
  kv("spi_cs0_active_high", spi.cs_active_high[0]);
  kv("spi_cs1_active_high", spi.cs_active_high[1]);
  kv("spi_cs2_active_high", spi.cs_active_high[2]);
  kv("spi_requested_hz", spi.requested_hz);
  kv("spi_divider", spi.divider);
  // Adding a half rounds to the nearest hertz where the cast alone would truncate: 41666666.67 is
  // written as 41666667.
  kv("spi_clock_hz", uint64_t(spi.clock_hz + 0.5));
  kv("core_clock_hz", cfg.core_clock_hz);
  for (unsigned pin = 0; pin < soc.lines; ++pin) {
    Line<64> t;
    t.s("gpio ").u(pin).s(" fsel ").u(soc.fsel[pin]).s(" level ").u(line_level(pin)).c('\n');
    out.put(t);
  }
  // An RP1 board lists kPwmChannels channels, other families the first two.
  const unsigned pwm_channels = cfg.board->family == SocFamily::Rp1 ? kPwmChannels : 2;
  for (unsigned ch = 0; ch < pwm_channels; ++ch) {
    const Soc::PwmChannel &c = soc.pwm[ch];
    Line<128> t;
    t.s("pwm ").u(ch).s(" enabled ").u(c.enabled).s(" range ").u(c.range).s(" data ").u(c.data)
        .s(" inverted ").u(c.inverted).c('\n');
    out.put(t);
  }
  kv("backlight", p.in.backlight);
  // With the backlight off this is 0, whatever brightness the panel input still holds.
  kv("backlight_brightness", p.in.backlight ? p.in.brightness : 0);
  kv("in_reset", p.in_reset);
  kv("sleeping", p.sleeping);
  kv("display_on", p.display_on);
  kv("inverted", p.inverted);
  kx("colmod", p.colmod);
  kx("madctl", p.madctl);
  kx("lcmctrl", p.lcmctrl);
  {
    Line<96> t;
    t.s("window ").u(p.xs).c(' ').u(p.xe).c(' ').u(p.ys).c(' ').u(p.ye).c('\n');
    out.put(t);
  }
  kv("shows_picture", st7789_shows_picture(panel));
  kv("protocol_errors", error_total());
  kv("full_frames", n.full_frames);
  kv("bytes", n.bytes);
  kv("bytes_to_panel", n.bytes_to_panel);
  kv("bytes_lost", n.bytes_lost);
  // The sum of the two call counts on the next lines: 3 and 2 give 5. Bus transfers are counted
  // separately.
  kv("transfers", n.transfer_calls + n.transfernb_calls);
  kv("transfer_calls", n.transfer_calls);
  kv("transfernb_calls", n.transfernb_calls);
  kv("bus_transfers", n.bus_transfers);
  kv("longest_transfer", n.longest_transfer);
  kv("delay_total_ms", soc.delay_ms);
  kv("virtual_time_us", soc.now_us);
  // finish() stands first in the condition so that it runs at every stop; behind the flag, it
  // would be skipped once a failure had been reported.
  if (!out.finish() && !g_refused) {
    g_refused = true;
    cannot_write("the state file ", path, "BCM2835_EMU_STATE");
  }
}

}  // namespace

// Stop is wanted even with no path set, since state_listen tests the path when the event arrives.
uint32_t state_wants() { return kind_bit(What::Stop); }

void state_listen(const ModelEvent &e) {
  if (e.what == What::Stop && cfg.state_path[0] != '\0') write_state(cfg.state_path);
}

}  // namespace bcm2835_emu::detail

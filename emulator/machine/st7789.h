// The ST7789-class controller of the display module, a peripheral of the SoC (peripheral.h).
// It takes its inputs explicitly: the levels of its reset, data/command, chip-select and
// backlight pins, the bytes clocked into it with the clock they came at, and the virtual time
// of each; it knows nothing of the SoC that drives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bcm2835_emu.h"
#include "machine/peripheral.h"

namespace bcm2835_emu::detail {

constexpr unsigned kPixels = kPanelWidth * kPanelHeight;

struct CommandInfo;

// The controller's registers and its decoder's position in the byte stream.
struct Panel {
  PanelInputs in;
  uint64_t now_us;        // virtual time of the input being taken
  bool in_reset;
  bool sleeping, display_on, inverted;
  uint8_t colmod, madctl, lcmctrl;
  uint16_t xs, xe, ys, ye;
  bool address_set;       // a column or row address set since reset
  uint64_t reset_low_us;  // when reset was asserted
  bool reset_pending;     // held, and the registers not yet reset: it may still be noise
  uint64_t ready_us;      // no command before this virtual time
  const char *ready_after;   // what the wait is for: "reset", "sleep out"
  bool early_reported;    // "too early" reported for the current ready time
  bool reset_bytes_reported;

  // the wire
  bool lost_reported;     // a run of bytes the panel did not take has been reported
  int misread_mode;       // SPI mode of the misread bytes reported last, -1 = none
  double overclock_hz;    // clock of the too-fast bytes reported last, 0 = none

  // decoder
  int cmd;                // current command, -1 = none since reset
  const CommandInfo *info;
  uint32_t nparams;
  uint8_t params[16];
  bool excess_reported;   // too many parameters / stray data, reported once per command
  bool command_emitted;   // the current command's event has been emitted
  long command_index;     // entry in the command log, -1 when not logged

  // memory write
  bool writing;           // RAMWR/RAMWRC accepting pixels
  bool write_checked;     // first data byte of the write has been checked
  bool write_ok;          // pixels land in memory (format and window fine)
  int pending;            // high byte of a half-received pixel, -1 = none
  uint32_t c, r;          // address counters, in the window's (column, row) space
  uint64_t written;       // pixels since the RAMWR
  uint64_t completed;     // of those, pixels already said in a completion
  bool completion_said;   // the current write command has said a completion
  bool overflow_reported, outside_reported;

  uint64_t bytes_taken, bytes_lost, full_frames;
  alignas(64) uint16_t mem[kPixels];
};

// The controller as the SoC drives it.
extern const PeripheralOps kSt7789;
void st7789_power_on(Panel &p, const PanelInputs &in);
void st7789_set_inputs(Panel &p, const PanelInputs &in, uint64_t now_us);
void st7789_clock_in(Panel &p, const uint8_t *data, size_t n, const Clocking &clk, uint64_t now_us);
// The program stops: a command not yet said is said.
void st7789_stop(Panel &p, uint64_t now_us);
// A reset held long enough takes effect before anyone looks at the registers.
void st7789_settle(Panel &p, uint64_t now_us);

bool st7789_shows_picture(const Panel &p);
void st7789_shown_row(const Panel &p, unsigned y, uint8_t *rgb);   // 240 pixels as the glass shows them

// How the glass turns frame memory into light; plain data, so that a copy of frame memory
// can be shown elsewhere (the live window's thread) exactly as the glass shows the original.
struct Glass {
  bool lit = false;      // backlight on, out of reset and sleep, display on
  bool invert = false;   // every bit inverted on the way to the glass
  bool bgr = false;      // red and blue exchanged
  unsigned brightness = 100;   // percent of the backlight's full light
  bool operator==(const Glass &) const = default;
};
Glass st7789_glass(const Panel &p);

// One stored RGB565 value as light, 8 bits a colour: each colour's bits widened by repeating
// its top bits, so that truncating gives the stored value back.
inline void glass_pixel(uint16_t v, const Glass &g, uint8_t *rgb) {
  if (!g.lit) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  if (g.invert) v = uint16_t(~v);
  const unsigned r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
  // A backlight dimmed by PWM gives that share of the light.
  const unsigned k = g.brightness;
  const uint8_t r = uint8_t((r5 << 3 | r5 >> 2) * k / 100),
                gr = uint8_t((g6 << 2 | g6 >> 4) * k / 100),
                b = uint8_t((b5 << 3 | b5 >> 2) * k / 100);
  rgb[0] = g.bgr ? b : r;
  rgb[1] = gr;
  rgb[2] = g.bgr ? r : b;
}

}  // namespace bcm2835_emu::detail

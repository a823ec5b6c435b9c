// Shared insides of the emulator: the one state record, the signal-safe text and file helpers,
// and the hooks between the SoC, the panel model and the output writers.
//
// Everything reachable from bcm2835_close and the exit handler may run inside a signal handler
// (the program closes the library from its SIGINT handler): those paths use only this file's
// fixed-size text builder, static storage and write(2) — no heap, no stdio, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bcm2835_emu.h"

namespace bcm2835_emu::detail {

constexpr unsigned kPixels = kPanelWidth * kPanelHeight;

// A line of text built into a caller's fixed buffer; overlong text is cut, never overrun.
class Text {
 public:
  Text(char *buf, size_t cap) : buf_(buf), cap_(cap) {}
  Text &s(const char *str);
  Text &c(char ch);
  Text &u(uint64_t v);
  Text &hex(uint64_t v, int digits);   // lower case, no prefix, at least `digits` digits
  Text &byte(uint8_t v) { return s("0x").hex(v, 2); }
  Text &fixed(double v, int decimals);
  const char *data() const { return buf_; }
  size_t size() const { return len_; }
  const char *c_str();   // NUL-terminated view (the buffer keeps one byte for it)

 private:
  char *buf_;
  size_t cap_;
  size_t len_ = 0;
};

template <size_t N>
struct Line : Text {
  Line() : Text(storage, N) {}
  char storage[N];
};

bool write_all(int fd, const void *data, size_t len);

// Options as plain storage, so that the stop path never touches a std::string.
constexpr size_t kPathMax = 4096;
struct Config {
  char png_path[kPathMax];
  char frames_dir[kPathMax];
  char state_path[kPathMax];
  char trace_path[kPathMax];
  Failure failure;
  bool skip_delays;
  bool record_events;
  bool report_frames;
  uint32_t core_clock_hz;
};

// The controller's registers and its decoder's position in the byte stream.
struct Panel {
  bool rst_line;          // level the panel sees on its reset input
  bool in_reset;
  bool sleeping, display_on, inverted;
  uint8_t colmod, madctl, lcmctrl;
  uint16_t xs, xe, ys, ye;
  bool address_set;       // a column or row address set since reset
  uint64_t reset_low_us;  // when reset was asserted
  uint64_t ready_us;      // no command before this virtual time
  bool early_reported;    // "too early" reported for the current ready time
  bool reset_bytes_reported;

  // decoder
  int cmd;                // current command, -1 = none since reset
  const struct CommandInfo *info;
  uint32_t nparams;
  uint8_t params[16];
  bool excess_reported;   // too many parameters / stray data, reported once per command
  long command_index;     // entry in the command log, -1 when not logged

  // memory write
  bool writing;           // RAMWR/RAMWRC accepting pixels
  bool write_checked;     // first data byte of the write has been checked
  bool write_ok;          // pixels land in memory (format and window fine)
  int pending;            // high byte of a half-received pixel, -1 = none
  uint32_t c, r;          // address counters, in the window's (column, row) space
  uint64_t written;       // pixels since the RAMWR
  uint64_t write_bytes;   // data bytes of this write (for the frame report)
  bool overflow_reported, outside_reported;
};

struct State {
  bool configured;
  Config cfg;

  bool mapped, spi_mapped, ever_mapped;
  bool pending_stop;      // something happened since outputs were last saved
  uint8_t fsel[kGpioCount];
  bool latch[kGpioCount];
  SpiState spi;
  bool in_transfer;       // chip select asserted by SPI0
  Counters counters;
  uint64_t delay_ms;
  uint64_t now_us;        // virtual time: the sum of all delays
  bool lost_reported;     // a run of bytes that did not reach the panel has been reported
  bool mode_reported;

  Panel panel;
  alignas(64) uint16_t mem[kPixels];
};

extern State g;

void ensure_configured();
void configure(const Options &opts);

// Protocol errors: recorded into static storage (safe anywhere), mirrored into the vector of
// the inspection API on demand.
void protocol_error(const Text &t);
uint64_t error_total();
void report_errors();   // unreported errors to stderr

// SoC
bool line_level(unsigned pin);
void forget_refusals();   // refused calls are reported again

// Panel model
void panel_power_on();
void panel_pins_changed();   // reset and backlight lines may have moved
void panel_receive(const uint8_t *data, size_t n, bool dc);
bool panel_shows_picture();
void shown_row(unsigned y, uint8_t *rgb);   // 240 pixels as the glass shows them

// Outputs
void trace(const Text &t);
bool tracing();
void trace_flush();
void trace_open();
void trace_close();
bool write_png(const char *path);
void write_state(const char *path);
void frame_written(uint64_t bytes);   // a full-frame write has completed
void save_outputs();                  // at stop: PNG, state, trace, errors
void install_exit_handler();

}  // namespace bcm2835_emu::detail

// What the emulator leaves behind, one file a job: protocol errors (errors.cpp), the trace
// (trace.cpp), the frame report (report.cpp), PNG pictures of the glass (png.cpp), the
// animated picture (animation.cpp), the state file (state.cpp), the live window (view.cpp) and the
// in-memory logs of tests (record.cpp). Each listens to the event stream through the one
// function it is listed with in machine/events.cpp.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "machine/events.h"
#include "machine/st7789.h"
#include "support/crc32.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

// The writers' state, as a part of the machine (machine/machine.h): static storage, safe on the
// stop path, fresh at every power-on.

// Protocol errors (errors.cpp), kept as they happen.
struct ErrorLog {
  static constexpr size_t kSlots = 4096;
  static constexpr size_t kChars = 240;
  char text[kSlots][kChars]{};
  uint16_t len[kSlots]{};
  volatile size_t stored = 0;   // slots filled; published after the text is in place
  uint64_t total = 0;
  size_t reported = 0;
  uint64_t unshown_reported = 0;
};

// The trace (trace.cpp), buffered.
struct TraceState {
  int fd = -1;
  char buf[1 << 16]{};
  size_t len = 0;
  uint32_t pixel_crc = kCrc32Start;   // pixel bytes since the last memory write's line
  bool refused = false;               // a write of it failed, which has been said
};

// The pictures (png.cpp): the ones being written, for discard_partial_picture (one, or a
// second one that a signal handler asked for meanwhile), and the per-write pictures saved.
struct Pictures {
  static constexpr int kNesting = 2;
  char partial[kNesting][kPathMax + 8]{};
  volatile sig_atomic_t partial_depth = 0;
  uint64_t frames_saved = 0;
  bool frames_refused = false;   // a frame could not be written: the run saves no more
};

// The animated picture (animation.cpp), growing frame by frame.
struct Animation {
  int fd = -1;
  bool opened = false;     // the file has been opened (or could not be) since power-on
  bool refused = false;    // a write of it failed, which has been said
  off_t actl_at = 0;       // where the animation control chunk is
  off_t fctl_at = 0;       // where the last frame's control chunk is
  off_t end = 0;           // the end of the last complete frame
  uint32_t fctl_sequence = 0;
  uint32_t sequence = 0;   // the next chunk's sequence number
  uint32_t frames = 0;
  uint64_t last_us = 0;    // virtual time of the last frame
  Glass last_glass{};
  uint16_t last_mem[kPixels]{};   // what the last frame shows
};

// The frame report (report.cpp): where on the bus the last full frame ended.
struct FrameReport {
  bool have_last = false;
  uint64_t last_ps = 0;       // virtual time of its last byte's end
  uint64_t last_bus_ps = 0;   // the bus's time by then
  uint64_t last_bytes = 0;    // bytes shifted out by then
};

struct Outputs {
  ErrorLog errors{};
  FrameReport report{};
  TraceState trace{};
  Pictures pictures{};
  Animation animation{};
  bool state_refused = false;   // the state file could not be written, which has been said
};

// The writers let go of what they hold outside the machine (open files) before a power-on
// renews it.
void apng_release();

void errors_listen(const ModelEvent &e);
void trace_listen(const ModelEvent &e);
void record_listen(const ModelEvent &e);
void report_listen(const ModelEvent &e);
void png_listen(const ModelEvent &e);
void apng_listen(const ModelEvent &e);
void state_listen(const ModelEvent &e);
void view_listen(const ModelEvent &e);

// The kinds each one wants as configured now (kind_bit of each).
uint32_t errors_wants();
uint32_t trace_wants();
uint32_t record_wants();
uint32_t report_wants();
uint32_t png_wants();
uint32_t apng_wants();
uint32_t state_wants();
uint32_t view_wants();

// Protocol errors
uint64_t error_total();
void report_errors();   // errors not yet listed, to stderr
void clear_errors();

// Trace
void trace_open();
void trace_close();
void trace_flush();

// In-memory logs
void clear_records();

}  // namespace bcm2835_emu::detail

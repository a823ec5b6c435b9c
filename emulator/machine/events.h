// The one event stream of the emulated Pi. The fronts (the bcm2835 API, the kernel's devices),
// the SoC and the panel model say what happened; the writers (trace, frame report, pictures,
// animation, state file, live window, protocol errors, the in-memory logs of tests) listen.
// Emitting is a plain call through a fixed table, so it is as safe in a signal handler as the
// listeners are: they use static storage, lock-free atomics and write(2) only (the pictures'
// compressor works in a static arena), the in-memory logs of tests excepted. Each listener says which kinds it wants
// as configured, and an event nobody wants costs one test: a frame's bytes go through
// untraced at full speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcm2835_emu::detail {

enum class What : uint8_t {
  Init,            // a = 1: the front mapped the peripherals; 0: it failed
  Close,
  PinFunction,     // pin, a = function
  PinWrite,        // pin, a = level written to the output latch
  Delay,           // a = milliseconds asked for
  DelayUs,         // n = microseconds asked for
  SpiBegin,        // a = 1: begun; 0: failed
  SpiEnd,
  BitOrder,        // a = order
  DataMode,        // a = mode
  ChipSelect,      // a = chip select
  CsPolarity,      // a = chip select, b = active level
  SpeedHz,         // a = requested rate, b = divider it gave
  Divider,         // a = divider
  TransferBegin,   // n = length
  Bytes,           // bytes, n = count, dc, selected: bytes as on the wire within a transfer
  TransferEnd,
  Command,         // a = code, text = name (nullptr: unknown), bytes/n = parameters, b = 1 for
                   // a memory write (its data are pixels); said once it has taken effect
  Pixels,          // bytes/n = pixels of a memory write as received (2 n bytes, high byte
                   // first); a = how many of them landed in frame memory, window = where
  MemoryWrite,     // a = code, text = name, b = WriteEnd, window, n = pixels since the
                   // write's last completion: a memory write has completed (see WriteEnd)
  FullFrame,       // n = frame number, b = bytes, a = bytes of the clocking it ended in that
                   // follow its last (the SoC's count and time stand at that clocking's end)
  PanelPins,       // a = the panel's inputs now, b = before (PanelPin bits)
  ProtocolError,   // text, text_len
  Device,          // text, text_len: what the kernel's devices did ("open /dev/spidev0.0")
  PowerOn,         // the emulated Pi is configured and at power-on: writers start afresh
  Stop,            // the program stops: outputs are saved (possibly in a signal handler)
  Exit,            // the process exits normally, after any stop: no signal handler runs this
};

// How a memory write completed. Each time its window is full it has made a whole picture; a
// write that ends (at the next command or a reset) short of that has made a partial one; at
// the stop, a write still open says what it has written so far.
enum WriteEnd : uint32_t { kWindowFilled, kWriteEnded, kStillOpen };

// The panel's inputs in PanelPins events.
enum PanelPin : uint32_t { kPinInReset = 1, kPinBacklit = 2 };

struct Window {
  uint16_t col_start, col_end, row_start, row_end;
};

struct ModelEvent {
  What what;
  uint8_t pin = 0;
  bool dc = false;
  bool selected = false;
  uint32_t a = 0, b = 0;
  uint64_t n = 0;
  const uint8_t *bytes = nullptr;
  const char *text = nullptr;
  size_t text_len = 0;
  Window window{};
};

constexpr uint32_t kind_bit(What w) { return uint32_t(1) << unsigned(w); }
static_assert(unsigned(What::Exit) < 32);   // the last kind

extern uint32_t g_heard;   // the kinds some listener wants
void dispatch(const ModelEvent &e);
inline void emit(const ModelEvent &e) {
  if (g_heard & kind_bit(e.what)) dispatch(e);
}
// The listeners' wishes may have changed (the configuration, the trace file).
void listeners_changed();

// The stop and exit path (machine/stop.cpp). Something happened that the stop must save: marked by
// the fronts, cleared by stop() and at power-on. At process exit a run not yet stopped is.
void mark_activity();
void clear_activity();
// Saves the outputs (emits Stop) and clears the mark.
void stop();
// Ends the process with this status, turned into kStrictExitStatus where strict mode fails a
// successful one: the program's _exit (async-signal-safe).
[[noreturn]] void end_process(int status);

// A protocol error with this text: emitted, kept and listed at the stop.
class Text;
void protocol_error(const Text &t);

}  // namespace bcm2835_emu::detail

// The ST7789-class controller: reset input, the 4-line serial decoder, the registers that
// decide what memory writes do and what the glass shows, and 240 x 320 frame memory. Bulk
// pixel data is taken a window row at a time, so a frame costs a few hundred calls.
#include "machine/st7789.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "machine/config.h"
#include "machine/machine.h"
#include "machine/events.h"
#include "support/text.h"

namespace bcm2835_emu {
namespace detail {

struct CommandInfo {
  uint8_t code;
  const char *name;
  uint8_t min, max;   // parameter bytes; max kAny for memory writes
};

namespace {

constexpr uint8_t kAny = 255;
constexpr uint8_t kRamwr = 0x2C, kRamwrc = 0x3C;
constexpr uint8_t kMadctlMy = 0x80, kMadctlMx = 0x40, kMadctlMv = 0x20, kMadctlBgr = 0x08;
constexpr uint8_t kLcmctrlXinv = 0x10;
constexpr uint64_t kReadyUs = 5000;   // after reset release or sleep out, before a command
// The datasheet's reset timing: a low pulse on RST shorter than 5 us is rejected as noise, one
// of 10 us or more resets the controller, and one in between may or may not.
constexpr uint64_t kNoiseResetUs = 5;
constexpr uint64_t kMinResetUs = 10;
constexpr size_t kCommandLogMax = 1000000;
constexpr size_t kLoggedParamsMax = 64;   // more than any command takes; the rest is counted

// Write commands of the controller, with the parameter counts it expects, written from the
// datasheet apart from the driver's own list (panel/LCD_2inch_init.h) on purpose: the decoder is
// the check the driver is tested against, and a code or a count wrong in a table both read
// would pass that check. The driver names only the commands it sends; this is the whole set.
constexpr CommandInfo kCommands[] = {
    {0x00, "NOP", 0, 0},        {0x01, "SWRESET", 0, 0},   {0x10, "SLPIN", 0, 0},
    {0x11, "SLPOUT", 0, 0},     {0x12, "PTLON", 0, 0},     {0x13, "NORON", 0, 0},
    {0x20, "INVOFF", 0, 0},     {0x21, "INVON", 0, 0},     {0x26, "GAMSET", 1, 1},
    {0x28, "DISPOFF", 0, 0},    {0x29, "DISPON", 0, 0},    {0x2A, "CASET", 4, 4},
    {0x2B, "RASET", 4, 4},      {0x2C, "RAMWR", 0, kAny},  {0x30, "PTLAR", 4, 4},
    {0x33, "VSCRDEF", 6, 6},    {0x34, "TEOFF", 0, 0},     {0x35, "TEON", 1, 1},
    {0x36, "MADCTL", 1, 1},     {0x37, "VSCSAD", 2, 2},    {0x38, "IDMOFF", 0, 0},
    {0x39, "IDMON", 0, 0},      {0x3A, "COLMOD", 1, 1},    {0x3C, "RAMWRC", 0, kAny},
    {0xB0, "RAMCTRL", 2, 2},    {0xB2, "PORCTRL", 5, 5},   {0xB3, "FRCTRL1", 3, 3},
    {0xB7, "GCTRL", 1, 1},      {0xBB, "VCOMS", 1, 1},     {0xC0, "LCMCTRL", 1, 1},
    {0xC2, "VDVVRHEN", 1, 2},   {0xC3, "VRHS", 1, 1},      {0xC4, "VDVS", 1, 1},
    {0xC5, "VCMOFSET", 1, 1},   {0xC6, "FRCTRL2", 1, 1},   {0xD0, "PWCTRL1", 2, 2},
    {0xE0, "PVGAMCTRL", 14, 14}, {0xE1, "NVGAMCTRL", 14, 14}, {0xE4, "GATECTRL", 3, 3},
};

constexpr std::array<int16_t, 256> kCommandIndex = [] {
  std::array<int16_t, 256> index{};
  index.fill(-1);
  for (size_t i = 0; i < std::size(kCommands); ++i) index[kCommands[i].code] = int16_t(i);
  return index;
}();

const CommandInfo *lookup(uint8_t code) {
  int16_t i = kCommandIndex[code];
  return i < 0 ? nullptr : &kCommands[i];
}

std::vector<Command> g_commands;



Text &name(Text &t, uint8_t code) {
  const CommandInfo *info = lookup(code);
  if (info) t.s(info->name).s(" (").byte(code).c(')');
  else t.byte(code);
  return t;
}

Text &window(Panel &P, Text &t) {
  return t.s("columns ").u(P.xs).c('-').u(P.xe).s(", rows ").u(P.ys).c('-').u(P.ye);
}

// Says what the current memory write has written since it last completed.
void complete(Panel &P, WriteEnd how) {
  ModelEvent e{What::MemoryWrite};
  e.a = uint32_t(P.cmd);
  e.b = how;
  e.text = P.info->name;
  e.window = Window{P.xs, P.xe, P.ys, P.ye};
  e.n = P.written - P.completed;
  P.completed = P.written;
  P.completion_said = true;
  emit(e);
}

// A memory write ends at the next command and at a reset. One that wrote nothing is said too:
// every memory write command is.
void end_write(Panel &P) {
  if (!P.writing) return;
  P.writing = false;
  if (P.written > P.completed || !P.completion_said) complete(P, kWriteEnded);
}

void reset_registers(Panel &P) {
  end_write(P);
  P.sleeping = true;
  P.display_on = false;
  P.inverted = false;
  P.colmod = 0x06;
  P.madctl = 0x00;
  P.lcmctrl = 0x2C;
  P.xs = 0;
  P.xe = kPanelWidth - 1;
  P.ys = 0;
  P.ye = kPanelHeight - 1;
  P.address_set = false;
  P.cmd = -1;
  P.info = nullptr;
  P.nparams = 0;
  P.excess_reported = false;
  P.command_emitted = true;
  P.command_index = -1;
  P.pending = -1;
  P.c = P.r = 0;
  P.written = P.completed = 0;
}

// A reset held since reset_low_us takes effect once the pulse is no longer noise.
void settle_reset(Panel &P, uint64_t now_us) {
  if (!P.reset_pending || now_us - P.reset_low_us < kNoiseResetUs) return;
  P.reset_pending = false;
  reset_registers(P);
}

// The controller takes no command for a while after a reset and after sleep out.
void wait_before_commands(Panel &P, const char *after) {
  P.ready_us = P.now_us + kReadyUs;
  P.ready_after = after;
  P.early_reported = false;
}

// A command is said once its parameters are complete and it has taken effect: at its byte when
// it takes none (a memory write's data are pixels), at its last parameter, or where it ends
// when its count varies. Taking the event marks it said.
bool take_command(Panel &P, ModelEvent &e) {
  if (P.command_emitted || P.cmd < 0) return false;
  P.command_emitted = true;
  e.a = uint32_t(P.cmd);
  e.b = P.info != nullptr && P.info->max == kAny;   // a memory write: its data are pixels
  e.text = P.info ? P.info->name : nullptr;
  e.bytes = P.params;
  e.n = std::min<uint64_t>(P.nparams, sizeof P.params);
  return true;
}

void emit_command(Panel &P) {
  ModelEvent e{What::Command};
  if (take_command(P, e)) emit(e);
}

Command *logged(Panel &P) {
  return P.command_index >= 0 ? &g_commands[size_t(P.command_index)] : nullptr;
}

bool full_window(Panel &P) {
  const bool mv = P.madctl & kMadctlMv;
  const unsigned cols = mv ? kPanelHeight : kPanelWidth;
  const unsigned rows = mv ? kPanelWidth : kPanelHeight;
  return P.xs == 0 && P.xe == cols - 1 && P.ys == 0 && P.ye == rows - 1;
}

uint64_t window_pixels(Panel &P) {
  return uint64_t(P.xe - P.xs + 1) * uint64_t(P.ye - P.ys + 1);
}

// Pixels arrive high byte first; four at a time have their bytes swapped in one 64-bit word.
void copy_row(uint16_t *dst, const uint8_t *src, uint32_t n) {
  uint32_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 4 <= n; k += 4) {
      uint64_t w;
      std::memcpy(&w, src + 2 * k, 8);
      w = (w & 0x00FF00FF00FF00FFull) << 8 | ((w >> 8) & 0x00FF00FF00FF00FFull);
      std::memcpy(dst + k, &w, 8);
    }
  }
  for (; k < n; ++k) dst[k] = uint16_t(src[2 * k] << 8 | src[2 * k + 1]);
}

// Runs of `count` pixels at the address counters, all within one window row.
void store(Panel &P, const uint8_t *src, uint32_t count) {
  const bool mv = P.madctl & kMadctlMv, mx = P.madctl & kMadctlMx, my = P.madctl & kMadctlMy;
  const uint32_t c_limit = mv ? kPanelHeight : kPanelWidth;
  const uint32_t r_limit = mv ? kPanelWidth : kPanelHeight;
  uint32_t inside = 0;
  if (P.r < r_limit && P.c < c_limit) inside = std::min(count, c_limit - P.c);
  Window touched{};
  if (inside > 0) {
    uint32_t pc, pr;
    ptrdiff_t stride;
    if (!mv) {
      pc = mx ? kPanelWidth - 1 - P.c : P.c;
      pr = my ? kPanelHeight - 1 - P.r : P.r;
      stride = mx ? -1 : 1;
    } else {
      pc = mx ? kPanelWidth - 1 - P.r : P.r;
      pr = my ? kPanelHeight - 1 - P.c : P.c;
      stride = my ? -ptrdiff_t(kPanelWidth) : ptrdiff_t(kPanelWidth);
    }
    uint16_t *dst = P.mem + pr * kPanelWidth + pc;
    if (stride == 1) {
      copy_row(dst, src, inside);
    } else {
      for (uint32_t k = 0; k < inside; ++k)
        dst[ptrdiff_t(k) * stride] = uint16_t(src[2 * k] << 8 | src[2 * k + 1]);
    }
    // The run lies along one memory row, or down one memory column when rows and columns
    // are exchanged: from (pc, pr) to its far end.
    const ptrdiff_t far = ptrdiff_t(pr * kPanelWidth + pc) + ptrdiff_t(inside - 1) * stride;
    const uint32_t fx = uint32_t(far) % kPanelWidth, fy = uint32_t(far) / kPanelWidth;
    touched = Window{uint16_t(std::min(pc, fx)), uint16_t(std::max(pc, fx)),
                     uint16_t(std::min(pr, fy)), uint16_t(std::max(pr, fy))};
  }
  ModelEvent e{What::Pixels};
  e.bytes = src;
  e.n = count;
  e.a = inside;
  e.window = touched;
  emit(e);
  if (inside < count && !P.outside_reported) {
    P.outside_reported = true;
    Line<200> t;
    t.s("pixel outside frame memory: window column ").u(P.c + inside).s(", row ").u(P.r)
        .s(" (MADCTL ").byte(P.madctl).s(", ");
    window(P, t).c(')');
    protocol_error(t);
  }
}

// `after`: the bytes of the current clocking that follow these pixels, so that a full frame can
// say where in the bus's stream it ended.
void put(Panel &P, const uint8_t *src, uint32_t count, size_t after) {
  if (P.written >= window_pixels(P) && !P.overflow_reported) {
    P.overflow_reported = true;
    Line<200> t;
    t.s("more pixel data than the window holds (");
    window(P, t).s("): the write wrapped to the window's start");
    protocol_error(t);
  }
  store(P, src, count);
  P.written += count;
  P.c += count;
  if (P.c > P.xe) {
    P.c = P.xs;
    if (++P.r > P.ye) P.r = P.ys;
  }
  if (P.written % window_pixels(P) != 0) return;
  complete(P, kWindowFilled);
  if (P.written % kPixels == 0 && full_window(P)) {
    ModelEvent e{What::FullFrame};
    e.n = ++P.full_frames;
    e.b = 2 * kPixels;
    e.a = uint32_t(after);
    emit(e);
  }
}

void check_write(Panel &P) {
  P.write_checked = true;
  P.write_ok = true;
  if ((P.colmod & 0x07) != 0x05) {
    Line<160> t;
    t.s("memory write in pixel format ").byte(P.colmod)
        .s(" (COLMOD): 16-bit pixels need format 0x05");
    protocol_error(t);
    P.write_ok = false;
  }
  if (!P.address_set) {
    Line<160> t;
    t.s("memory write before any column or row address set since reset");
    protocol_error(t);
  }
  if (P.xs > P.xe || P.ys > P.ye) {
    Line<160> t;
    t.s("memory write into an empty window (");
    window(P, t).c(')');
    protocol_error(t);
    P.write_ok = false;
  }
}

// Pixel data of a memory write: whole window rows at a time, a half pixel kept for the next call.
void write_data(Panel &P, const uint8_t *p, size_t n) {
  if (!P.write_checked) check_write(P);
  if (!P.write_ok) return;
  size_t i = 0;
  if (P.pending >= 0) {
    const uint8_t two[2] = {uint8_t(P.pending), p[0]};
    P.pending = -1;
    put(P, two, 1, n - 1);
    i = 1;
  }
  size_t pairs = (n - i) / 2;
  while (pairs > 0) {
    uint32_t run = uint32_t(std::min<uint64_t>(pairs, uint64_t(P.xe) - P.c + 1));
    put(P, p + i, run, n - i - 2 * size_t(run));
    i += 2 * size_t(run);
    pairs -= run;
  }
  if (i < n) P.pending = p[i];
}

void start_write(Panel &P, bool from_start) {
  P.writing = true;
  P.write_checked = false;
  P.overflow_reported = P.outside_reported = false;
  P.pending = -1;
  const bool inside = P.c >= P.xs && P.c <= P.xe && P.r >= P.ys && P.r <= P.ye;
  if (from_start || !inside) {
    P.c = P.xs;
    P.r = P.ys;
    P.written = 0;
  }
  P.completed = P.written;
  P.completion_said = false;
}

void apply(Panel &P, uint8_t code) {
  const uint8_t *p = P.params;
  switch (code) {
    case 0x01:
      reset_registers(P);
      wait_before_commands(P, "reset");
      break;
    case 0x10: P.sleeping = true; break;
    case 0x11:
      P.sleeping = false;
      wait_before_commands(P, "sleep out");
      break;
    case 0x20: P.inverted = false; break;
    case 0x21: P.inverted = true; break;
    case 0x28: P.display_on = false; break;
    case 0x29: P.display_on = true; break;
    case 0x2A:
      P.xs = uint16_t(p[0] << 8 | p[1]);
      P.xe = uint16_t(p[2] << 8 | p[3]);
      P.address_set = true;
      break;
    case 0x2B:
      P.ys = uint16_t(p[0] << 8 | p[1]);
      P.ye = uint16_t(p[2] << 8 | p[3]);
      P.address_set = true;
      break;
    case kRamwr: start_write(P, true); break;
    case kRamwrc: start_write(P, false); break;
    case 0x36: P.madctl = p[0]; break;
    case 0x3A: P.colmod = p[0]; break;
    case 0xC0: P.lcmctrl = p[0]; break;
    default: break;   // settings of the analogue side: nothing visible to model
  }
}

// The previous command ends where the next begins.
void end_command(Panel &P, uint8_t next) {
  if (P.cmd < 0 || P.info == nullptr) return;
  emit_command(P);
  if (P.nparams < P.info->min) {
    Line<200> t;
    t.s("too few parameters for ");
    name(t, uint8_t(P.cmd)).s(": ").u(P.nparams).s(" of ").u(P.info->min).s(" before command ");
    name(t, next);
    protocol_error(t);
  }
  if (P.writing && P.pending >= 0) {
    Line<160> t;
    t.s("odd trailing byte ").byte(uint8_t(P.pending)).s(" at the end of ");
    name(t, uint8_t(P.cmd)).s(": half a pixel");
    protocol_error(t);
  }
  end_write(P);
  P.pending = -1;
}

void reset_byte(Panel &P, uint8_t b, bool dc) {
  if (P.reset_bytes_reported) return;
  P.reset_bytes_reported = true;
  Line<160> t;
  t.s("byte ").byte(b).s(" (DC ").u(dc).s(") sent while the controller is held in reset");
  protocol_error(t);
}

void command(Panel &P, uint8_t code) {
  end_command(P, code);
  if (P.now_us < P.ready_us && !P.early_reported) {
    P.early_reported = true;
    Line<200> t;
    t.s("command ");
    name(t, code).s(" sent ").fixed(double(P.now_us + kReadyUs - P.ready_us) / 1000.0, 3)
        .s(" ms after ").s(P.ready_after).s(": the controller needs 5 ms");
    protocol_error(t);
  }
  P.cmd = code;
  P.info = lookup(code);
  P.nparams = 0;
  P.excess_reported = P.info == nullptr;   // an unknown command's data is part of its error
  P.command_emitted = false;
  P.command_index = -1;
  if (g_commands.size() < kCommandLogMax) {
    g_commands.push_back(Command{code, {}, 0});
    P.command_index = long(g_commands.size() - 1);
  }
  if (P.info == nullptr) {
    emit_command(P);
    Line<64> t;
    t.s("unknown command ").byte(code);
    protocol_error(t);
    return;
  }
  if (P.info->min == 0) {
    // Taken before its effect, which for a software reset forgets the command itself.
    ModelEvent e{What::Command};
    const bool said = take_command(P, e);
    apply(P, code);
    if (said) emit(e);
  }
}

void parameter(Panel &P, uint8_t b) {
  if (P.cmd < 0) {
    if (!P.excess_reported) {
      P.excess_reported = true;
      Line<96> t;
      t.s("data byte ").byte(b).s(" with no command before it");
      protocol_error(t);
    }
    return;
  }
  if (Command *log = logged(P)) {
    ++log->data_bytes;
    if (log->params.size() < kLoggedParamsMax) log->params.push_back(b);
  }
  if (P.info == nullptr) return;
  if (P.nparams < P.info->max) {
    if (P.nparams < sizeof P.params) P.params[P.nparams] = b;
    ++P.nparams;
    if (P.nparams == P.info->min) apply(P, uint8_t(P.cmd));
    if (P.nparams == P.info->max) emit_command(P);
    return;
  }
  if (!P.excess_reported) {
    P.excess_reported = true;
    Line<160> t;
    t.s("too many parameters for ");
    name(t, uint8_t(P.cmd)).s(": it takes ").u(P.info->max).s(", byte ").byte(b).s(" is one more");
    protocol_error(t);
  }
}

void log_write_data(Panel &P, const uint8_t *p, size_t n) {
  Command *log = logged(P);
  if (log == nullptr) return;
  log->data_bytes += n;
  for (size_t i = 0; i < n && log->params.size() < 16; ++i) log->params.push_back(p[i]);
}

void decode(Panel &P, const uint8_t *data, size_t n) {
  if (P.in_reset) {
    reset_byte(P, data[0], P.in.dc);
    return;
  }
  if (!P.in.dc) {
    for (size_t i = 0; i < n; ++i) command(P, data[i]);
    return;
  }
  if (P.writing) {
    log_write_data(P, data, n);
    write_data(P, data, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) parameter(P, data[i]);
}

// Whether the controller can take bytes clocked this way; they are lost when it is not
// selected or when the clock's phase makes it sample on the wrong edge. A run of lost bytes is
// one error, and so is a run at the same too fast clock or in the same misread mode.
bool takes(Panel &P, const uint8_t *data, size_t n, const Clocking &clk) {
  if (P.in.cs) {
    P.bytes_lost += n;
    if (!P.lost_reported) {
      P.lost_reported = true;
      Line<200> t;
      t.s("byte ").byte(data[0]).s(" (DC ").u(P.in.dc)
          .s(") and what followed lost: the panel was not selected (")
          .s(cfg.wiring.ce_pin == kPinCe0 ? "CE0" : "CE1").s(" high)");
      protocol_error(t);
    }
    return false;
  }
  if (clk.mode == 1 || clk.mode == 2) {
    P.bytes_lost += n;
    if (P.misread_mode != clk.mode) {
      P.misread_mode = clk.mode;
      Line<160> t;
      t.s("bytes sent in SPI mode ").u(clk.mode)
          .s(": the controller samples on the rising clock edge and misreads them");
      protocol_error(t);
    }
    return false;
  }
  P.misread_mode = -1;
  if (clk.hz > kPanelMaxClockHz && clk.hz != P.overclock_hz) {
    P.overclock_hz = clk.hz;
    Line<200> t;
    t.s("bytes clocked at ").fixed(clk.hz / 1e6, 3)
        .s(" MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)");
    protocol_error(t);
  }
  return true;
}

}  // namespace

void st7789_power_on(Panel &P, const PanelInputs &in) {
  std::memset(P.mem, 0, sizeof P.mem);
  g_commands.clear();
  P.now_us = 0;
  P.writing = false;
  reset_registers(P);
  P.in = in;
  P.in_reset = !in.reset;
  P.reset_low_us = 0;
  P.reset_pending = false;
  P.ready_us = 0;
  P.ready_after = "reset";
  P.early_reported = false;
  P.reset_bytes_reported = false;
  P.lost_reported = false;
  P.misread_mode = -1;
  P.overclock_hz = 0;
  P.bytes_taken = P.bytes_lost = P.full_frames = 0;
}

namespace {

uint32_t pin_bits(const PanelInputs &in) {
  return (in.reset ? 0u : uint32_t(kPinInReset)) | (in.backlight ? uint32_t(kPinBacklit) : 0u);
}

// RST low: the controller takes nothing while it is held, and ends a memory write at once;
// its registers go back to their reset values once the pulse has lasted long enough not to be
// noise (settle_reset).
void take_reset(Panel &P, bool running) {
  if (!running) {
    P.in_reset = true;
    P.reset_pending = true;
    P.reset_low_us = P.now_us;
    P.reset_bytes_reported = false;
    end_write(P);
    return;
  }
  P.in_reset = false;
  const uint64_t pulse = P.now_us - P.reset_low_us;
  if (pulse < kNoiseResetUs) {
    P.reset_pending = false;   // noise: the controller goes on as it was
    return;
  }
  settle_reset(P, P.now_us);
  if (pulse < kMinResetUs) {
    Line<160> t;
    t.s("reset pulse of ").u(pulse).s(" us: the controller may or may not reset; it needs RST low "
                                      "for at least 10 us");
    protocol_error(t);
  }
  wait_before_commands(P, "reset");
}

}  // namespace

void st7789_set_inputs(Panel &P, const PanelInputs &in, uint64_t now_us) {
  P.now_us = now_us;
  if (P.in_reset && in.reset == P.in.reset) settle_reset(P, now_us);
  const PanelInputs was = P.in;
  P.in = in;
  if (in.reset != was.reset) take_reset(P, in.reset);
  if (pin_bits(in) != pin_bits(was)) {
    ModelEvent e{What::PanelPins};
    e.a = pin_bits(in);
    e.b = pin_bits(was);
    emit(e);
  }
}

void st7789_clock_in(Panel &P, const uint8_t *data, size_t n, const Clocking &clk, uint64_t now_us) {
  P.now_us = now_us;
  if (P.in_reset) settle_reset(P, now_us);
  if (n == 0 || !takes(P, data, n, clk)) return;
  P.bytes_taken += n;
  P.lost_reported = false;
  decode(P, data, n);
}

// A memory write still open goes on if the program does: what it has written so far is said,
// and so is a command whose parameter count varies.
void st7789_stop(Panel &P, uint64_t now_us) {
  settle_reset(P, now_us);
  emit_command(P);
  if (P.writing && P.written > P.completed) complete(P, kStillOpen);
}

void st7789_settle(Panel &P, uint64_t now_us) { settle_reset(P, now_us); }

bool st7789_shows_picture(const Panel &P) {
  return P.in.backlight && !P.in_reset && !P.sleeping && P.display_on;
}

// An IPS glass shows memory as stored when inversion is on, another glass when it is off;
// LCMCTRL's XINV flips INVON. Colours come out right when MADCTL's order is the glass's own.
Glass st7789_glass(const Panel &P) {
  Glass g;
  g.lit = st7789_shows_picture(P);
  const bool inverted = P.inverted != bool(P.lcmctrl & kLcmctrlXinv);
  g.invert = inverted != cfg.glass.right_inverted;
  g.bgr = bool(P.madctl & kMadctlBgr) != cfg.glass.bgr;
  g.brightness = P.in.brightness;
  return g;
}

void st7789_shown_row(const Panel &P, unsigned y, uint8_t *rgb) {
  const Glass g = st7789_glass(P);
  const uint16_t *row = P.mem + y * kPanelWidth;
  for (unsigned x = 0; x < kPanelWidth; ++x) glass_pixel(row[x], g, rgb + 3 * x);
}

// The controller as a peripheral of the SoC.
const PeripheralOps kSt7789 = {
    [](void *d, const PanelInputs &in) { st7789_power_on(*static_cast<Panel *>(d), in); },
    [](void *d, const PanelInputs &in, uint64_t now_us) { st7789_set_inputs(*static_cast<Panel *>(d), in, now_us); },
    [](void *d, const uint8_t *data, size_t n, const Clocking &clk, uint64_t now_us) {
      st7789_clock_in(*static_cast<Panel *>(d), data, n, clk, now_us);
    },
    [](void *d, uint64_t now_us) { st7789_stop(*static_cast<Panel *>(d), now_us); },
};

}  // namespace detail

using namespace detail;

const std::vector<Command> &commands() {
  ensure_configured();
  return g_commands;
}

void clear_commands() {
  g_commands.clear();
  panel.command_index = -1;
}

PanelState panel_state() {
  ensure_configured();
  st7789_settle(panel, soc.now_us);
  const Panel &p = panel;
  PanelState s;
  s.in_reset = p.in_reset;
  s.sleeping = p.sleeping;
  s.display_on = p.display_on;
  s.inverted = p.inverted;
  s.backlight = p.in.backlight;
  s.colmod = p.colmod;
  s.madctl = p.madctl;
  s.col_start = p.xs;
  s.col_end = p.xe;
  s.row_start = p.ys;
  s.row_end = p.ye;
  return s;
}

const uint16_t *frame_memory() {
  ensure_configured();
  return panel.mem;
}

uint16_t pixel(unsigned x, unsigned y) {
  ensure_configured();
  return x < kPanelWidth && y < kPanelHeight ? panel.mem[y * kPanelWidth + x] : 0;
}

std::vector<uint8_t> shown_rgb888() {
  ensure_configured();
  std::vector<uint8_t> rgb(size_t(kPixels) * 3);
  for (unsigned y = 0; y < kPanelHeight; ++y)
    st7789_shown_row(panel, y, rgb.data() + size_t(y) * kPanelWidth * 3);
  return rgb;
}

}  // namespace bcm2835_emu

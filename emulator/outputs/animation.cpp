// The animated picture of the whole run (APNG): a frame at every completed memory write, as
// the per-write pictures are taken, each shown for the virtual time until the next, and at the
// stop the glass as it is then, when that differs from the last frame. Frames that show nothing
// new only lengthen the one before. The file grows frame by frame; the frame count and the last
// frame's time are filled in at the stop, which may run in a signal handler: it writes with
// lseek and write alone and compresses in the static arena (png.h). It is played once, so
// that viewers keep the last frame as the panel keeps it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/config.h"
#include "outputs/png.h"
#include "machine/machine.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

// This module's part of the machine.
constexpr Animation &g = machine.outputs.animation;

Orientation orientation() { return Orientation{cfg.png_turns, cfg.png_scale}; }

void animation_control(FdOut &out) {
  png_chunk_start(out, "acTL", 8);
  out.be32(g.frames);
  out.be32(1);   // played once
  png_chunk_end(out);
}

// A frame's control chunk, shown for `ms` milliseconds.
void frame_control(FdOut &out, uint32_t sequence, uint64_t ms) {
  const Orientation o = orientation();
  // The delay as a fraction of 16-bit terms: milliseconds, coarser for long ones.
  uint64_t num = ms, den = 1000;
  for (; num > 0xFFFF && den > 1; den /= 10) num /= 10;
  if (num > 0xFFFF) num = 0xFFFF;
  png_chunk_start(out, "fcTL", 26);
  out.be32(sequence);
  out.be32(oriented_width(o));
  out.be32(oriented_height(o));
  out.be32(0);
  out.be32(0);
  const uint8_t rest[6] = {uint8_t(num >> 8), uint8_t(num), uint8_t(den >> 8), uint8_t(den),
                           0,    // dispose: none
                           0};   // blend: source
  out.put(rest, sizeof rest);
  png_chunk_end(out);
}

bool same_as_last() {
  return g.frames > 0 && st7789_glass(panel) == g.last_glass &&
         std::memcmp(panel.mem, g.last_mem, sizeof g.last_mem) == 0;
}

void open_file() {
  g.opened = true;
  g.fd = kept_high(open(cfg.apng_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (g.fd < 0) {
    cannot_write("the animated picture to ", cfg.apng_path, "BCM2835_EMU_APNG");
    return;
  }
  FdOut out(g.fd, 0);
  png_signature(out);
  png_header(out, orientation());
  g.actl_at = out.position();
  animation_control(out);
  g.end = out.position();
  out.finish();
}

// The last frame lasts until now, to the nearest millisecond: frames 80 ms apart give 80, not
// 79 where the bus's picoseconds left one a microsecond short.
void time_last_frame() {
  FdOut out(g.fd, g.fctl_at);
  frame_control(out, g.fctl_sequence, (soc.now_us - g.last_us + 500) / 1000);
}

void add_frame() {
  if (cfg.apng_path[0] == '\0' || same_as_last()) return;
  if (!g.opened) open_file();
  if (g.fd < 0) return;
  if (g.frames > 0) time_last_frame();
  // Counted only once the frame is complete: a frame cut short by a signal is written over.
  uint32_t sequence = g.sequence;
  FdOut out(g.fd, g.end);
  const off_t fctl_at = out.position();
  frame_control(out, sequence++, 0);
  png_image_data(out, g.frames == 0 ? "IDAT" : "fdAT", g.frames == 0 ? nullptr : &sequence,
                 orientation());
  if (!out.finish()) return;
  g.fctl_at = fctl_at;
  g.fctl_sequence = g.sequence;
  g.sequence = sequence;
  g.end = out.position();
  ++g.frames;
  g.last_us = soc.now_us;
  g.last_glass = st7789_glass(panel);
  std::memcpy(g.last_mem, panel.mem, sizeof g.last_mem);
}

// The file as a whole picture: the frame count, the end. Frames that follow (a program that
// goes on after closing the library) are written over the end and finished at the next stop.
void finish_file() {
  if (!soc.ever_started) return;
  errno = 0;   // what a failed write below leaves is the reason said
  add_frame();
  if (g.fd < 0) return;
  time_last_frame();
  {
    FdOut out(g.fd, g.actl_at);
    animation_control(out);
  }
  FdOut out(g.fd, g.end);
  png_chunk_start(out, "IEND", 0);
  png_chunk_end(out);
  const off_t length = out.position();
  // Each stop finishes the file again; a failure is said at the first.
  if ((!out.finish() || ftruncate(g.fd, length) != 0) && !g.refused) {
    g.refused = true;
    cannot_write("the animated picture to ", cfg.apng_path, "BCM2835_EMU_APNG");
  }
}

void power_on() {
  apng_release();
  g.opened = false;
  g.refused = false;
  g.sequence = 0;
  g.frames = 0;
}

}  // namespace

void apng_release() {
  if (g.fd >= 0) close(g.fd);
  g.fd = -1;
}

uint32_t apng_wants() {
  return kind_bit(What::PowerOn) |
         (cfg.apng_path[0] != '\0' ? kind_bit(What::MemoryWrite) | kind_bit(What::Stop) : 0);
}

void apng_listen(const ModelEvent &e) {
  switch (e.what) {
    case What::PowerOn: power_on(); break;
    case What::MemoryWrite:
      if (e.n > 0 && e.b != kStillOpen) add_frame();
      break;
    case What::Stop:
      if (cfg.apng_path[0] != '\0') finish_file();
      break;
    default: break;
  }
}

}  // namespace bcm2835_emu::detail

// The live window's publisher: a copy of frame memory, kept up to date pixel run by pixel run
// as memory writes land, and how the glass lights it, kept as commands and the panel's pins
// change it. Relaxed stores of lock-free atomics, then a release of the generation: safe
// wherever the model runs, a signal handler included, and never waiting for the window. The
// window may read a copy that a write is still changing, and shows the rest one refresh
// later, as the real glass, scanning memory while it is written, does.
#include <atomic>

#include "machine/config.h"
#include "machine/machine.h"
#include "outputs/view.h"
#include "outputs/writers.h"

namespace bcm2835_emu {
namespace detail {

namespace {

static_assert(std::atomic<uint16_t>::is_always_lock_free &&
              std::atomic<uint32_t>::is_always_lock_free);

std::atomic<uint16_t> g_mirror[kPixels];
std::atomic<uint32_t> g_glass{0};
std::atomic<uint32_t> g_generation{0};

uint32_t glass_bits(const Glass &g) {
  return uint32_t(g.lit) | uint32_t(g.invert) << 1 | uint32_t(g.bgr) << 2;
}

void published() {
  g_generation.store(g_generation.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void publish_glass() {
  const uint32_t bits = glass_bits(st7789_glass(panel));
  if (bits == g_glass.load(std::memory_order_relaxed)) return;
  g_glass.store(bits, std::memory_order_relaxed);
  published();
}

void publish_rect(const Window &w) {
  for (unsigned y = w.row_start; y <= w.row_end; ++y)
    for (unsigned x = w.col_start; x <= w.col_end; ++x)
      g_mirror[y * kPanelWidth + x].store(panel.mem[y * kPanelWidth + x], std::memory_order_relaxed);
  published();
}

void publish_all() {
  publish_rect(Window{0, kPanelWidth - 1, 0, kPanelHeight - 1});
  g_glass.store(glass_bits(st7789_glass(panel)), std::memory_order_relaxed);
  published();
}

void configured() {
  if (!cfg.view) {
    if (window_running()) window_close(0);
    return;
  }
  publish_all();
  if (!window_running())
    window_open(ViewSettings{Orientation{cfg.view_turns, cfg.view_scale},
                             "bcm2835-emu: the panel, 240 x 320"});
  listeners_changed();
}

}  // namespace

uint32_t view_generation() { return g_generation.load(std::memory_order_acquire); }

void view_snapshot(uint16_t *mem, Glass *glass) {
  for (unsigned i = 0; i < kPixels; ++i) mem[i] = g_mirror[i].load(std::memory_order_relaxed);
  const uint32_t bits = g_glass.load(std::memory_order_relaxed);
  glass->lit = bits & 1;
  glass->invert = bits & 2;
  glass->bgr = bits & 4;
}

uint32_t view_wants() {
  uint32_t bits = kind_bit(What::PowerOn) | kind_bit(What::Exit);
  if (window_running())
    bits |= kind_bit(What::Pixels) | kind_bit(What::Command) | kind_bit(What::PanelPins);
  return bits;
}

void view_listen(const ModelEvent &e) {
  switch (e.what) {
    case What::PowerOn: configured(); break;
    case What::Pixels:
      if (e.a > 0 && window_running()) publish_rect(e.window);
      break;
    case What::Command:
    case What::PanelPins:
      if (window_running()) publish_glass();
      break;
    case What::Exit: window_close(cfg.view_hold_s); break;
    default: break;
  }
}

}  // namespace detail

Picture view_pixels(double timeout_s) {
  detail::ensure_configured();
  return detail::window_capture(detail::view_generation(), timeout_s);
}

}  // namespace bcm2835_emu

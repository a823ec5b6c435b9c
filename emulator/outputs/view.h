// The live window, in two halves. The publisher (view.cpp) listens to the model on the
// program's thread and keeps a copy of frame memory and of how the glass lights it in
// lock-free atomics, so that publishing is safe in a signal handler. The window (view_sdl.cpp,
// or view_absent.cpp in a build without SDL2) runs on a thread of its own, which blocks every
// signal and dies with the process, and reads only what is published.
#pragma once

#include <cstdint>

#include "bcm2835_emu.h"
#include "outputs/picture.h"
#include "machine/st7789.h"

namespace bcm2835_emu::detail {

// Publisher side, for the window.
uint32_t view_generation();   // changes whenever what is published does
void view_snapshot(uint16_t *mem, Glass *glass);   // frame memory (240 x 320) and glass

// The window.
struct ViewSettings {
  Orientation o;
  const char *title;
};
// Starts the window's thread; false when there can be no window (said on standard error).
bool window_open(const ViewSettings &s);
bool window_running();
// Ends the window (normal context only): after hold_s seconds, or sooner when the user closes it.
void window_close(unsigned hold_s);
// The window's pixels once it shows generation `generation` or later; empty after the timeout.
Picture window_capture(uint32_t generation, double timeout_s);

}  // namespace bcm2835_emu::detail

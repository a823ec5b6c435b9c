// Pictures of the glass as the user sees them: the configured module's glass alone (the frame
// memory it does not show left out), turned clockwise by quarter turns, so that a program drawn
// in landscape reads upright, and enlarged by a whole factor, each pixel a square. The saved
// PNGs and the live window are made the same way.
#pragma once

#include <cstdint>

#include "bcm2835_emu.h"
#include "machine/config.h"
#include "machine/st7789.h"

namespace bcm2835_emu::detail {

constexpr unsigned kMaxScale = 4;

struct Orientation {
  unsigned quarter_turns = 0;   // clockwise, 0 to 3, on top of the module's own rotation
  unsigned scale = 1;           // 1 to kMaxScale
};

// The turns from the glass upright to the picture: a module turned by its configured rotation
// is seen turned back, so that its canvas reads upright.
inline unsigned glass_turns(const Orientation &o) {
  return (o.quarter_turns + 4 - cfg.glass.quarter_turns) % 4;
}
inline unsigned oriented_width(const Orientation &o) {
  return (glass_turns(o) % 2 == 0 ? cfg.glass.width : cfg.glass.height) * o.scale;
}
inline unsigned oriented_height(const Orientation &o) {
  return (glass_turns(o) % 2 == 0 ? cfg.glass.height : cfg.glass.width) * o.scale;
}

// Row y of the picture, 3 bytes a pixel, of frame memory `mem` (240 x 320) lit by `glass`.
void oriented_row(const uint16_t *mem, const Glass &glass, const Orientation &o, unsigned y,
                  uint8_t *rgb);

}  // namespace bcm2835_emu::detail

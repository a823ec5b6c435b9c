#include "outputs/picture.h"

#include <cstring>

namespace bcm2835_emu::detail {

void oriented_row(const uint16_t *mem, const Glass &glass, const Orientation &o, unsigned y,
                  uint8_t *rgb) {
  constexpr unsigned W = kPanelWidth, H = kPanelHeight;
  const unsigned v = y / o.scale;   // the row in the turned picture before enlarging
  const unsigned width = oriented_width(o) / o.scale;
  // Row v of the turned picture, in memory: column v read upwards (a quarter turn clockwise),
  // row H-1-v read leftwards (a half turn), column W-1-v read downwards (three quarters).
  ptrdiff_t start, step;
  switch (o.quarter_turns) {
    case 1: start = ptrdiff_t((H - 1) * W + v), step = -ptrdiff_t(W); break;
    case 2: start = ptrdiff_t((H - 1 - v) * W + (W - 1)), step = -1; break;
    case 3: start = ptrdiff_t(W - 1 - v), step = ptrdiff_t(W); break;
    default: start = ptrdiff_t(v * W), step = 1; break;
  }
  uint8_t *out = rgb;
  for (unsigned u = 0; u < width; ++u) {
    glass_pixel(mem[start + ptrdiff_t(u) * step], glass, out);
    for (unsigned k = 1; k < o.scale; ++k) std::memcpy(out + 3 * k, out, 3);
    out += 3 * o.scale;
  }
}

}  // namespace bcm2835_emu::detail

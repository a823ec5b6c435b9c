#include "outputs/picture.h"

#include <cstring>

namespace bcm2835_emu::detail {

void oriented_row(const uint16_t *mem, const Glass &glass, const Orientation &o, unsigned y,
                  uint8_t *rgb) {
  constexpr unsigned W = kPanelWidth;
  const PanelGlass &g = cfg.glass;
  const unsigned v = y / o.scale;   // the row in the turned picture before enlarging
  const unsigned width = oriented_width(o) / o.scale;
  // Row v of the turned glass, in memory: column v read upwards (a quarter turn clockwise),
  // row GH-1-v read leftwards (a half turn), column GW-1-v read downwards (three quarters).
  const ptrdiff_t first = ptrdiff_t(g.y * W + g.x), last_row = ptrdiff_t((g.height - 1) * W);
  ptrdiff_t start, step;
  switch (glass_turns(o)) {
    case 1: start = first + last_row + ptrdiff_t(v), step = -ptrdiff_t(W); break;
    case 2: start = first + ptrdiff_t((g.height - 1 - v) * W + (g.width - 1)), step = -1; break;
    case 3: start = first + ptrdiff_t(g.width - 1 - v), step = ptrdiff_t(W); break;
    default: start = first + ptrdiff_t(v * W), step = 1; break;
  }
  uint8_t *out = rgb;
  for (unsigned u = 0; u < width; ++u) {
    glass_pixel(mem[start + ptrdiff_t(u) * step], glass, out);
    for (unsigned k = 1; k < o.scale; ++k) std::memcpy(out + 3 * k, out, 3);
    out += 3 * o.scale;
  }
}

}  // namespace bcm2835_emu::detail

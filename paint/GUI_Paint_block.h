// The paint library's one fast path, the reach, as a module of its own that knows nothing of
// the canvas: a reach is the logical rectangle in which the canvas's pixel write stores without
// a word, and where in the buffer each of its pixels lies (an affine map). The canvas
// (GUI_Paint.cpp) computes it; drawing code asks once per call and stores the pixels inside the
// reach straight into the buffer, and leaves every other pixel to the canvas's pixel write,
// which refuses it with its line. So the buffer and the printed lines come out exactly as
// pixel by pixel, whatever a caller did to the record.
//
// Single pixels (shapes, text) go through the reach in their own order. Blocks (the fills, the
// raw-picture blit, the BMP readers) go through Paint_WriteBlock, which writes the part in
// reach in the order the buffer lies (runs of one colour as whole runs) and then hands the
// rest to the pixel write it is given, in the block's order. That change of order cannot show:
// no two pixels of a block land on the same bytes (the reach is empty for a record whose
// buffer rows overlap), and a refused pixel writes nothing.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Where the canvas's pixel write stores without a refusal: logical pixel (x, y) with
// x < columns and y < rows lies at byte origin + x * step_x + y * step_y of the buffer `image`;
// it refuses every other pixel. Empty (0 x 0, and then nothing is promised) for a rotation
// that is none of the four, and for a record whose buffer rows overlap (WidthByte below
// 2 x MemWidth), where the order of the writes would decide what a byte ends as.
struct PaintReach {
  uint8_t *image = nullptr;
  uint16_t columns = 0;
  uint16_t rows = 0;
  std::ptrdiff_t origin = 0;
  std::ptrdiff_t step_x = 0;  // +-2 or +-WidthByte
  std::ptrdiff_t step_y = 0;  // the other one
  std::ptrdiff_t row_bytes = 0;
  bool x_along_rows = false;  // logical x runs along buffer rows (rotation 0 or 180)
};
// The buffer byte of logical pixel (x, y) of a reach, which must lie in it.
inline uint8_t *Paint_ReachAt(const PaintReach &reach, uint32_t x, uint32_t y) {
  return reach.image + (reach.origin + static_cast<std::ptrdiff_t>(x) * reach.step_x +
                        static_cast<std::ptrdiff_t>(y) * reach.step_y);
}

// Whether the w x h pixels from logical (x, y) on, without wrapping round, all lie in a reach.
inline bool Paint_InReach(const PaintReach &reach, uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  return x + w <= reach.columns && y + h <= reach.rows;
}

// The colours of a block: all one colour, or pixels in memory, pixel (i, j) of the block
// (column i of row j) at origin + i * step_i + j * step_j, in one of two formats.
struct PaintSolid {
  uint16_t colour;
};

enum class PaintFormat {
  Rgb565LowFirst,  // two bytes, the low byte of the RGB565 colour first (raw pictures)
  Bgr888,          // blue, green, red (24-bit BMP rows); the byte after each pixel must be
                   // readable, so a buffer of them has one byte to spare at its end
};

struct PaintPixels {
  const uint8_t *origin;
  std::ptrdiff_t step_i;
  std::ptrdiff_t step_j;
  PaintFormat format;
};

// The colour of one pixel of a format.
// Pixels are loaded as little-endian words, which the compiler turns into vector code where
// byte loads would stay one pixel at a time.
template <PaintFormat format>
inline uint16_t Paint_Decode(const uint8_t *p) {
  if constexpr (format == PaintFormat::Rgb565LowFirst) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? v : __builtin_bswap16(v);
  } else {
    // The three bytes and the one after them; RGB565 by dropping the low bits.
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return static_cast<uint16_t>((v >> 8 & 0xF800) | (v >> 5 & 0x07E0) | (v >> 3 & 0x001F));
  }
}

// A pixel in the buffer's byte order: the high byte of its colour first. Stored as one word,
// which the compiler can widen to vector stores.
inline void Paint_Store(uint8_t *at, uint16_t colour) {
  const uint16_t bytes = std::endian::native == std::endian::little ? __builtin_bswap16(colour) : colour;
  std::memcpy(at, &bytes, sizeof bytes);
}

// n pixels of a format, one every `step` bytes from src on, to n pixels from dst on, high
// byte first: one run along a buffer row. src and dst never overlap.
void Paint_PutRun(PaintFormat format, const uint8_t *src, std::ptrdiff_t step, uint8_t *dst, size_t n);

// n pixels of one colour from p on, high byte first.
void Paint_FillRun(uint8_t *p, size_t n, uint16_t colour);

namespace paint_block {

// Positions first .. first + count - 1 of one side of a block, at canvas coordinates from `at`
// on.
struct Piece {
  uint32_t first;
  uint32_t count;
  uint16_t at;
};

// The positions of a block side of n pixels from canvas coordinate start that lie below limit.
// Canvas coordinates wrap in 16 bits, so there are at most two pieces: before the wrap and
// after it.
struct Pieces {
  Piece piece[2];
  int count = 0;
  uint32_t positions = 0;
  void add(Piece p) {
    if (p.count == 0) return;
    piece[count++] = p;
    positions += p.count;
  }
};

inline Pieces below(uint16_t start, uint32_t n, uint16_t limit) {
  Pieces out;
  const uint32_t before_wrap = std::min<uint32_t>(n, 65536u - start);
  if (start < limit) out.add({0, std::min<uint32_t>(before_wrap, limit - start), start});
  if (n > before_wrap) out.add({before_wrap, std::min<uint32_t>(n - before_wrap, limit), 0});
  return out;
}

inline uint16_t colour_of(const PaintSolid &solid, uint32_t, uint32_t) { return solid.colour; }

// Counts as signed byte distances, so that a negative step stays negative on a 32-bit system.
inline std::ptrdiff_t signed_count(uint32_t n) { return static_cast<std::ptrdiff_t>(n); }

inline uint16_t colour_of(const PaintPixels &pixels, uint32_t i, uint32_t j) {
  const uint8_t *p = pixels.origin + signed_count(i) * pixels.step_i + signed_count(j) * pixels.step_j;
  return pixels.format == PaintFormat::Bgr888 ? Paint_Decode<PaintFormat::Bgr888>(p)
                                              : Paint_Decode<PaintFormat::Rgb565LowFirst>(p);
}

// Pixels of a buffer row taken in one go from a picture: a band across all buffer rows of the
// part at a time, so that a picture whose rows run down the buffer's columns is still read
// from a handful of its rows at once, while what it writes goes along buffer rows.
constexpr uint32_t kBand = 64;

// The part of the block at columns px and rows py, all of it in reach. It is a rectangle of
// the buffer too, `run` pixels wide and `lines` rows high from the byte `first`.
template <typename Colours>
void write_part(const PaintReach &r, const Piece &px, const Piece &py, const Colours &colours) {
  const bool along_x = r.x_along_rows;
  const uint32_t run = along_x ? px.count : py.count;
  const uint32_t lines = along_x ? py.count : px.count;
  // The part's first buffer byte is its corner where each logical axis is at its end that
  // lies lower in the buffer.
  const bool x_back = r.step_x < 0;
  const bool y_back = r.step_y < 0;
  const uint32_t x = px.at + (x_back ? px.count - 1 : 0);
  const uint32_t y = py.at + (y_back ? py.count - 1 : 0);
  uint8_t *first = Paint_ReachAt(r, x, y);
  if constexpr (std::is_same_v<Colours, PaintSolid>) {
    // One run when the part takes whole rows, which then follow one another; else its first
    // buffer row filled and copied to the others.
    if (2 * signed_count(run) == r.row_bytes) {
      Paint_FillRun(first, size_t{run} * lines, colours.colour);
      return;
    }
    Paint_FillRun(first, run, colours.colour);
    for (uint32_t k = 1; k < lines; ++k) std::memcpy(first + signed_count(k) * r.row_bytes, first, 2 * size_t{run});
  } else {
    // The picture's byte steps for one pixel along a buffer row and for one buffer row down.
    const uint32_t i = px.first + (x_back ? px.count - 1 : 0);
    const uint32_t j = py.first + (y_back ? py.count - 1 : 0);
    const std::ptrdiff_t di = x_back ? -colours.step_i : colours.step_i;
    const std::ptrdiff_t dj = y_back ? -colours.step_j : colours.step_j;
    const std::ptrdiff_t along = along_x ? di : dj;
    const std::ptrdiff_t down = along_x ? dj : di;
    const uint8_t *from = colours.origin + signed_count(i) * colours.step_i + signed_count(j) * colours.step_j;
    for (uint32_t b = 0; b < run; b += kBand) {
      const uint32_t n = std::min(kBand, run - b);
      for (uint32_t k = 0; k < lines; ++k)
        Paint_PutRun(colours.format, from + signed_count(b) * along + signed_count(k) * down, along,
                     first + signed_count(k) * r.row_bytes + 2 * signed_count(b), n);
    }
  }
}

}  // namespace paint_block

// Block pixel (i, j) goes to canvas point (x0 + i, y0 + j), both sums wrapping in 16 bits like
// every coordinate; columns and rows are at most 65536. Pixels outside the reach go to
// set_pixel(x, y, colour), the canvas's pixel write.
template <typename Colours, typename SetPixel>
void Paint_WriteBlock(const PaintReach &reach, uint16_t x0, uint16_t y0, uint32_t columns, uint32_t rows,
                      const Colours &colours, SetPixel &&set_pixel) {
  const paint_block::Pieces xs = paint_block::below(x0, columns, reach.columns);
  const paint_block::Pieces ys = paint_block::below(y0, rows, reach.rows);
  for (int j = 0; j < ys.count; ++j)
    for (int i = 0; i < xs.count; ++i) paint_block::write_part(reach, xs.piece[i], ys.piece[j], colours);
  if (xs.positions == columns && ys.positions == rows) return;
  for (uint32_t j = 0; j < rows; ++j) {
    const auto y = static_cast<uint16_t>(y0 + j);
    for (uint32_t i = 0; i < columns; ++i) {
      const auto x = static_cast<uint16_t>(x0 + i);
      if (y >= reach.rows || x >= reach.columns) set_pixel(x, y, paint_block::colour_of(colours, i, j));
    }
  }
}

// The paint library: the canvas over the caller's frame buffer, and the drawing operations
// that reduce everything to Paint_SetPixel. They reach the same result faster through the
// canvas's reach (GUI_Paint_block.h): pixels Paint_SetPixel would write without a word are
// stored straight into the buffer.
#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

PaintImage Paint;

namespace {
bool quiet = false;
}  // namespace

void Paint_SetQuiet(uint8_t on) { quiet = on != 0; }

bool Paint_IsQuiet() { return quiet; }

void Paint_Say(const char *format, ...) {
  if (quiet) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

namespace {

// Logical size of a buffer under a rotation: only 0 and 180 keep the buffer's orientation.
// ODDITY: every other value, valid or not, swaps the two sides, so a canvas created with
// rotation 45 has its sides swapped (and draws nothing). Pinned by
// NewImageRotation.SwapsTheSidesForEveryRotationBut0And180.
void fit_logical_size(PaintImage &canvas) {
  if (canvas.Rotate == ROTATE_0 || canvas.Rotate == ROTATE_180) {
    canvas.Width = canvas.MemWidth;
    canvas.Height = canvas.MemHeight;
  } else {
    canvas.Width = canvas.MemHeight;
    canvas.Height = canvas.MemWidth;
  }
}

[[gnu::cold, gnu::noinline]] void report_outside_canvas() {
  Paint_Say("Debug : Exceeding display boundaries\r\n");
}

[[gnu::cold, gnu::noinline]] void report_outside_buffer(uint16_t bx, uint16_t by) {
  Paint_Say("Debug : Exceeding display boundaries x %d , y %d\r\n", bx, by);
}

// How a record maps logical (x, y) to buffer (bx, by), in three bits: whether the two swap,
// and which buffer axes count backwards from their far end. A rotation is a swap and up to
// two reversals, a mirror mode one or two more reversals (its bits are the reversal bits), and
// reversing an axis twice in 16-bit arithmetic gives the coordinate back exactly, so every
// pair of the two comes down to these bits.
using Axes = uint8_t;
constexpr Axes kReverseX = MIRROR_HORIZONTAL;  // bx = MemWidth - 1 - (x or y)
constexpr Axes kReverseY = MIRROR_VERTICAL;    // by = MemHeight - 1 - (y or x)
constexpr Axes kSwap = 4;                      // bx from y, by from x
constexpr Axes kNoRotation = 8;                // a rotation that is none of the four: draws nothing

// The rotation mapping, the only statement of it, in the order of bits 1 and 2 of the
// degrees, which tell the four apart.
struct Turn {
  uint16_t degrees;
  Axes axes;
};
constexpr Turn kTurns[4] = {
    {ROTATE_0, 0},                        // (x, y)
    {ROTATE_90, kSwap | kReverseX},       // (MemWidth - 1 - y, x)
    {ROTATE_180, kReverseX | kReverseY},  // (MemWidth - 1 - x, MemHeight - 1 - y)
    {ROTATE_270, kSwap | kReverseY},      // (y, MemHeight - 1 - x)
};

// The entry of a rotation, or nullptr for a value that is none of the four.
const Turn *turn_of(uint16_t degrees) {
  const Turn &turn = kTurns[degrees >> 1 & 3];
  return turn.degrees == degrees ? &turn : nullptr;
}

Axes axes_of(const PaintImage &canvas) {
  const Turn *turn = turn_of(canvas.Rotate);
  if (turn == nullptr) return kNoRotation;
  // ODDITY: the mirror works along the buffer's axes, after the rotation, so with rotation 90
  // or 270 MIRROR_HORIZONTAL flips the logical y direction. Pinned by
  // PixelMapping.WritesTwoBytesHighFirstAtTheMappedPixel. A mode above 3, which only a direct
  // change of the record can store, acts by its low two bits like the others.
  return static_cast<Axes>(turn->axes ^ (canvas.Mirror & (kReverseX | kReverseY)));
}

struct BufferPixel {
  uint16_t bx;
  uint16_t by;
};

// In 16-bit arithmetic, as the buffer test reports it: a logical coordinate beyond the buffer
// wraps to a large value.
BufferPixel to_buffer(const PaintImage &canvas, Axes axes, uint16_t x, uint16_t y) {
  uint16_t bx = axes & kSwap ? y : x;
  uint16_t by = axes & kSwap ? x : y;
  if (axes & kReverseX) bx = static_cast<uint16_t>(canvas.MemWidth - 1 - bx);
  if (axes & kReverseY) by = static_cast<uint16_t>(canvas.MemHeight - 1 - by);
  return {bx, by};
}

std::ptrdiff_t byte_offset(const PaintImage &canvas, BufferPixel p) {
  return 2 * std::ptrdiff_t{p.bx} + std::ptrdiff_t{p.by} * canvas.WidthByte;
}

}  // namespace

// ---- Canvas ----

void Paint_NewImage(uint8_t *image, uint16_t Width, uint16_t Height, uint16_t Rotate, uint16_t Color) {
  Paint.Image = image;
  Paint.MemWidth = Width;
  Paint.MemHeight = Height;
  Paint.Color = Color;
  Paint.WidthByte = static_cast<uint16_t>(2 * Width);
  Paint.HeightByte = Height;
  Paint_Say("WidthByte = %d, HeightByte = %d\r\n", Paint.WidthByte, Paint.HeightByte);
  Paint.Rotate = Rotate;
  Paint.Mirror = MIRROR_NONE;
  fit_logical_size(Paint);
}

void Paint_SetRotate(uint16_t Rotate) {
  if (turn_of(Rotate) != nullptr) {
    Paint_Say("Debug : Set image Rotate %d\r\n", Rotate);
    Paint.Rotate = Rotate;
  } else {
    Paint_Say("Debug : rotate = 0, 90, 180, 270\r\n");
  }
  // ODDITY: a refused rotation still puts the sizes right from the kept one. Pinned by
  // SetRotate.RefusalRecomputesTheSizesFromTheKeptRotation.
  fit_logical_size(Paint);
}

void Paint_SetMirroring(uint8_t mirror) {
  if (mirror <= MIRROR_ORIGIN) {
    Paint_Say("Debug : mirror image x:%s, y:%s\r\n", (mirror & MIRROR_HORIZONTAL) ? "mirror" : "none",
                (mirror & MIRROR_VERTICAL) ? "mirror" : "none");
    Paint.Mirror = mirror;
  } else {
    // ODDITY: nine spaces inside the refusal, as the line has always been printed. Pinned by
    // SetMirroring.SetsModes0To3AndRefusesTheRest.
    Paint_Say("Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,         "
                "MIRROR_VERTICAL or MIRROR_ORIGIN\r\n");
  }
}

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color) {
  if (Xpoint >= Paint.Width || Ypoint >= Paint.Height) {
    report_outside_canvas();
    return;
  }
  // ODDITY: a canvas without a valid rotation refuses silently, after the logical test has
  // had its say. Pinned by PixelRefused.InvalidRotationDrawsNothingAndSaysNothing.
  const Axes axes = axes_of(Paint);
  if (axes == kNoRotation) return;
  const BufferPixel p = to_buffer(Paint, axes, Xpoint, Ypoint);
  // Only a record whose logical and buffer sizes disagree gets here with a pixel outside.
  if (p.bx >= Paint.MemWidth || p.by >= Paint.MemHeight) {
    report_outside_buffer(p.bx, p.by);
    return;
  }
  Paint_Store(Paint.Image + byte_offset(Paint, p), Color);
}

PaintReach Paint_GetReach() {
  const Axes axes = axes_of(Paint);
  if (axes == kNoRotation || Paint.WidthByte < 2u * Paint.MemWidth) return {};
  // Along the logical x axis the buffer holds `across` pixels, along y `down`; the logical
  // test and the buffer test together let through exactly the pixels below both bounds.
  const uint16_t across = axes & kSwap ? Paint.MemHeight : Paint.MemWidth;
  const uint16_t down = axes & kSwap ? Paint.MemWidth : Paint.MemHeight;
  PaintReach reach;
  reach.image = Paint.Image;
  reach.columns = std::min(Paint.Width, across);
  reach.rows = std::min(Paint.Height, down);
  if (reach.columns == 0 || reach.rows == 0) return {};
  const std::ptrdiff_t row = Paint.WidthByte;
  const std::ptrdiff_t along_bx = axes & kReverseX ? -2 : 2;
  const std::ptrdiff_t along_by = axes & kReverseY ? -row : row;
  reach.origin = byte_offset(Paint, to_buffer(Paint, axes, 0, 0));
  reach.step_x = axes & kSwap ? along_by : along_bx;
  reach.step_y = axes & kSwap ? along_bx : along_by;
  reach.row_bytes = row;
  reach.x_along_rows = (axes & kSwap) == 0;
  return reach;
}

void Paint_Clear(uint16_t Color) { Paint_DrawBlock(0, 0, Paint.Width, Paint.Height, PaintSolid{Color}); }

void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color) {
  // Both ends exclusive; no range test of its own, the canvas refuses what lies outside.
  const uint32_t columns = Xend > Xstart ? Xend - Xstart : 0;
  const uint32_t rows = Yend > Ystart ? Yend - Ystart : 0;
  Paint_DrawBlock(Xstart, Ystart, columns, rows, PaintSolid{Color});
}

void Paint_WindowToPanel(uint16_t *Xstart, uint16_t *Ystart, uint16_t *Xend, uint16_t *Yend) {
  const Axes axes = axes_of(Paint);
  // The logical rectangle as far as the canvas reaches; its corners then go to the buffer.
  const uint16_t x0 = *Xstart, y0 = *Ystart;
  const uint16_t x1 = std::min(*Xend, Paint.Width), y1 = std::min(*Yend, Paint.Height);
  if (axes == kNoRotation || x0 >= x1 || y0 >= y1) {
    *Xend = *Xstart;
    *Yend = *Ystart;
    return;
  }
  const BufferPixel a = to_buffer(Paint, axes, x0, y0);
  const BufferPixel b = to_buffer(Paint, axes, uint16_t(x1 - 1), uint16_t(y1 - 1));
  *Xstart = std::min(a.bx, b.bx);
  *Ystart = std::min(a.by, b.by);
  *Xend = std::min<uint16_t>(uint16_t(std::max(a.bx, b.bx) + 1), Paint.MemWidth);
  *Yend = std::min<uint16_t>(uint16_t(std::max(a.by, b.by) + 1), Paint.MemHeight);
  if (*Xstart >= *Xend || *Ystart >= *Yend) {
    *Xend = *Xstart;
    *Yend = *Ystart;
  }
}

// ---- Shapes ----
//
// Every figure is reduced to points and every point to pixels, so rotation, mirroring and
// clipping all come from the canvas. A point is anchored one pixel up and to the left of its
// coordinate; pixel coordinates wrap in 16 bits, so whatever lies left of or above the canvas
// becomes a large coordinate that the pixel write refuses. Each figure takes the canvas's reach
// once and writes its pixels through it.

namespace {

// One pixel through a reach: stored straight into the buffer inside it, else handed to
// Paint_SetPixel, which refuses it (or, with an empty reach, does whatever it does).
inline void put_pixel(const PaintReach &reach, uint16_t x, uint16_t y, uint16_t colour) {
  if (x < reach.columns && y < reach.rows) {
    Paint_Store(Paint_ReachAt(reach, x, y), colour);
  } else {
    Paint_SetPixel(x, y, colour);
  }
}

// Paint_DrawPoint through a reach taken before. Inlined, so that the filled circle's points of
// size 1 cost no loops.
[[gnu::always_inline]] inline void draw_point(const PaintReach &reach, uint16_t Xpoint, uint16_t Ypoint,
                                              uint16_t Color, uint32_t Dot_Pixel, uint32_t Dot_Style) {
  if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
    Paint_Say("Debug : Paint_DrawPoint Input exceeds the normal display range\r\n");
    return;
  }
  // ODDITY: the square lies one pixel up and to the left of the point (a point of size 1 is
  // the pixel (x - 1, y - 1)), where text and pictures write at their coordinate. Pinned by
  // Points/Shape.SetsExactlyThesePixels/centered_1 and .../corner_3.
  // Size 0 is no size: draw nothing. The counters are 64 bits wide so that no size, however
  // large, can make a bound overflow and a loop run forever.
  const uint64_t size = Dot_Pixel;
  const uint64_t side = Dot_Style == POINT_CENTERED ? (size == 0 ? 0 : 2 * size - 1) : size;
  const uint64_t back = Dot_Style == POINT_CENTERED ? size : 1;
  // Column by column, as the pixel writes go; a square all in reach straight along the buffer.
  if (Xpoint >= back && Ypoint >= back && Paint_InReach(reach, Xpoint - back, Ypoint - back, side, side)) {
    // The steps in locals: the stores may alias the record as far as the compiler can tell.
    const std::ptrdiff_t across = reach.step_x;
    const std::ptrdiff_t down = reach.step_y;
    uint8_t *column = Paint_ReachAt(reach, static_cast<uint32_t>(Xpoint - back), static_cast<uint32_t>(Ypoint - back));
    for (uint64_t i = 0; i < side; i++, column += across) {
      uint8_t *p = column;
      for (uint64_t j = 0; j < side; j++, p += down) Paint_Store(p, Color);
    }
    return;
  }
  for (uint64_t i = 0; i < side; i++) {
    const auto x = static_cast<uint16_t>(Xpoint + i - back);
    for (uint64_t j = 0; j < side; j++) {
      put_pixel(reach, x, static_cast<uint16_t>(Ypoint + j - back), Color);
    }
  }
}

}  // namespace

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, uint32_t Dot_Pixel, uint32_t Dot_Style) {
  draw_point(Paint_GetReach(), Xpoint, Ypoint, Color, Dot_Pixel, Dot_Style);
}

void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    uint32_t Line_Style, uint32_t Dot_Pixel) {
  if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width || Yend > Paint.Height) {
    Paint_Say("Debug : Paint_DrawLine Input exceeds the normal display range\r\n");
    return;
  }
  const int32_t dx = Xend >= Xstart ? Xend - Xstart : Xstart - Xend;
  const int32_t dy = -(Yend >= Ystart ? Yend - Ystart : Ystart - Yend);
  const int32_t sx = Xstart < Xend ? 1 : -1;
  const int32_t sy = Ystart < Yend ? 1 : -1;
  int32_t e = dx + dy;
  int32_t x = Xstart;
  int32_t y = Ystart;
  uint8_t dots = 0;
  const PaintReach reach = Paint_GetReach();
  for (;;) {
    dots++;
    uint16_t ink = Color;
    if (Line_Style == LINE_DOTTED && dots % 3 == 0) {
      // ODDITY: a dotted line's gaps are painted white, not skipped. Pinned by
      // Lines/Shape.SetsExactlyThesePixels/dotted.
      ink = WHITE;
      dots = 0;
    }
    // x and y never leave the box between the two ends, which passed the test above.
    draw_point(reach, static_cast<uint16_t>(x), static_cast<uint16_t>(y), ink, Dot_Pixel, POINT_CENTERED);
    if (2 * e >= dy) {
      if (x == Xend) {
        break;
      }
      e += dy;
      x += sx;
    }
    // ODDITY: decided on the error as the x step left it, not on the doubled value of before
    // the x step, so lines flatter than 45 degrees take their y steps late and may stop short
    // of their end point. Pinned by Lines/Shape.SetsExactlyThesePixels/flat_stops_short.
    if (2 * e <= dx) {
      if (y == Yend) {
        break;
      }
      e += dx;
      y += sy;
    }
  }
}

void Paint_DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                         uint32_t Filled, uint32_t Dot_Pixel) {
  if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width || Yend > Paint.Height) {
    Paint_Say("Debug : Input exceeds the normal display range\r\n");
    return;
  }
  if (Filled != FILL_EMPTY) {
    // ODDITY: every fill mode but 0 fills, and the row Yend itself is left out, where the
    // outline draws it. Pinned by Rectangles/Shape.SetsExactlyThesePixels/filled and
    // .../fill_mode_5_fills.
    for (uint16_t y = Ystart; y < Yend; y++) {
      Paint_DrawLine(Xstart, y, Xend, y, Color, LINE_SOLID, Dot_Pixel);
    }
    return;
  }
  Paint_DrawLine(Xstart, Ystart, Xend, Ystart, Color, LINE_SOLID, Dot_Pixel);
  Paint_DrawLine(Xstart, Ystart, Xstart, Yend, Color, LINE_SOLID, Dot_Pixel);
  Paint_DrawLine(Xend, Yend, Xend, Ystart, Color, LINE_SOLID, Dot_Pixel);
  Paint_DrawLine(Xend, Yend, Xstart, Yend, Color, LINE_SOLID, Dot_Pixel);
}

void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color, uint32_t Draw_Fill,
                      uint32_t Dot_Pixel) {
  // ODDITY: the y centre must lie below Height, where every other start point may equal it.
  // Pinned by Circles/Shape.SetsExactlyThesePixels/y_centre_at_height.
  if (X_Center > Paint.Width || Y_Center >= Paint.Height) {
    Paint_Say("Debug : Paint_DrawCircle Input exceeds the normal display range\r\n");
    return;
  }
  // The decision value wraps in 16 bits. The step variables take the radius as a signed 16-bit
  // value (a radius above 32767 draws nothing); they are held in 32 bits only so that x + 1
  // can never wrap back below y, which keeps every loop finite. Coordinates wrap in 16 bits.
  int32_t x = 0;
  int32_t y = static_cast<int16_t>(Radius);
  auto e = static_cast<int16_t>(3 - 2 * y);
  const auto at = [](uint16_t centre, int32_t offset) { return static_cast<uint16_t>(centre + offset); };
  // The eight points of a step, in the order they are drawn.
  const auto octants = [](int32_t a, int32_t b) {
    return std::array<std::pair<int32_t, int32_t>, 8>{
        {{a, b}, {-a, b}, {-b, a}, {-b, -a}, {-a, -b}, {a, -b}, {b, -a}, {b, a}}};
  };
  const PaintReach reach = Paint_GetReach();
  while (x <= y) {
    // ODDITY: only fill mode 1 fills (with points of size 1, whatever the width); every other
    // mode outlines. Pinned by Circles/Shape.SetsExactlyThesePixels/radius_2_mode_2_is_outline
    // and .../filled_ignores_the_width.
    if (Draw_Fill == FILL_FULL) {
      for (int32_t s = x; s <= y; s++) {
        for (const auto &[px, py] : octants(x, s))
          draw_point(reach, at(X_Center, px), at(Y_Center, py), Color, 1, POINT_CENTERED);
      }
    } else {
      for (const auto &[px, py] : octants(x, y))
        draw_point(reach, at(X_Center, px), at(Y_Center, py), Color, Dot_Pixel, POINT_CENTERED);
    }
    if (e < 0) {
      e = static_cast<int16_t>(e + 4 * x + 6);
    } else {
      e = static_cast<int16_t>(e + 4 * (x - y) + 10);
      y--;
    }
    x++;
  }
}

// ---- Raw pictures ----

void Paint_DrawImage(const uint8_t *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image, uint16_t H_Image) {
  // ODDITY: the blit cuts at canvas column 240 and row 320, the panel's native size, whatever
  // the canvas's rotation (sums at full width, so nothing wraps round), and leaves the rest of
  // the clipping to the pixel write. Pinned by
  // DrawImageRotated.CutsAtColumn240AndRow320WhateverTheRotation.
  constexpr uint32_t kPanelWidth = 240;
  constexpr uint32_t kPanelHeight = 320;
  const uint32_t columns = xStart < kPanelWidth ? std::min<uint32_t>(W_Image, kPanelWidth - xStart) : 0;
  const uint32_t rows = yStart < kPanelHeight ? std::min<uint32_t>(H_Image, kPanelHeight - yStart) : 0;
  // A picture that lies in the frame buffer itself is read as it is being drawn over, so only
  // the pixel-by-pixel order gives what it gives.
  const auto first = reinterpret_cast<uintptr_t>(image);
  const auto buffer = reinterpret_cast<uintptr_t>(Paint.Image);
  if (first < buffer + size_t{Paint.WidthByte} * Paint.MemHeight && buffer < first + 2 * size_t{W_Image} * H_Image) {
    for (uint32_t j = 0; j < rows; j++)
      for (uint32_t i = 0; i < columns; i++)
        Paint_SetPixel(static_cast<uint16_t>(xStart + i), static_cast<uint16_t>(yStart + j),
                       Paint_Decode<PaintFormat::Rgb565LowFirst>(image + 2 * (size_t{j} * W_Image + i)));
    return;
  }
  Paint_DrawBlock(xStart, yStart, columns, rows,
                  PaintPixels{image, 2, 2 * std::ptrdiff_t{W_Image}, PaintFormat::Rgb565LowFirst});
}

// ---- Text ----
//
// Glyphs are rows of whole bytes, leftmost pixel in the most significant bit. Text bytes are
// read as unsigned, so a string draws the same whether plain char is signed or not.

namespace {

// Drawn for a byte that has no glyph in the ASCII tables (control codes, 0x7F, 0x80 and up),
// so a stray byte shows up instead of vanishing, and no glyph is read from outside a table.
constexpr uint8_t kReplacementChar = '?';

constexpr uint32_t glyph_row_bytes(uint16_t width) { return width / 8u + (width % 8u != 0 ? 1u : 0u); }

// One glyph cell at (x, y). Positions wrap in 16 bits like every coordinate, and the pixel
// write refuses those off the canvas.
// ODDITY: the background WHITE is transparent: only ink is written, so text can never stand on
// an opaque white cell. Pinned by DrawChar.OpaqueWritesTheWholeCellTransparentOnlyTheInk.
void draw_glyph(uint16_t x, uint16_t y, const uint8_t *glyph, uint16_t width, uint16_t height,
                uint16_t background, uint16_t foreground) {
  const PaintReach reach = Paint_GetReach();
  const uint32_t row_bytes = glyph_row_bytes(width);
  const bool in_reach = Paint_InReach(reach, x, y, width, height);
  const std::ptrdiff_t across = reach.step_x;  // in a local, clear of the stores
  for (uint32_t r = 0; r < height; r++) {
    const uint8_t *row = glyph + r * row_bytes;
    const auto py = static_cast<uint16_t>(y + r);
    // A cell all in reach is written straight along the buffer, pixel after pixel.
    uint8_t *at = in_reach ? Paint_ReachAt(reach, x, py) : nullptr;
    for (uint32_t c = 0; c < width; c++) {
      const auto px = static_cast<uint16_t>(x + c);
      const bool ink = (row[c / 8] & (0x80u >> (c % 8))) != 0;
      if (ink || background != FONT_BACKGROUND) {
        const uint16_t colour = ink ? foreground : background;
        if (at != nullptr) {
          Paint_Store(at + static_cast<std::ptrdiff_t>(c) * across, colour);
        } else {
          put_pixel(reach, px, py, colour);
        }
      }
    }
  }
}

// First entry with both code bytes (wide) or the first code byte (single byte) equal.
// ODDITY: a single byte is matched on the first code byte alone. Pinned by
// DrawStringCN.FirstMatchingEntryWins.
const CnGlyph *find_cn_glyph(const CnFont *font, uint8_t lead, uint8_t trail, bool wide) {
  for (uint32_t i = 0; i < font->Count; i++) {
    const CnGlyph &entry = font->Table[i];
    if (entry.Code[0] == lead && (!wide || entry.Code[1] == trail)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

void Paint_DrawChar(uint16_t Xstart, uint16_t Ystart, uint8_t Ascii_Char, const AsciiFont *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground) {
  // ODDITY: a start point equal to the width or height passes, and its cell, all of it off
  // the canvas, is refused pixel by pixel. Pinned by DrawChar.StartPointTestIsStrict.
  if (Xstart > Paint.Width || Ystart > Paint.Height) {
    Paint_Say("Debug : Paint_DrawChar Input exceeds the normal display range\r\n");
    return;
  }
  const uint8_t c = (Ascii_Char >= 0x20 && Ascii_Char <= 0x7E) ? Ascii_Char : kReplacementChar;
  const uint32_t stride = Font->Height * glyph_row_bytes(Font->Width);
  draw_glyph(Xstart, Ystart, Font->Table + (c - 0x20u) * stride, Font->Width, Font->Height, Color_Background,
             Color_Foreground);
}

void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, const AsciiFont *Font,
                         uint16_t Color_Background, uint16_t Color_Foreground) {
  if (Xstart > Paint.Width || Ystart > Paint.Height) {
    Paint_Say("Debug : Paint_DrawString_EN Input exceeds the normal display range\r\n");
    return;
  }
  uint16_t x = Xstart;
  uint16_t y = Ystart;
  for (const auto *p = reinterpret_cast<const unsigned char *>(pString); *p != 0; p++) {
    // ODDITY: a line wraps to the start column, not to column 0, and past the bottom the text
    // starts over at the start point, over what is there. Pinned by
    // DrawString.WrapsToTheStartColumn and DrawString.RunningOffTheBottomRestartsAtTheStartPoint.
    if (uint32_t{x} + Font->Width > Paint.Width) {
      x = Xstart;
      y = static_cast<uint16_t>(y + Font->Height);
    }
    if (uint32_t{y} + Font->Height > Paint.Height) {
      x = Xstart;
      y = Ystart;
    }
    Paint_DrawChar(x, y, *p, Font, Color_Background, Color_Foreground);
    x = static_cast<uint16_t>(x + Font->Width);
  }
}

void Paint_DrawString_CN(uint16_t Xstart, uint16_t Ystart, const char *pString, const CnFont *font,
                         uint16_t Color_Background, uint16_t Color_Foreground) {
  uint32_t x = Xstart;
  for (const auto *p = reinterpret_cast<const unsigned char *>(pString); *p != 0;) {
    const bool wide = *p >= 0x80;
    if (wide && p[1] == 0) {
      break;  // a lead byte without its trail byte ends the text
    }
    // ODDITY: entries are drawn over the full cell, ASCII ones too, though those advance by
    // AsciiAdvance only; a missing character leaves a gap. Pinned by
    // DrawStringCN.AsciiEntriesDrawFullCellsAndAdvanceLess.
    if (const CnGlyph *glyph = find_cn_glyph(font, p[0], wide ? p[1] : 0, wide)) {
      draw_glyph(static_cast<uint16_t>(x), Ystart, glyph->Bitmap, font->Width, font->Height, Color_Background,
                 Color_Foreground);
    }
    p += wide ? 2 : 1;
    x += wide ? font->Width : font->AsciiAdvance;
  }
}

void Paint_DrawNum(uint16_t Xpoint, uint16_t Ypoint, int32_t Number, const AsciiFont *Font,
                   uint16_t Color_Background, uint16_t Color_Foreground) {
  char reversed[255] = {};
  char text[255] = {};
  // ODDITY: the refusal names Paint_DisNum. Pinned by DrawNumLimits.LongNumberWrapsAndStartPointIsTested.
  if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
    Paint_Say("Debug : Paint_DisNum Input exceeds the normal display range\r\n");
    return;
  }
  // Digits of the magnitude, taken unsigned so that INT32_MIN has one; 0 gives the digit 0.
  uint32_t magnitude = Number < 0 ? 0u - static_cast<uint32_t>(Number) : static_cast<uint32_t>(Number);
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (Number < 0) {
    text[length++] = '-';
  }
  while (count > 0) {
    text[length++] = reversed[--count];
  }
  Paint_DrawString_EN(Xpoint, Ypoint, text, Font, Color_Background, Color_Foreground);
}

void Paint_DrawTime(uint16_t Xstart, uint16_t Ystart, const TimeRecord *pTime, const AsciiFont *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground) {
  constexpr char kDigits[] = "0123456789";
  // A field that does not fit two digits is shown as "--" rather than as a wrong time.
  const auto tens = [&](uint8_t field) { return field < 100 ? kDigits[field / 10] : '-'; };
  const auto units = [&](uint8_t field) { return field < 100 ? kDigits[field % 10] : '-'; };
  // ODDITY: the colon cells sit at quarter and half widths and overlap the digits beside them;
  // the cell drawn later wins. Pinned by Fonts/DrawTime.CellOffsets.
  const uint32_t dx = Font->Width;
  const struct {
    uint32_t offset;
    char c;
  } cells[] = {
      {0, tens(pTime->Hour)},
      {dx, units(pTime->Hour)},
      {dx + dx / 4 + dx / 2, ':'},
      {2 * dx + dx / 2, tens(pTime->Minute)},
      {3 * dx + dx / 2, units(pTime->Minute)},
      {4 * dx + dx / 2 - dx / 4, ':'},
      {5 * dx, tens(pTime->Second)},
      {6 * dx, units(pTime->Second)},
  };
  for (const auto &cell : cells) {
    Paint_DrawChar(static_cast<uint16_t>(Xstart + cell.offset), Ystart, static_cast<uint8_t>(cell.c), Font,
                   Color_Background, Color_Foreground);
  }
}

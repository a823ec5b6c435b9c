// The paint library: the canvas over the caller's frame buffer, and the drawing operations
// that reduce everything to Paint_SetPixel.
#include "GUI_Paint.h"
#include "GUI_Paint_row.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

PaintImage Paint;

namespace {

// Logical size of a buffer under a rotation: only 0 and 180 keep the buffer's orientation,
// every other value (valid or not) swaps the two sides.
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
  std::printf("Debug : Exceeding display boundaries\r\n");
}

[[gnu::cold, gnu::noinline]] void report_outside_buffer(uint16_t bx, uint16_t by) {
  std::printf("Debug : Exceeding display boundaries x %d , y %d\r\n", bx, by);
}

// How a record maps logical to buffer pixels: one of the sixteen pairs of rotation and mirror
// mode, or kNoRotation when the rotation is none of the four. Rotation 0, 90, 180 and 270 are
// told apart by bits 1 and 2 alone; the comparison with the table then refuses every other
// value. Like the mapping itself, only bits 0 and 1 of the mirror mode count.
constexpr unsigned kNoRotation = 16;
constexpr uint16_t kRotations[4] = {ROTATE_0, ROTATE_90, ROTATE_180, ROTATE_270};

inline unsigned mapping_of(const PaintImage &canvas) {
  const unsigned turn = (canvas.Rotate >> 1) & 3u;
  if (canvas.Rotate != kRotations[turn]) [[unlikely]] {
    return kNoRotation;
  }
  return turn * 4u + (canvas.Mirror & 3u);
}

// Everything after the logical range test, for one mapping known at compile time. Rotation
// and mirror each swap or reverse buffer axes, and reversing an axis twice in 16-bit
// arithmetic gives the coordinate back exactly, so each mapping is one swap and up to two
// reversals, decided here once rather than for every pixel.
template <unsigned Mapping>
inline __attribute__((always_inline)) void put_mapped(const PaintImage &canvas, uint16_t x, uint16_t y,
                                                      uint16_t color) {
  if constexpr (Mapping == kNoRotation) {
    return;  // a canvas without a valid rotation draws nothing, silently
  } else {
    constexpr unsigned turn = Mapping / 4;
    constexpr unsigned mirror = Mapping % 4;
    constexpr bool swap = turn == 1 || turn == 3;
    constexpr bool reverse_x = (turn == 1 || turn == 2) != ((mirror & MIRROR_HORIZONTAL) != 0);
    constexpr bool reverse_y = (turn == 2 || turn == 3) != ((mirror & MIRROR_VERTICAL) != 0);
    uint16_t bx = swap ? y : x;
    uint16_t by = swap ? x : y;
    if constexpr (reverse_x) {
      bx = static_cast<uint16_t>(canvas.MemWidth - 1 - bx);
    }
    if constexpr (reverse_y) {
      by = static_cast<uint16_t>(canvas.MemHeight - 1 - by);
    }
    // Only a record whose logical and buffer sizes disagree gets here with a pixel outside.
    if (bx >= canvas.MemWidth || by >= canvas.MemHeight) [[unlikely]] {
      report_outside_buffer(bx, by);
      return;
    }
    uint8_t *const at = canvas.Image + (2u * bx + static_cast<uint32_t>(by) * canvas.WidthByte);
    at[0] = static_cast<uint8_t>(color >> 8);
    at[1] = static_cast<uint8_t>(color);
  }
}

// The whole pixel path for one mapping.
template <unsigned Mapping>
inline __attribute__((always_inline)) void put_pixel(const PaintImage &canvas, uint16_t x, uint16_t y,
                                                     uint16_t color) {
  if (x >= canvas.Width || y >= canvas.Height) [[unlikely]] {
    report_outside_canvas();
    return;
  }
  put_mapped<Mapping>(canvas, x, y, color);
}

// Runs body.template operator()<Mapping>() for the canvas's mapping. The loops of the fills
// run inside the body, so the mapping is chosen once per call instead of once per pixel.
// They work on a copy of the record taken at their start, which lets the compiler keep it in
// registers although the buffer is written through a byte pointer (that could alias anything);
// nothing a fill does between two pixels can change the record, so the copy stays exact.
template <typename Body, unsigned... Mapping>
void with_mapping(unsigned mapping, Body &&body, std::integer_sequence<unsigned, Mapping...>) {
  (void)((mapping == Mapping && (body.template operator()<Mapping>(), true)) || ...);
}

template <typename Body> void with_mapping(const PaintImage &canvas, Body &&body) {
  with_mapping(mapping_of(canvas), body, std::make_integer_sequence<unsigned, kNoRotation + 1>{});
}

// The whole pixel path for any record, the mapping chosen at run time.
[[gnu::noinline]] void put_pixel_any(const PaintImage &canvas, uint16_t x, uint16_t y, uint16_t color) {
  with_mapping(canvas, [&]<unsigned Mapping>() { put_pixel<Mapping>(canvas, x, y, color); });
}

// Paint_SetPixel's short cut. For a record with a valid rotation whose logical size fits its
// buffer, every pixel that passes the logical test lands inside the buffer, at the byte offset
// base + x * step_x + y * step_y from Image (the steps may be negative; the offset itself never
// is). The offset depends on the geometry alone, not on where the buffer lies, so the plan
// keeps the record's geometry bytes (Width .. WidthByte) and is used only while Paint holds
// exactly those bytes: no change a caller makes to the record can leave it stale, and a new
// buffer of the same shape needs no new plan. Records it does not fit are never planned and
// always take the full path.
constexpr size_t kPlanFrom = offsetof(PaintImage, Width);
constexpr size_t kPlannedBytes = offsetof(PaintImage, WidthByte) + sizeof(uint16_t) - kPlanFrom;
static_assert(kPlannedBytes == 2 * sizeof(uint64_t), "the geometry is compared as two words");

struct PixelPlan {
  unsigned char record[kPlannedBytes];
  std::ptrdiff_t base;
  std::ptrdiff_t step_x;
  std::ptrdiff_t step_y;
};

// All zero, like the record before the first Paint_NewImage, and right for it: its Width and
// Height are 0, so every pixel is refused before the offset is used.
PixelPlan plan{};

[[gnu::noinline]] bool make_plan(const PaintImage &canvas) {
  const unsigned mapping = mapping_of(canvas);
  if (mapping == kNoRotation) {
    return false;
  }
  const unsigned turn = mapping / 4;
  const unsigned mirror = mapping % 4;
  const bool swap = turn == 1 || turn == 3;
  const bool reverse_x = (turn == 1 || turn == 2) != ((mirror & MIRROR_HORIZONTAL) != 0);
  const bool reverse_y = (turn == 2 || turn == 3) != ((mirror & MIRROR_VERTICAL) != 0);
  const uint16_t fit_x = swap ? canvas.MemHeight : canvas.MemWidth;
  const uint16_t fit_y = swap ? canvas.MemWidth : canvas.MemHeight;
  if (canvas.Width > fit_x || canvas.Height > fit_y) {
    return false;
  }
  const std::ptrdiff_t row = canvas.WidthByte;
  const std::ptrdiff_t along_x = reverse_x ? -2 : 2;     // per buffer column
  const std::ptrdiff_t along_y = reverse_y ? -row : row;  // per buffer row
  plan.base = (reverse_x ? 2 * (canvas.MemWidth - 1) : 0) + (reverse_y ? row * (canvas.MemHeight - 1) : 0);
  plan.step_x = swap ? along_y : along_x;
  plan.step_y = swap ? along_x : along_y;
  std::memcpy(plan.record, reinterpret_cast<const unsigned char *>(&canvas) + kPlanFrom, kPlannedBytes);
  return true;
}

// Whether Paint's geometry is still the one the plan was made from: two words, one branch.
inline __attribute__((always_inline)) bool plan_holds() {
  uint64_t now[2], planned[2];
  std::memcpy(now, reinterpret_cast<const unsigned char *>(&Paint) + kPlanFrom, sizeof now);
  std::memcpy(planned, plan.record, sizeof planned);
  return ((now[0] ^ planned[0]) | (now[1] ^ planned[1])) == 0;
}

// A pixel of Paint through the plan, which must be the plan of Paint.
inline __attribute__((always_inline)) void put_planned(uint16_t x, uint16_t y, uint16_t color) {
  if (x >= Paint.Width || y >= Paint.Height) [[unlikely]] {
    report_outside_canvas();
    return;
  }
  uint8_t *const at = Paint.Image + (plan.base + x * plan.step_x + y * plan.step_y);
  at[0] = static_cast<uint8_t>(color >> 8);
  at[1] = static_cast<uint8_t>(color);
}

// A pixel of Paint once the record has changed: plan anew, or take the full path when no
// plan fits.
[[gnu::noinline]] void put_pixel_replanned(uint16_t x, uint16_t y, uint16_t color) {
  if (make_plan(Paint)) {
    put_planned(x, y, color);
  } else {
    put_pixel_any(Paint, x, y, color);
  }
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
  std::printf("WidthByte = %d, HeightByte = %d\r\n", Paint.WidthByte, Paint.HeightByte);
  Paint.Rotate = Rotate;
  Paint.Mirror = MIRROR_NONE;
  fit_logical_size(Paint);
}

void Paint_SetRotate(uint16_t Rotate) {
  if (Rotate == ROTATE_0 || Rotate == ROTATE_90 || Rotate == ROTATE_180 || Rotate == ROTATE_270) {
    std::printf("Debug : Set image Rotate %d\r\n", Rotate);
    Paint.Rotate = Rotate;
  } else {
    std::printf("Debug : rotate = 0, 90, 180, 270\r\n");
  }
  fit_logical_size(Paint);
}

void Paint_SetMirroring(uint8_t mirror) {
  if (mirror <= MIRROR_ORIGIN) {
    std::printf("Debug : mirror image x:%s, y:%s\r\n", (mirror & MIRROR_HORIZONTAL) ? "mirror" : "none",
                (mirror & MIRROR_VERTICAL) ? "mirror" : "none");
    Paint.Mirror = mirror;
  } else {
    std::printf("Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,         "
                "MIRROR_VERTICAL or MIRROR_ORIGIN\r\n");
  }
}

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color) {
  if (plan_holds()) [[likely]] {
    put_planned(Xpoint, Ypoint, Color);
  } else {
    put_pixel_replanned(Xpoint, Ypoint, Color);
  }
}

bool Paint_GetRow(uint16_t Ypoint, PaintRow *row) {
  if (!plan_holds() && !make_plan(Paint)) {
    return false;
  }
  if (Ypoint >= Paint.Height) {
    return false;
  }
  row->origin = Paint.Image + (plan.base + Ypoint * plan.step_y);
  row->step = plan.step_x;
  row->width = Paint.Width;
  return true;
}

void Paint_Clear(uint16_t Color) {
  const PaintImage canvas = Paint;
  with_mapping(canvas, [&]<unsigned Mapping>() {
    for (uint16_t y = 0; y < canvas.Height; y++) {
      for (uint16_t x = 0; x < canvas.Width; x++) {
        put_pixel<Mapping>(canvas, x, y, Color);
      }
    }
  });
}

void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color) {
  const PaintImage canvas = Paint;
  with_mapping(canvas, [&]<unsigned Mapping>() {
    for (uint16_t y = Ystart; y < Yend; y++) {
      for (uint16_t x = Xstart; x < Xend; x++) {
        put_pixel<Mapping>(canvas, x, y, Color);
      }
    }
  });
}

// ---- Shapes ----
//
// Every figure is reduced to points and every point to pixels, so rotation, mirroring and
// clipping all come from the canvas. A point is anchored one pixel up and to the left of its
// coordinate; pixel coordinates wrap in 16 bits, so whatever lies left of or above the canvas
// becomes a large coordinate that the pixel write refuses.

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, uint32_t Dot_Pixel, uint32_t Dot_Style) {
  if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
    std::printf("Debug : Paint_DrawPoint Input exceeds the normal display range\r\n");
    return;
  }
  // Size 0 is no size: draw nothing. The counters are 64 bits wide so that no size, however
  // large, can make a bound overflow and a loop run forever.
  const uint64_t size = Dot_Pixel;
  const uint64_t side = Dot_Style == POINT_CENTERED ? (size == 0 ? 0 : 2 * size - 1) : size;
  const uint64_t back = Dot_Style == POINT_CENTERED ? size : 1;
  for (uint64_t i = 0; i < side; i++) {
    const auto x = static_cast<uint16_t>(Xpoint + i - back);
    for (uint64_t j = 0; j < side; j++) {
      Paint_SetPixel(x, static_cast<uint16_t>(Ypoint + j - back), Color);
    }
  }
}

void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    uint32_t Line_Style, uint32_t Dot_Pixel) {
  if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width || Yend > Paint.Height) {
    std::printf("Debug : Paint_DrawLine Input exceeds the normal display range\r\n");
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
  for (;;) {
    dots++;
    uint16_t ink = Color;
    if (Line_Style == LINE_DOTTED && dots % 3 == 0) {
      ink = WHITE;  // the gap of a dotted line is painted, not skipped
      dots = 0;
    }
    // x and y never leave the box between the two ends, which passed the test above.
    Paint_DrawPoint(static_cast<uint16_t>(x), static_cast<uint16_t>(y), ink, Dot_Pixel, POINT_CENTERED);
    if (2 * e >= dy) {
      if (x == Xend) {
        break;
      }
      e += dy;
      x += sx;
    }
    // Decided on the error as the x step left it: lines flatter than 45 degrees take their
    // y steps here and may stop short of their end point.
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
    std::printf("Debug : Input exceeds the normal display range\r\n");
    return;
  }
  if (Filled != FILL_EMPTY) {
    // The row Yend itself is not filled.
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
  if (X_Center > Paint.Width || Y_Center >= Paint.Height) {
    std::printf("Debug : Paint_DrawCircle Input exceeds the normal display range\r\n");
    return;
  }
  // The decision value wraps in 16 bits. The step variables take the radius as a signed 16-bit
  // value (a radius above 32767 draws nothing); they are held in 32 bits only so that x + 1
  // can never wrap back below y, which keeps every loop finite. Coordinates wrap in 16 bits.
  int32_t x = 0;
  int32_t y = static_cast<int16_t>(Radius);
  auto e = static_cast<int16_t>(3 - 2 * y);
  const auto at = [](uint16_t centre, int32_t offset) { return static_cast<uint16_t>(centre + offset); };
  while (x <= y) {
    if (Draw_Fill == FILL_FULL) {
      for (int32_t s = x; s <= y; s++) {
        Paint_DrawPoint(at(X_Center, x), at(Y_Center, s), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, -x), at(Y_Center, s), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, -s), at(Y_Center, x), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, -s), at(Y_Center, -x), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, -x), at(Y_Center, -s), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, x), at(Y_Center, -s), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, s), at(Y_Center, -x), Color, 1, POINT_CENTERED);
        Paint_DrawPoint(at(X_Center, s), at(Y_Center, x), Color, 1, POINT_CENTERED);
      }
    } else {
      Paint_DrawPoint(at(X_Center, x), at(Y_Center, y), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, -x), at(Y_Center, y), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, -y), at(Y_Center, x), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, -y), at(Y_Center, -x), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, -x), at(Y_Center, -y), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, x), at(Y_Center, -y), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, y), at(Y_Center, -x), Color, Dot_Pixel, POINT_CENTERED);
      Paint_DrawPoint(at(X_Center, y), at(Y_Center, x), Color, Dot_Pixel, POINT_CENTERED);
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
  // The panel's native size, whatever the canvas's rotation: the blit cuts at canvas column
  // 240 and row 320 and leaves the rest of the clipping to the pixel write.
  constexpr uint32_t kPanelWidth = 240;
  constexpr uint32_t kPanelHeight = 320;
  const PaintImage canvas = Paint;
  with_mapping(canvas, [&]<unsigned Mapping>() {
    for (uint32_t j = 0; j < H_Image; j++) {
      const uint32_t y = yStart + j;
      const uint8_t *row = image + 2 * static_cast<size_t>(j) * W_Image;
      for (uint32_t i = 0; i < W_Image; i++) {
        const uint32_t x = xStart + i;
        if (x < kPanelWidth && y < kPanelHeight) {
          const auto color = static_cast<uint16_t>(row[2 * i + 1] << 8 | row[2 * i]);
          put_pixel<Mapping>(canvas, static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
        }
      }
    }
  });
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

// One glyph cell at (x, y); with the transparent background only ink is written. Positions
// wrap in 16 bits like every coordinate, and the pixel write refuses those off the canvas.
void draw_glyph(uint16_t x, uint16_t y, const uint8_t *glyph, uint16_t width, uint16_t height,
                uint16_t background, uint16_t foreground) {
  const uint32_t row_bytes = glyph_row_bytes(width);
  for (uint32_t r = 0; r < height; r++) {
    const uint8_t *row = glyph + r * row_bytes;
    const auto py = static_cast<uint16_t>(y + r);
    for (uint32_t c = 0; c < width; c++) {
      const auto px = static_cast<uint16_t>(x + c);
      if ((row[c / 8] & (0x80u >> (c % 8))) != 0) {
        Paint_SetPixel(px, py, foreground);
      } else if (background != FONT_BACKGROUND) {
        Paint_SetPixel(px, py, background);
      }
    }
  }
}

// First entry with both code bytes (wide) or the first code byte (single byte) equal.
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
  if (Xstart > Paint.Width || Ystart > Paint.Height) {
    std::printf("Debug : Paint_DrawChar Input exceeds the normal display range\r\n");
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
    std::printf("Debug : Paint_DrawString_EN Input exceeds the normal display range\r\n");
    return;
  }
  uint16_t x = Xstart;
  uint16_t y = Ystart;
  for (const auto *p = reinterpret_cast<const unsigned char *>(pString); *p != 0; p++) {
    // Wrap to the start column; past the bottom, start over at the start point.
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
    // Entries are drawn over the full cell, ASCII ones too; a missing character leaves a gap.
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
  if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
    std::printf("Debug : Paint_DisNum Input exceeds the normal display range\r\n");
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

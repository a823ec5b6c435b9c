// The paint library: the canvas over the caller's frame buffer, and the drawing operations
// that reduce everything to Paint_SetPixel.
#include "GUI_Paint.h"

#include <cstdio>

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

// The whole pixel path, on a canvas record passed in. Paint_SetPixel hands it the global;
// the fills hand it a copy taken at their start, which lets the compiler keep the record in
// registers although the buffer is written through a byte pointer (that could alias anything).
// Nothing a fill does between two pixels can change the record, so the copy stays exact.
inline __attribute__((always_inline)) void put_pixel(const PaintImage &canvas, uint16_t x, uint16_t y,
                                                     uint16_t color) {
  if (x >= canvas.Width || y >= canvas.Height) [[unlikely]] {
    report_outside_canvas();
    return;
  }
  uint16_t bx;
  uint16_t by;
  switch (canvas.Rotate) {
  case ROTATE_0:
    bx = x;
    by = y;
    break;
  case ROTATE_90:
    bx = static_cast<uint16_t>(canvas.MemWidth - 1 - y);
    by = x;
    break;
  case ROTATE_180:
    bx = static_cast<uint16_t>(canvas.MemWidth - 1 - x);
    by = static_cast<uint16_t>(canvas.MemHeight - 1 - y);
    break;
  case ROTATE_270:
    bx = y;
    by = static_cast<uint16_t>(canvas.MemHeight - 1 - x);
    break;
  default:
    return;  // a canvas without a valid rotation draws nothing, silently
  }
  // Mirroring works on the buffer's own axes, after the rotation.
  if (canvas.Mirror & MIRROR_HORIZONTAL) {
    bx = static_cast<uint16_t>(canvas.MemWidth - 1 - bx);
  }
  if (canvas.Mirror & MIRROR_VERTICAL) {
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

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color) { put_pixel(Paint, Xpoint, Ypoint, Color); }

void Paint_Clear(uint16_t Color) {
  const PaintImage canvas = Paint;
  for (uint16_t y = 0; y < canvas.Height; y++) {
    for (uint16_t x = 0; x < canvas.Width; x++) {
      put_pixel(canvas, x, y, Color);
    }
  }
}

void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color) {
  const PaintImage canvas = Paint;
  for (uint16_t y = Ystart; y < Yend; y++) {
    for (uint16_t x = Xstart; x < Xend; x++) {
      put_pixel(canvas, x, y, Color);
    }
  }
}

// ---- Text ----

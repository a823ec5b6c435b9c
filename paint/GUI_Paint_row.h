// Inside the paint library: where one logical row of the canvas lies in the frame buffer, for
// the readers, which draw whole picture rows.
#pragma once

#include <cstddef>
#include <cstdint>

struct PaintRow {
  uint8_t *origin;   // the buffer byte of logical pixel (0, y)
  std::ptrdiff_t step;  // bytes from one logical column to the next (negative when reversed)
  uint16_t width;    // the canvas's Width: logical columns below it lie inside the canvas
};

// Fills *row and returns true when, for every x below row->width, Paint_SetPixel(x, Ypoint, c)
// writes c to origin + x * step, high byte first, and does nothing else. This holds until
// Paint's record changes; nothing Paint_SetPixel does changes it. Returns false when no such
// short cut applies (the row lies outside the canvas, or the record has no plan): every pixel
// of that row then goes to Paint_SetPixel itself.
bool Paint_GetRow(uint16_t Ypoint, PaintRow *row);

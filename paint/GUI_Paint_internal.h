// Inside the paint library: what the canvas (GUI_Paint.cpp) gives the library's other modules,
// and nothing its users see. The reach module (GUI_Paint_block.h) depends on nothing here; the
// canvas and the readers depend on it.
#pragma once

#include <cstdint>

#include "GUI_Paint.h"
#include "GUI_Paint_block.h"

// Every line the paint library and the readers print goes through here (standard output),
// and says nothing while Paint_SetQuiet is on; so does the readers' report of a short row.
[[gnu::format(printf, 1, 2)]] void Paint_Say(const char *format, ...);
bool Paint_IsQuiet();

// The reach of Paint as it is now.
PaintReach Paint_GetReach();

// A block drawn on the canvas as it is now: through its reach, the rest through Paint_SetPixel.
template <typename Colours>
void Paint_DrawBlock(uint16_t x0, uint16_t y0, uint32_t columns, uint32_t rows, const Colours &colours) {
  Paint_WriteBlock(Paint_GetReach(), x0, y0, columns, rows, colours, Paint_SetPixel);
}

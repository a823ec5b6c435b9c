// Readers that decode uncompressed 1-, 4- and 24-bit BMP files into the canvas.
#pragma once

#include <cstdint>

// Each returns 0 once the picture has been drawn with its top-left corner at
// (Xstart, Ystart); a file that cannot be opened or has another bit count ends the process.
uint8_t GUI_ReadBmp(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart);

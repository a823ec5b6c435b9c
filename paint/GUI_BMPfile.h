// Readers that decode uncompressed 1-, 4- and 24-bit BMP files into the canvas.
#pragma once

#include <cstdint>

// The two headers at the start of a BMP file, as their fields read. In the file they are
// little-endian and packed (14 and 40 bytes); the readers decode them byte by byte, so the
// records' own layout in memory does not matter.
struct bmpFileHeader {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;   // file offset of the first stored pixel row
};

struct bmpInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;     // negative: rows stored top row first
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

constexpr unsigned BMP_FILE_HEADER_SIZE = 14;
constexpr unsigned BMP_INFO_HEADER_SIZE = 40;

// The largest picture the readers accept, in pixels per side; it bounds the decode buffer
// (at most 3 x 4096 x 4096 bytes for a 24-bit picture).
constexpr uint32_t BMP_MAX_SIDE = 4096;

// Each returns 0 once the picture has been drawn with its top-left corner at
// (Xstart, Ystart); a file that cannot be opened or has another bit count ends the process.
uint8_t GUI_ReadBmp(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart);

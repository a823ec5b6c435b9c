// Readers that decode uncompressed 1-, 4- and 24-bit BMP files into the canvas.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The two headers at the start of a BMP file, field for field as they lie in the file: no gap
// between fields, so a header read into one of them gets the right fields. The file is
// little-endian; the readers decode it byte by byte, so they read right on any host.
typedef struct __attribute__((packed)) bmpFileHeader {
  uint16_t bfType;
  uint32_t bfSize;
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;  // file offset of the first stored pixel row
} bmpFileHeader;

typedef struct __attribute__((packed)) bmpInfoHeader {
  uint32_t biSize;
  uint32_t biWidth;
  uint32_t biHeight;  // read as a signed value, negative: rows stored top row first
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  uint32_t biXPelsPerMeter;
  uint32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} bmpInfoHeader;

enum { BMP_FILE_HEADER_SIZE = 14, BMP_INFO_HEADER_SIZE = 40 };
#ifdef __cplusplus
static_assert(sizeof(bmpFileHeader) == BMP_FILE_HEADER_SIZE && sizeof(bmpInfoHeader) == BMP_INFO_HEADER_SIZE);
#endif

// The largest picture the readers accept, in pixels per side; it bounds the decode buffer
// (at most 3 x 4096 x 4096 bytes for a 24-bit picture).
enum { BMP_MAX_SIDE = 4096 };

// Why a loader did not draw a picture; GUI_BMP_DRAWN when it did.
enum {
  GUI_BMP_DRAWN = 0,
  GUI_BMP_CANNOT_OPEN = 1,      // missing, unreadable, or a directory, pipe or socket
  GUI_BMP_TOO_SHORT = 2,        // the file ends inside its headers (or the colour table)
  GUI_BMP_WRONG_BIT_COUNT = 3,  // another bit count than the loader's
  GUI_BMP_TOO_LARGE = 4,        // a side above BMP_MAX_SIDE, or a negative width
  GUI_BMP_NO_MEMORY = 5,        // no room to decode it
};

// Each returns 0 once the picture has been drawn with its top-left corner at
// (Xstart, Ystart); a file it cannot use (not to be opened, another bit count, headers cut
// short, a size out of range, no memory to decode it) ends the process with status 1.
uint8_t GUI_ReadBmp(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart);
uint8_t GUI_ReadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart);

// For programs of their own: the same readers, which print the same lines but return the
// reason instead of ending the process when they cannot use the file (nothing is drawn then).
// A file whose pixel data ends early is drawn as far as it goes, as by the readers.
int GUI_LoadBmp(const char *path, uint16_t Xstart, uint16_t Ystart);
int GUI_LoadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart);
int GUI_LoadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart);

#ifdef __cplusplus
}
#endif

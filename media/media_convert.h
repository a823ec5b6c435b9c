// Pictures into the canvas: resampled to where they go (area average on a side that shrinks,
// bilinear on one that grows), fitted into a box, blended over a background colour where they
// are transparent and turned into RGB565, dithered on request so that gradients do not band.
#pragma once

#include <stdint.h>

#include "media_image.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDIA_DITHER_NONE = 0, MEDIA_DITHER_ORDERED = 1, MEDIA_DITHER_DIFFUSION = 2 };

typedef struct MediaDrawOptions {
  uint8_t fit;          // MEDIA_FIT, MEDIA_FILL, MEDIA_STRETCH or MEDIA_NONE
  uint8_t dither;       // MEDIA_DITHER_*
  uint16_t background;  // RGB565: the box around a fitted picture, and under transparent pixels
  uint64_t max_pixels;  // for Media_DrawFile; 0: MEDIA_DEFAULT_MAX_PIXELS
} MediaDrawOptions;

// A copy of src resampled to width x height (same channels), freed with Media_FreePicture.
int Media_Resize(const MediaPicture *src, uint32_t width, uint32_t height, MediaPicture *out);

// The picture fitted into the box of the canvas whose top-left corner is (x, y), the box filled
// wholly (background where the picture does not reach). What lies outside the canvas is left
// out. opts may be null: fit, no dithering, black.
int Media_DrawPicture(const MediaPicture *picture, int32_t x, int32_t y, uint16_t width, uint16_t height,
                      const MediaDrawOptions *opts);
// Media_LoadFile, then Media_DrawPicture; on failure the canvas is left as it was.
int Media_DrawFile(const char *path, int32_t x, int32_t y, uint16_t width, uint16_t height,
                   const MediaDrawOptions *opts);

// One colour from 8-bit RGB to RGB565, rounded to the nearest.
uint16_t Media_Rgb565(uint8_t r, uint8_t g, uint8_t b);

#ifdef __cplusplus
}
#endif

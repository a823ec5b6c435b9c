// Text with FreeType and HarfBuzz: any TrueType or OpenType font at any pixel size, UTF-8
// shaped (ligatures, Arabic joining, right to left, combining marks), broken into lines inside
// a box and aligned, anti-aliased and blended over what the canvas holds.
#pragma once

#include <stdint.h>

#include "media_image.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDIA_ALIGN_LEFT = 0, MEDIA_ALIGN_CENTER = 1, MEDIA_ALIGN_RIGHT = 2 };

typedef struct MediaFont MediaFont;

// path: a font file; null or empty for the default, DejaVu Sans as fontconfig finds it, which
// gives way to another installed font for a text with characters it lacks (Arabic, say).
int Media_OpenFont(const char *path, uint32_t pixel_size, MediaFont **out);
void Media_CloseFont(MediaFont *font);
// The file of the font opened (for the default font, the one fontconfig found); a text it
// lacks characters for is drawn in the one found for it.
const char *Media_FontFile(const MediaFont *font);

// The text shaped as one line: how many glyphs and the advance in 1/64 pixels; rtl is set
// when the text runs right to left. Any output may be null.
int Media_ShapeText(MediaFont *font, const char *utf8, uint32_t *glyphs, int32_t *advance_64,
                    int *rtl);

// The text drawn in colour (RGB565) inside the box whose top-left corner is (x, y): lines
// broken at spaces and at line feeds, each aligned; the first line's ascent at the box's top;
// what falls outside the box or the canvas is left out. *used_height (may be null) is the
// height the lines took.
int Media_DrawText(MediaFont *font, const char *utf8, int32_t x, int32_t y, uint16_t width,
                   uint16_t height, uint16_t colour, uint8_t align, uint32_t *used_height);

#ifdef __cplusplus
}
#endif

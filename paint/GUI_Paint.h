// The paint library: one canvas over a caller's RGB565 frame buffer, and every drawing
// operation on it. Nothing here touches hardware.
#pragma once

#include <stdint.h>

#include "fonts.h"

#ifdef __cplusplus
extern "C" {
#endif

// A named constant: typed in C++, an enumerator in C, where a const object is no constant
// expression.
#ifdef __cplusplus
#define PAINT_CONSTANT(type, name, value) constexpr type name = value
#else
#define PAINT_CONSTANT(type, name, value) enum { name = value }
#endif

// The canvas record. Width and Height are the logical size after rotation; MemWidth and
// MemHeight the buffer's own. The buffer holds WidthByte x HeightByte bytes, high byte first.
typedef struct PaintImage {
  uint8_t *Image;
  uint16_t Width;
  uint16_t Height;
  uint16_t MemWidth;
  uint16_t MemHeight;
  uint16_t Color;
  uint16_t Rotate;
  uint16_t Mirror;
  uint16_t WidthByte;
  uint16_t HeightByte;
} PaintImage;
extern PaintImage Paint;

// Mirror modes: bit 0 mirrors the buffer's x axis, bit 1 its y axis.
PAINT_CONSTANT(uint8_t, MIRROR_NONE, 0x00);
PAINT_CONSTANT(uint8_t, MIRROR_HORIZONTAL, 0x01);
PAINT_CONSTANT(uint8_t, MIRROR_VERTICAL, 0x02);
PAINT_CONSTANT(uint8_t, MIRROR_ORIGIN, 0x03);

PAINT_CONSTANT(uint16_t, ROTATE_0, 0);
PAINT_CONSTANT(uint16_t, ROTATE_90, 90);
PAINT_CONSTANT(uint16_t, ROTATE_180, 180);
PAINT_CONSTANT(uint16_t, ROTATE_270, 270);

// RGB565 colours.
PAINT_CONSTANT(uint16_t, WHITE, 0xFFFF);
PAINT_CONSTANT(uint16_t, BLACK, 0x0000);
PAINT_CONSTANT(uint16_t, RED, 0xF800);
PAINT_CONSTANT(uint16_t, GREEN, 0x07E0);
PAINT_CONSTANT(uint16_t, BLUE, 0x001F);
PAINT_CONSTANT(uint16_t, YELLOW, 0xFFE0);
PAINT_CONSTANT(uint16_t, MAGENTA, 0xF81F);
PAINT_CONSTANT(uint16_t, CYAN, 0x7FFF);

// Background value that makes text transparent: only ink pixels are written.
PAINT_CONSTANT(uint16_t, FONT_BACKGROUND, WHITE);

// Point styles, line styles and fill modes.
PAINT_CONSTANT(uint32_t, POINT_CENTERED, 1);
PAINT_CONSTANT(uint32_t, POINT_CORNER, 2);
PAINT_CONSTANT(uint32_t, LINE_SOLID, 0);
PAINT_CONSTANT(uint32_t, LINE_DOTTED, 1);
PAINT_CONSTANT(uint32_t, FILL_EMPTY, 0);
PAINT_CONSTANT(uint32_t, FILL_FULL, 1);

// Read by Paint_DrawTime; the four leading bytes are the date, which it does not draw.
typedef struct TimeRecord {
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
} TimeRecord;

// For programs of their own: with quiet non-zero, the paint library and the picture readers
// print none of their progress and diagnostic lines (what they draw is the same). Off by
// default, when every line is printed as it always was.
void Paint_SetQuiet(uint8_t quiet);

void Paint_NewImage(uint8_t *image, uint16_t Width, uint16_t Height, uint16_t Rotate, uint16_t Color);
void Paint_SetRotate(uint16_t Rotate);
void Paint_SetMirroring(uint8_t mirror);
void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color);
void Paint_Clear(uint16_t Color);
void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color);

// For programs of their own: the rectangle given in the canvas's coordinates (as the drawing
// calls take them, ends exclusive) turned, in place, into the same pixels' rectangle in the
// frame buffer's own columns and rows, through the canvas's rotation and mirroring, clipped to
// the buffer: what LCD_DisplayWindow takes. A rectangle left empty comes out empty.
//   Paint_WindowToPanel(&x0, &y0, &x1, &y1); LCD_DisplayWindow(frame, x0, y0, x1, y1);
void Paint_WindowToPanel(uint16_t *Xstart, uint16_t *Ystart, uint16_t *Xend, uint16_t *Yend);

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, uint32_t Dot_Pixel, uint32_t Dot_Style);
void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    uint32_t Line_Style, uint32_t Dot_Pixel);
void Paint_DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                         uint32_t Filled, uint32_t Dot_Pixel);
void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                      uint32_t Draw_Fill, uint32_t Dot_Pixel);

void Paint_DrawChar(uint16_t Xstart, uint16_t Ystart, uint8_t Ascii_Char, const AsciiFont *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, const AsciiFont *Font,
                         uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawString_CN(uint16_t Xstart, uint16_t Ystart, const char *pString, const CnFont *font,
                         uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawNum(uint16_t Xpoint, uint16_t Ypoint, int32_t Number, const AsciiFont *Font,
                   uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawTime(uint16_t Xstart, uint16_t Ystart, const TimeRecord *pTime, const AsciiFont *Font,
                    uint16_t Color_Background, uint16_t Color_Foreground);

// image: W x H RGB565 pixels, rows top first, low byte first.
void Paint_DrawImage(const uint8_t *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image, uint16_t H_Image);

#ifdef __cplusplus
}
#endif

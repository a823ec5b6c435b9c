// Driver of ST7789-class panels, the 2-inch 240 x 320 module by default: reset,
// initialisation, address windows and pixel streaming, through the device layer only. The
// configured profile and rotation (lcd_config.h) decide the canvas's size and where on the
// controller's memory the glass lies; every call below addresses the glass alone.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LCD_2IN_WIDTH = 240,   // columns of the controller's frame memory (the module's glass)
  LCD_2IN_HEIGHT = 320,  // rows
};

// The canvas at the configured profile and rotation: the glass's columns and rows as the
// picture lies on it (240 x 320 for the module upright).
uint16_t LCD_Width(void);
uint16_t LCD_Height(void);

void LCD_WriteData_Word(uint16_t da);
void LCD_Init(void);
// Ends are exclusive: the first column and row outside the window.
void LCD_SetWindow(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend);
void LCD_SetCursor(uint16_t X, uint16_t Y);
void LCD_Clear(uint16_t Color);
void LCD_ClearWindow(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t color);
// image: LCD_Height() rows of 2 x LCD_Width() bytes (320 rows of 480 bytes for the module),
// RGB565 high byte first, sent as it lies.
void LCD_Display(const uint8_t *image);
// Sends one rectangle of a whole frame (as LCD_Display takes it) to the same place on the
// panel: one address window, each of its rows one block straight from the frame. Ends are
// exclusive, in the canvas's columns and rows. The window is clipped to the glass; a window
// left empty sends nothing at all.
void LCD_DisplayWindow(const uint8_t *image, uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend);
void LCD_DrawPaint(uint16_t x, uint16_t y, uint16_t Color);

#ifdef __cplusplus
}
#endif

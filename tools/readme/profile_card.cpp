// A test card for the configured panel, for the README's table of profiles: the canvas's edge,
// its diagonals, red, green and blue bars and the profile's name, on the canvas the panel
// driver gives (LCD_Width x LCD_Height). Run on the emulated Pi, whose picture shows the glass
// alone: a frame cut off or a gap at an edge is an offset fault, swapped bars a colour-order
// fault, a dark card an inversion fault.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "fonts.h"
#include "lcd_config.h"

int main() {
  if (DEV_ModuleInit() != 0) return 1;
  LCD_Init();
  const uint16_t w = LCD_Width(), h = LCD_Height();
  std::vector<uint8_t> frame(2u * w * h);
  Paint_NewImage(frame.data(), w, h, ROTATE_0, WHITE);
  Paint_Clear(WHITE);
  Paint_DrawLine(0, 0, w - 1, h - 1, BLUE, LINE_SOLID, 1);
  Paint_DrawLine(w - 1, 0, 0, h - 1, BLUE, LINE_SOLID, 1);
  const uint16_t bar = w / 4;
  Paint_DrawRectangle(bar / 2, h / 2 - 20, bar / 2 + bar, h / 2, RED, FILL_FULL, 1);
  Paint_DrawRectangle(bar / 2 + bar, h / 2 - 20, bar / 2 + 2 * bar, h / 2, GREEN, FILL_FULL, 1);
  Paint_DrawRectangle(bar / 2 + 2 * bar, h / 2 - 20, bar / 2 + 3 * bar, h / 2, BLUE, FILL_FULL, 1);
  Paint_DrawString_EN(6, 6, LCD_Config_Current(nullptr)->panel, &Font16, WHITE, BLACK);
  Paint_DrawRectangle(0, 0, w - 1, h - 1, RED, FILL_EMPTY, 2);
  LCD_Display(frame.data());
  DEV_ModuleExit();
  return 0;
}

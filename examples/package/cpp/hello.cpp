// A first program of your own on the panel: a picture file if one is named, then text and
// shapes over it, pushed once. It builds against the installed package and runs on a Pi
// (lcd2inch::bcm2835 or lcd2inch::kernel) or on the emulated Pi (lcd2inch::emulated).
#include <cstdio>
#include <vector>

#include "DEV_Config.h"
#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"

int main(int argc, char **argv) {
  if (DEV_ModuleInit() != 0) return 1;
  LCD_Init();

  std::vector<uint8_t> frame(LCD_2IN_WIDTH * LCD_2IN_HEIGHT * 2);
  Paint_SetQuiet(1);  // this program's output is its own
  Paint_NewImage(frame.data(), LCD_2IN_WIDTH, LCD_2IN_HEIGHT, ROTATE_270, WHITE);
  Paint_Clear(WHITE);
  // A picture that cannot be used is reported, and the program goes on without it.
  if (argc > 1 && GUI_LoadBmp_RGB(argv[1], 0, 0) != GUI_BMP_DRAWN)
    std::fprintf(stderr, "hello: %s is no 24-bit picture this program can show\n", argv[1]);
  Paint_DrawString_EN(10, 10, "Hello, panel", &Font24, WHITE, BLUE);
  Paint_DrawRectangle(10, 50, 310, 230, RED, FILL_EMPTY, 3);
  Paint_DrawCircle(160, 140, 60, GREEN, FILL_FULL, 1);
  LCD_Display(frame.data());

  // A transfer that failed was said on standard error, and the device layer stopped there.
  const bool failed = DEV_ModuleError() != 0;
  DEV_ModuleExit();
  return failed ? 1 : 0;
}

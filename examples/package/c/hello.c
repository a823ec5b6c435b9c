/* A first program of your own on the panel, in C: a picture file if one is named, then text
 * and shapes over it, pushed once. Build it with pkg-config:
 *   cc hello.c -o hello $(pkg-config --cflags --libs lcd2inch-paint lcd2inch-emulated)
 * (lcd2inch-kernel or lcd2inch-bcm2835 instead of lcd2inch-emulated on a Pi; the -static
 * variants, e.g. lcd2inch-paint-static, for the static libraries). */
#include <stdio.h>
#include <stdlib.h>

#include "DEV_Config.h"
#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"

int main(int argc, char **argv) {
  uint8_t *frame;
  if (DEV_ModuleInit() != 0) return 1;
  LCD_Init();

  frame = malloc(LCD_2IN_WIDTH * LCD_2IN_HEIGHT * 2);
  if (frame == NULL) {
    DEV_ModuleExit();
    return 1;
  }
  Paint_SetQuiet(1); /* this program's output is its own */
  Paint_NewImage(frame, LCD_2IN_WIDTH, LCD_2IN_HEIGHT, ROTATE_270, WHITE);
  Paint_Clear(WHITE);
  /* A picture that cannot be used is reported, and the program goes on without it. */
  if (argc > 1 && GUI_LoadBmp_RGB(argv[1], 0, 0) != GUI_BMP_DRAWN)
    fprintf(stderr, "hello: %s is no 24-bit picture this program can show\n", argv[1]);
  Paint_DrawString_EN(10, 10, "Hello, panel", &Font24, WHITE, BLUE);
  Paint_DrawRectangle(10, 50, 310, 230, RED, FILL_EMPTY, 3);
  Paint_DrawCircle(160, 140, 60, GREEN, FILL_FULL, 1);
  LCD_Display(frame);

  /* A transfer that failed was said on standard error, and the device layer stopped there. */
  const int failed = DEV_ModuleError() != 0;
  DEV_ModuleExit();
  free(frame);
  return failed;
}

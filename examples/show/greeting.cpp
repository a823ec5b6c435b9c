// Text on the media library's calls: one greeting in several scripts, each line shaped by
// HarfBuzz (Arabic joined right to left, Devanagari's conjuncts, combining marks), centred,
// in a font fontconfig finds for it; and each line's glyph count and width printed.
#include <cstdio>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "media_text.h"

int main() {
  static const char *const kLines[] = {"Hello, world", "Grüß Gott", "Γειά σου κόσμε", "Привет, мир", "مرحبا بالعالم",
                                       "नमस्ते दुनिया"};
  if (DEV_ModuleInit() != 0) return 1;
  LCD_Init();
  std::vector<uint8_t> frame(LCD_2IN_WIDTH * LCD_2IN_HEIGHT * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(frame.data(), LCD_2IN_WIDTH, LCD_2IN_HEIGHT, ROTATE_0, BLACK);
  Paint_SetRotate(ROTATE_270);
  Paint_Clear(0x0010);
  int status = 0;
  int y = 8;
  for (const char *line : kLines) {
    MediaFont *font = nullptr;
    if (Media_OpenFont(nullptr, 26, &font) != MEDIA_OK) {
      std::fprintf(stderr, "no font found (Debian: apt-get install fonts-dejavu-core)\n");
      status = 1;
      break;
    }
    uint32_t glyphs = 0, height = 0;
    int32_t advance = 0;
    int rtl = 0;
    Media_ShapeText(font, line, &glyphs, &advance, &rtl);
    Media_DrawText(font, line, 0, y, 320, 40, WHITE, MEDIA_ALIGN_CENTER, &height);
    std::printf("%s: %u glyphs, %d px%s\n", line, glyphs, (advance + 32) / 64, rtl ? ", right to left" : "");
    Media_CloseFont(font);
    y += int(height);
  }
  LCD_Display(frame.data());
  DEV_ModuleExit();
  return status;
}

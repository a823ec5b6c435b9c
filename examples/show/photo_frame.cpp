// A photo frame on the media library's calls: every picture named on the command line, fitted
// to the landscape panel with ordered dithering, its file name as a caption over a dark band,
// each for a few seconds. A file that cannot be shown is said and skipped.
//   photo_frame [-s SECONDS] PICTURE...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "media_convert.h"
#include "media_text.h"

int main(int argc, char **argv) {
  unsigned seconds = 3;
  int opt;
  while ((opt = getopt(argc, argv, "s:")) != -1) {
    if (opt != 's') return 2;
    seconds = unsigned(std::strtoul(optarg, nullptr, 10));
  }
  if (optind >= argc) {
    std::fprintf(stderr, "usage: %s [-s SECONDS] PICTURE...\n", argv[0]);
    return 2;
  }
  if (DEV_ModuleInit() != 0) return 1;
  LCD_Init();
  std::vector<uint8_t> frame(LCD_2IN_WIDTH * LCD_2IN_HEIGHT * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(frame.data(), LCD_2IN_WIDTH, LCD_2IN_HEIGHT, ROTATE_0, BLACK);
  Paint_SetRotate(ROTATE_270);   // landscape, 320 x 240

  MediaFont *font = nullptr;
  if (Media_OpenFont(nullptr, 16, &font) != MEDIA_OK) std::fprintf(stderr, "no font: captions left out\n");
  int status = 0;
  for (int i = optind; i < argc; ++i) {
    const MediaDrawOptions draw{MEDIA_FIT, MEDIA_DITHER_ORDERED, BLACK, 0};
    const int drawn = Media_DrawFile(argv[i], 0, 0, 320, 240, &draw);
    if (drawn != MEDIA_OK) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[i], Media_StatusText(drawn), Media_StatusDetail());
      status = 1;
      continue;
    }
    if (font) {
      const std::string path = argv[i];
      const std::string name = path.substr(path.rfind('/') + 1);
      Paint_ClearWindows(0, 216, 320, 240, 0x2104);
      Media_DrawText(font, name.c_str(), 6, 218, 308, 20, WHITE, MEDIA_ALIGN_LEFT, nullptr);
    }
    LCD_Display(frame.data());
    if (i + 1 < argc) DEV_Delay_ms(seconds * 1000);
  }
  Media_CloseFont(font);
  DEV_ModuleExit();
  return status;
}

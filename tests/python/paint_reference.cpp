// The C library's own drawing, for the Python tests to compare with: a canvas of the size,
// rotation and mirror given on the command line, then one paint call a line of standard
// input (names and arguments as below, numbers in C's notation), then the buffer on standard
// output, byte for byte.
//   clear C | window X0 Y0 X1 Y1 C | pixel X Y C | point X Y C SIZE STYLE
//   line X0 Y0 X1 Y1 C STYLE WIDTH | rect X0 Y0 X1 Y1 C FILL WIDTH | circle X Y R C FILL WIDTH
//   char X Y CODE FONT BG FG | text X Y FONT BG FG HEX | number X Y N FONT BG FG
//   time X Y H M S FONT BG FG | image X Y W H FILE | bmp BITS FILE X Y
//   picture FILE X Y W H FIT DITHER BG | fonttext X Y W H SIZE COLOUR ALIGN HEX (the media library)
// FONT is 8, 12, 16, 20, 24 (ASCII) or 112, 124 (the GB2312 fonts); HEX the text's bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#ifdef LCD_PY_MEDIA
#include "media_convert.h"
#include "media_text.h"
#endif

namespace {

const AsciiFont *ascii_font(long n) {
  switch (n) {
    case 8: return &Font8;
    case 12: return &Font12;
    case 16: return &Font16;
    case 20: return &Font20;
    default: return &Font24;
  }
}

long number(std::istringstream &in) {
  std::string word;
  in >> word;
  return std::strtol(word.c_str(), nullptr, 0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: paint_reference WIDTH HEIGHT ROTATION MIRROR < calls\n");
    return 2;
  }
  const auto width = uint16_t(std::atoi(argv[1])), height = uint16_t(std::atoi(argv[2]));
  std::vector<uint8_t> buffer(size_t(width) * height * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(buffer.data(), width, height, uint16_t(std::atoi(argv[3])), WHITE);
  Paint_SetMirroring(uint8_t(std::atoi(argv[4])));
  Paint_Clear(WHITE);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    const auto n = [&] { return number(in); };
    const auto u = [&] { return uint16_t(number(in)); };
    if (op == "clear") {
      Paint_Clear(u());
    } else if (op == "window") {
      const uint16_t x0 = u(), y0 = u(), x1 = u(), y1 = u();
      Paint_ClearWindows(x0, y0, x1, y1, u());
    } else if (op == "pixel") {
      const uint16_t x = u(), y = u();
      Paint_SetPixel(x, y, u());
    } else if (op == "point") {
      const uint16_t x = u(), y = u(), c = u();
      const auto size = uint32_t(n());
      Paint_DrawPoint(x, y, c, size, uint32_t(n()));
    } else if (op == "line" || op == "rect") {
      const uint16_t x0 = u(), y0 = u(), x1 = u(), y1 = u(), c = u();
      const auto mode = uint32_t(n()), w = uint32_t(n());
      if (op == "line") Paint_DrawLine(x0, y0, x1, y1, c, mode, w);
      else Paint_DrawRectangle(x0, y0, x1, y1, c, mode, w);
    } else if (op == "circle") {
      const uint16_t x = u(), y = u(), r = u(), c = u();
      const auto fill = uint32_t(n());
      Paint_DrawCircle(x, y, r, c, fill, uint32_t(n()));
    } else if (op == "char" || op == "text" || op == "number" || op == "time") {
      const uint16_t x = u(), y = u();
      long code = 0, h = 0, m = 0, s = 0;
      if (op == "char" || op == "number") code = n();
      if (op == "time") h = n(), m = n(), s = n();
      const long font = n();
      const uint16_t bg = u(), fg = u();
      if (op == "char") {
        Paint_DrawChar(x, y, uint8_t(code), ascii_font(font), bg, fg);
      } else if (op == "number") {
        Paint_DrawNum(x, y, int32_t(code), ascii_font(font), bg, fg);
      } else if (op == "time") {
        TimeRecord t{};
        t.Hour = uint8_t(h), t.Minute = uint8_t(m), t.Second = uint8_t(s);
        Paint_DrawTime(x, y, &t, ascii_font(font), bg, fg);
      } else {
        std::string hex, text;
        in >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (font >= 100) Paint_DrawString_CN(x, y, text.c_str(), font == 112 ? &Font12CN : &Font24CN, bg, fg);
        else Paint_DrawString_EN(x, y, text.c_str(), ascii_font(font), bg, fg);
      }
    } else if (op == "image") {
      const uint16_t x = u(), y = u(), w = u(), h = u();
      std::string path;
      in >> path;
      std::ifstream file(path, std::ios::binary);
      const std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      Paint_DrawImage(pixels.data(), x, y, w, h);
    } else if (op == "bmp") {
      const long bits = n();
      std::string path;
      in >> path;
      const uint16_t x = u(), y = u();
      const int status = bits == 1 ? GUI_LoadBmp(path.c_str(), x, y)
                         : bits == 4 ? GUI_LoadBmp_4Gray(path.c_str(), x, y)
                                     : GUI_LoadBmp_RGB(path.c_str(), x, y);
      if (status != GUI_BMP_DRAWN) return 1;
#ifdef LCD_PY_MEDIA
    } else if (op == "picture") {
      std::string path;
      in >> path;
      const auto x = int32_t(n()), y = int32_t(n());
      const uint16_t w = u(), h = u();
      MediaDrawOptions opts{};
      opts.fit = uint8_t(n());
      opts.dither = uint8_t(n());
      opts.background = u();
      if (Media_DrawFile(path.c_str(), x, y, w, h, &opts) != MEDIA_OK) return 1;
    } else if (op == "fonttext") {
      const auto x = int32_t(n()), y = int32_t(n());
      const uint16_t w = u(), h = u();
      const auto size = uint32_t(n());
      const uint16_t colour = u();
      const auto align = uint8_t(n());
      std::string hex, text;
      in >> hex;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      MediaFont *font = nullptr;
      if (Media_OpenFont(nullptr, size, &font) != MEDIA_OK) return 1;
      const int status = Media_DrawText(font, text.c_str(), x, y, w, h, colour, align, nullptr);
      Media_CloseFont(font);
      if (status != MEDIA_OK) return 1;
#endif
    } else if (!op.empty()) {
      std::fprintf(stderr, "paint_reference: unknown call '%s'\n", op.c_str());
      return 2;
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), stdout);
  return 0;
}

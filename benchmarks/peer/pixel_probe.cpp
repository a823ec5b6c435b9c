// One pass of a pixel job, for counting instructions under callgrind (bench.sh runs it with
// collection switched on only inside the function named) and for comparing frames.
//   pixel_probe setpixel <rotation> [passes]   Paint_SetPixel once for every pixel inside the
//                                              canvas, in each pass (default 1)
//   pixel_probe clear <rotation> [passes]      Paint_Clear once a pass
//   pixel_probe bmp <picture> <out>   GUI_ReadBmp_RGB at (0, 0) under rotation 270, the frame
//                                     buffer written to <out>
// The canvas is the demonstration's, 240 x 320 in memory. Progress lines go to /dev/null.
// The difference between the counts of two passes and of one is the steady cost of a pass,
// without what the first call of a canvas does once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "quiet_stdout.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: pixel_probe setpixel|clear <rotation> [passes] | bmp <picture> <out>\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const char *job = argv[1];
  std::vector<uint8_t> frame(240 * 320 * 2);
  const bool bmp = std::strcmp(job, "bmp") == 0;
  {
    const QuietStdout quiet;
    Paint_NewImage(frame.data(), 240, 320, ROTATE_0, WHITE);
    Paint_SetRotate(bmp ? ROTATE_270 : static_cast<uint16_t>(std::atoi(argv[2])));
  }
  const int passes = !bmp && argc > 3 ? std::atoi(argv[3]) : 1;
  if (std::strcmp(job, "setpixel") == 0) {
    for (int pass = 0; pass < passes; ++pass)
      for (uint16_t y = 0; y < Paint.Height; ++y)
        for (uint16_t x = 0; x < Paint.Width; ++x) Paint_SetPixel(x, y, static_cast<uint16_t>(x ^ y ^ pass));
  } else if (std::strcmp(job, "clear") == 0) {
    for (int pass = 0; pass < passes; ++pass) Paint_Clear(static_cast<uint16_t>(0x1234 + pass));
  } else if (bmp && argc == 4) {
    {
      const QuietStdout quiet;
      GUI_ReadBmp_RGB(argv[2], 0, 0);
    }
    std::FILE *out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() ||
        std::fclose(out) != 0) {
      std::perror(argv[3]);
      return 1;
    }
  } else {
    return usage();
  }
  return 0;
}

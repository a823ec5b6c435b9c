// The frame buffer of one reader job, for comparing with the peer's byte for byte:
//   pixel_probe bmp <picture> <out>   GUI_ReadBmp_RGB at (0, 0) on the demonstration's canvas
//                                     (240 x 320 in memory, rotation 270), the frame buffer
//                                     written to <out>
// Progress lines go to /dev/null.
#include <cstdio>
#include <cstring>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "quiet_stdout.h"

int main(int argc, char **argv) {
  if (argc != 4 || std::strcmp(argv[1], "bmp") != 0) {
    std::fprintf(stderr, "usage: pixel_probe bmp <picture> <out>\n");
    return 2;
  }
  std::vector<uint8_t> frame(240 * 320 * 2);
  {
    const QuietStdout quiet;
    Paint_NewImage(frame.data(), 240, 320, ROTATE_0, WHITE);
    Paint_SetRotate(ROTATE_270);
    GUI_ReadBmp_RGB(argv[2], 0, 0);
  }
  std::FILE *out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() || std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}

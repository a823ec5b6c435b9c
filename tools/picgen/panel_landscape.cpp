// Turns a picture of the emulated panel (240 x 320, as its frame memory lies) into the
// landscape view the demonstration is drawn for (320 x 240, the canvas's rotation undone),
// enlarged by a whole factor so that single pixels stay sharp.
//
// Usage: panel_landscape INPUT.png OUTPUT.png [SCALE]     (default scale 2)
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: panel_landscape INPUT.png OUTPUT.png [SCALE]\n");
    return 2;
  }
  const int scale = argc == 4 ? std::atoi(argv[3]) : 2;
  if (scale < 1 || scale > 8) {
    std::fprintf(stderr, "panel_landscape: scale must be 1 to 8\n");
    return 2;
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&in, argv[1]) == 0) {
    std::fprintf(stderr, "panel_landscape: cannot read %s\n", argv[1]);
    return 1;
  }
  in.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> src(PNG_IMAGE_SIZE(in));
  if (png_image_finish_read(&in, nullptr, src.data(), 0, nullptr) == 0) return 1;

  // The canvas is turned by 270 degrees: canvas (x, y) lies in column y, row H - 1 - x.
  const unsigned w = in.height, h = in.width;
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = w * static_cast<unsigned>(scale);
  out.height = h * static_cast<unsigned>(scale);
  out.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> dst(PNG_IMAGE_SIZE(out));
  for (unsigned y = 0; y < out.height; ++y)
    for (unsigned x = 0; x < out.width; ++x) {
      const unsigned cx = x / static_cast<unsigned>(scale), cy = y / static_cast<unsigned>(scale);
      const unsigned char *p = &src[3 * ((in.height - 1 - cx) * in.width + cy)];
      unsigned char *q = &dst[3 * (static_cast<size_t>(y) * out.width + x)];
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  if (png_image_write_to_file(&out, argv[2], 0, dst.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "panel_landscape: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// Draws the demonstration's picture: 320 x 240 pixels, 24 bits per pixel, the size of the
// panel turned to landscape. Everything on it says which way is up and how many colours the
// path to the glass keeps:
//   - a one-pixel white frame with a black one inside it, so a picture that is cut or shifted
//     by a single pixel shows at once;
//   - the labels TL, TR, BL and BR in their corners and a large arrow pointing up;
//   - a background blending red (rising to the right) and green (rising downwards);
//   - four ramps, red, green, blue and grey, from 0 to 255 over the whole width: at 24 bits
//     they are smooth, through RGB565 they break into 32 or 64 visible steps.
//
// Usage: picgen OUTPUT.bmp [PREVIEW.png]
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

class Picture {
 public:
  Picture() : pixels_(static_cast<size_t>(kWidth) * kHeight) {}
  void set(int x, int y, Rgb c) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels_[static_cast<size_t>(y) * kWidth + x] = c;
  }
  Rgb at(int x, int y) const { return pixels_[static_cast<size_t>(y) * kWidth + x]; }
  void fill(int x0, int y0, int x1, int y1, Rgb c) {   // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }

 private:
  std::vector<Rgb> pixels_;
};

// A 5 x 7 letterform for each character the picture writes, one row a string, '#' = ink.
struct Glyph {
  char c;
  std::array<const char *, 7> rows;
};
constexpr std::array<Glyph, 14> kGlyphs = {{
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
}};

const Glyph &glyph(char c) {
  for (const Glyph &g : kGlyphs)
    if (g.c == c) return g;
  std::fprintf(stderr, "picgen: no letterform for '%c'\n", c);
  std::exit(1);
}

// Each character takes 6 x 8 cells of scale x scale pixels (one cell of space after it).
int text_width(const std::string &s, int scale) { return static_cast<int>(s.size()) * 6 * scale - scale; }
constexpr int text_height(int scale) { return 7 * scale; }

void draw_text(Picture &p, int x, int y, const std::string &s, int scale, Rgb ink) {
  for (char c : s) {
    const Glyph &g = glyph(c);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g.rows[static_cast<size_t>(row)][col] == '#')
          p.fill(x + col * scale, y + row * scale, x + col * scale + scale - 1, y + row * scale + scale - 1, ink);
    x += 6 * scale;
  }
}

// A label: black text on a white plate with a black rim, top-left corner at (x, y).
void draw_label(Picture &p, int x, int y, const std::string &s, int scale) {
  const int w = text_width(s, scale) + 8, h = text_height(scale) + 8;
  p.fill(x, y, x + w - 1, y + h - 1, kBlack);
  p.fill(x + 1, y + 1, x + w - 2, y + h - 2, kWhite);
  draw_text(p, x + 4, y + 4, s, scale, kBlack);
}

int label_width(const std::string &s, int scale) { return text_width(s, scale) + 8; }
int label_height(int scale) { return text_height(scale) + 8; }

// Arrow pointing up: a triangular head over a shaft, white with a black outline.
bool in_arrow(int x, int y, int cx, int top, int head_h, int head_half, int shaft_half, int bottom) {
  if (y < top || y > bottom) return false;
  const int dx = x < cx ? cx - x : x - cx;
  if (y < top + head_h) return dx * head_h <= (y - top) * head_half;
  return dx <= shaft_half;
}

void draw_arrow(Picture &p, int cx, int top, int bottom) {
  constexpr int head_h = 50, head_half = 44, shaft_half = 16, rim = 3;
  for (int y = top - rim; y <= bottom + rim; ++y)
    for (int x = cx - head_half - 2 * rim; x <= cx + head_half + 2 * rim; ++x) {
      if (in_arrow(x, y, cx, top + rim, head_h, head_half, shaft_half, bottom - rim))
        p.set(x, y, kWhite);
      else if (in_arrow(x, y, cx, top - rim, head_h + 2 * rim, head_half + 2 * rim, shaft_half + rim, bottom))
        p.set(x, y, kBlack);
    }
  const std::string up = "UP";
  draw_text(p, cx - text_width(up, 2) / 2, bottom - rim - 6 - text_height(2), up, 2, kBlack);
}

uint8_t ramp(int x) { return static_cast<uint8_t>((x * 255 + (kWidth - 1) / 2) / (kWidth - 1)); }

Picture draw() {
  Picture p;
  constexpr int ramps_top = 164, ramp_h = 12;
  // Background above the ramps: red rises to the right, green downwards, blue falls to the right.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      p.set(x, y, {ramp(x), static_cast<uint8_t>(y * 255 / (kHeight - 1)), static_cast<uint8_t>(255 - ramp(x))});
  // The four ramps, one pixel column per step of the source value.
  const std::array<Rgb, 4> full = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
  for (size_t i = 0; i < full.size(); ++i) {
    const int y0 = ramps_top + static_cast<int>(i) * ramp_h;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t v = ramp(x);
      const Rgb c{static_cast<uint8_t>(full[i].r * v / 255), static_cast<uint8_t>(full[i].g * v / 255),
                  static_cast<uint8_t>(full[i].b * v / 255)};
      p.fill(x, y0, x, y0 + ramp_h - 1, c);
    }
  }
  p.fill(0, ramps_top - 1, kWidth - 1, ramps_top - 1, kBlack);
  p.fill(0, ramps_top + 4 * ramp_h, kWidth - 1, ramps_top + 4 * ramp_h, kBlack);

  draw_arrow(p, kWidth / 2, 14, 150);
  draw_label(p, 24, 104, "320X240", 2);
  draw_label(p, kWidth - 24 - label_width("24-BIT", 2), 104, "24-BIT", 2);

  // Corner labels, two pixels inside the frame.
  constexpr int inset = 4, scale = 2;
  const int right = kWidth - inset, bottom = kHeight - inset;
  draw_label(p, inset, inset, "TL", scale);
  draw_label(p, right - label_width("TR", scale), inset, "TR", scale);
  draw_label(p, inset, bottom - label_height(scale), "BL", scale);
  draw_label(p, right - label_width("BR", scale), bottom - label_height(scale), "BR", scale);

  // The frame: outermost ring white, the next one black.
  for (int x = 0; x < kWidth; ++x) {
    p.set(x, 0, kWhite), p.set(x, kHeight - 1, kWhite);
    p.set(x, 1, kBlack), p.set(x, kHeight - 2, kBlack);
  }
  for (int y = 0; y < kHeight; ++y) {
    p.set(0, y, kWhite), p.set(kWidth - 1, y, kWhite);
    if (y >= 1 && y <= kHeight - 2) p.set(1, y, kBlack), p.set(kWidth - 2, y, kBlack);
  }
  return p;
}

void put16(std::string &out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Uncompressed 24-bit BMP: the two headers, then the rows bottom row first, blue green red.
// 320 x 3 bytes is already a multiple of 4, so the rows carry no padding.
std::string encode_bmp(const Picture &p) {
  constexpr uint32_t row_bytes = kWidth * 3, image_bytes = row_bytes * kHeight, offset = 14 + 40;
  std::string out;
  out += "BM";
  put32(out, offset + image_bytes);
  put16(out, 0);
  put16(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, kWidth);
  put32(out, kHeight);
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, image_bytes);
  put32(out, 2835);   // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = kHeight - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = p.at(x, y);
      out += static_cast<char>(c.b);
      out += static_cast<char>(c.g);
      out += static_cast<char>(c.r);
    }
  return out;
}

bool write_png(const Picture &p, const char *path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = p.at(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: picgen OUTPUT.bmp [PREVIEW.png]\n");
    return 2;
  }
  const Picture p = draw();
  const std::string bmp = encode_bmp(p);
  std::FILE *f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "picgen: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !write_png(p, argv[2])) {
    std::fprintf(stderr, "picgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

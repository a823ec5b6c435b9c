// The media library against Pillow: the fixtures and Pillow's decoding of them come from
// make_fixtures.py, run by the build into MEDIA_FIXTURES_DIR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "media_convert.h"
#include "media_image.h"
#include "media_text.h"

namespace {

std::string fixture(const std::string &name) {
  return std::string(MEDIA_FIXTURES_DIR) + "/" + name;
}

struct Ref {
  uint32_t w = 0, h = 0, c = 0;
  std::vector<uint8_t> px;
};

Ref read_ref(const std::string &name) {
  Ref r;
  std::ifstream in(fixture(name + ".ref"), std::ios::binary);
  in >> r.w >> r.h >> r.c;
  in.get();
  r.px.resize(size_t(r.w) * r.h * r.c);
  in.read(reinterpret_cast<char *>(r.px.data()), std::streamsize(r.px.size()));
  if (!in) r.w = r.h = 0;
  return r;
}

struct Loaded {
  MediaPicture pic{};
  int status = 0;
  Loaded(const std::string &name, const MediaLoadOptions *o = nullptr) {
    status = Media_LoadFile(fixture(name).c_str(), o, &pic);
  }
  ~Loaded() { Media_FreePicture(&pic); }
};

// The largest difference of any channel, picture against reference (same size and channels).
int max_difference(const MediaPicture &p, const Ref &r) {
  if (p.width != r.w || p.height != r.h || p.channels != r.c) return 1000;
  int worst = 0;
  for (size_t i = 0; i < r.px.size(); ++i) worst = std::max(worst, std::abs(int(p.pixels[i]) - int(r.px[i])));
  return worst;
}

class Decode : public ::testing::TestWithParam<const char *> {};

// Decoded without scaling, a picture is Pillow's exactly: every kind the library reads, with
// alpha and palettes, progressive JPEG, 1:1 BMP through the paint library's reader (whose
// RGB565 canvas keeps only the top bits: compared there), EXIF orientations.
TEST_P(Decode, IsPillowsPictureExactly) {
  const std::string name = GetParam();
  const Ref r = read_ref(name);
  ASSERT_GT(r.w, 0u) << name;
  const Loaded l(name);
  ASSERT_EQ(l.status, MEDIA_OK) << name << ": " << Media_StatusDetail();
  if (name.ends_with(".bmp")) {
    ASSERT_EQ(l.pic.width, r.w);
    ASSERT_EQ(l.pic.height, r.h);
    static constexpr int kBits[3] = {5, 6, 5};
    for (size_t i = 0; i < r.px.size(); ++i)
      ASSERT_EQ(l.pic.pixels[i] >> (8 - kBits[i % 3]), r.px[i] >> (8 - kBits[i % 3])) << "byte " << i;
    return;
  }
  EXPECT_EQ(max_difference(l.pic, r), 0) << name << " " << l.pic.width << "x" << l.pic.height << "x"
                                         << l.pic.channels;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Decode,
                         ::testing::Values("rgb.png", "noise.png", "rgba.png", "gray.png", "palette.png",
                                           "noise.bmp", "photo.jpg", "progressive.jpg", "gray.jpg", "turned6.png",
                                           "turned8.jpg", "turned3.png"));

// A 2000 x 1500 JPEG for a 320 x 240 box is decoded at a quarter of its size, as Pillow's
// draft mode decodes it, and then equal to it.
TEST(DecodeScaled, LargeJpegIsReducedWhileDecodingAsPillowsDraft) {
  const MediaLoadOptions o{0, 320, 240, MEDIA_FIT};
  const Loaded l("big.jpg", &o);
  ASSERT_EQ(l.status, MEDIA_OK) << Media_StatusDetail();
  EXPECT_EQ(max_difference(l.pic, read_ref("big.jpg.draft")), 0) << l.pic.width << "x" << l.pic.height;
  const MediaLoadOptions fill{0, 320, 240, MEDIA_FILL};
  const Loaded f("big.jpg", &fill);
  EXPECT_EQ(f.pic.width, 500u);   // 1/8 would be 250 x 188: less than the 320 x 240 fill needs
}

// Area average down (exact at a whole ratio, but for rounding), bilinear up as Pillow has
// them; at a ratio that is not whole, Pillow's box filter counts a source pixel whole where
// the area average weighs the part covered: within 12 levels of 255 on a gradient.
TEST(Resize, MatchesPillowsBoxAndBilinearFilters) {
  const Loaded src("scale-src.png");
  ASSERT_EQ(src.status, MEDIA_OK);
  struct Case {
    const char *ref;
    int tolerance;
  };
  for (const Case c : {Case{"scale-src.png.down", 1}, Case{"scale-src.png.up", 1}, Case{"scale-src.png.down-odd", 12}}) {
    const Ref r = read_ref(c.ref);
    MediaPicture out{};
    ASSERT_EQ(Media_Resize(&src.pic, r.w, r.h, &out), MEDIA_OK);
    EXPECT_LE(max_difference(out, r), c.tolerance) << c.ref;
    Media_FreePicture(&out);
  }
}

TEST(Animation, FramesAndDelaysAsTheFileHasThemThenTheEndThenAgain) {
  MediaAnimation *a = nullptr;
  ASSERT_EQ(Media_OpenAnimation(fixture("anim.gif").c_str(), 0, &a), MEDIA_OK);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3; ++i) {
      const MediaPicture *f = nullptr;
      uint32_t delay = 0;
      ASSERT_EQ(Media_NextFrame(a, &f, &delay), MEDIA_OK) << i;
      EXPECT_EQ(delay, uint32_t(100 * (i + 1)));
      const Ref r = read_ref("anim.gif." + std::to_string(i));
      ASSERT_EQ(f->width * f->height * 3, r.px.size());
      for (size_t p = 0; p < size_t(f->width) * f->height; ++p)
        ASSERT_TRUE(f->pixels[4 * p] == r.px[3 * p] && f->pixels[4 * p + 1] == r.px[3 * p + 1] &&
                    f->pixels[4 * p + 2] == r.px[3 * p + 2] && f->pixels[4 * p + 3] == 255)
            << "frame " << i << " pixel " << p;
    }
    const MediaPicture *f = nullptr;
    uint32_t delay = 0;
    EXPECT_EQ(Media_NextFrame(a, &f, &delay), MEDIA_END);
    ASSERT_EQ(Media_RewindAnimation(a), MEDIA_OK);
  }
  Media_CloseAnimation(a);
}

// Every kind of bad input: one status, nothing drawn, nothing leaked (the sanitizer build and
// valgrind run this too, through libpng's, libjpeg's and giflib's error paths).
TEST(BadInput, EachClassGivesItsStatusAndLeavesTheCanvasAlone) {
  struct Case {
    const char *file;
    int status;
  };
  const Case cases[] = {
      {"huge.png", MEDIA_ERR_TOO_LARGE},       {"hugescreen.gif", MEDIA_ERR_TOO_LARGE},
      {"truncated.png", MEDIA_ERR_CORRUPT},    {"badcrc.png", MEDIA_ERR_CORRUPT},
      {"midscan.jpg", MEDIA_ERR_CORRUPT},      {"header-only.jpg", MEDIA_ERR_CORRUPT},
      {"random.jpg", MEDIA_ERR_CORRUPT},
      {"empty.png", MEDIA_ERR_UNSUPPORTED},    {"text.txt", MEDIA_ERR_UNSUPPORTED},
      {"eight.bmp", MEDIA_ERR_UNSUPPORTED},    {"no-such-file.png", MEDIA_ERR_OPEN},
      {".", MEDIA_ERR_OPEN},
  };
  std::vector<uint8_t> canvas(320 * 240 * 2, 0x5A);
  Paint_SetQuiet(1);
  Paint_NewImage(canvas.data(), 320, 240, ROTATE_0, BLACK);
  const std::vector<uint8_t> before = canvas;
  for (const Case &c : cases) {
    const MediaDrawOptions o{MEDIA_FIT, MEDIA_DITHER_NONE, WHITE, 0};
    const int status = Media_DrawFile(fixture(c.file).c_str(), 0, 0, 320, 240, &o);
    EXPECT_EQ(status, c.status) << c.file << ": " << Media_StatusDetail();
    EXPECT_TRUE(canvas == before) << c.file;
  }
  // A GIF whose second frame lies outside its screen: the first is shown, the second refused.
  MediaAnimation *a = nullptr;
  ASSERT_EQ(Media_OpenAnimation(fixture("outside.gif").c_str(), 0, &a), MEDIA_OK);
  const MediaPicture *frame = nullptr;
  uint32_t delay = 0;
  EXPECT_EQ(Media_NextFrame(a, &frame, &delay), MEDIA_OK);
  EXPECT_EQ(Media_NextFrame(a, &frame, &delay), MEDIA_ERR_CORRUPT);
  EXPECT_NE(std::string(Media_StatusDetail()).find("outside the 16 x 16 screen"), std::string::npos);
  Media_CloseAnimation(a);
  // The limit is the caller's: a 320 x 240 picture is refused under 76799 pixels.
  MediaLoadOptions small{320 * 240 - 1, 0, 0, MEDIA_FIT};
  EXPECT_EQ(Loaded("rgb.png", &small).status, MEDIA_ERR_TOO_LARGE);
  small.max_pixels = 320 * 240;
  EXPECT_EQ(Loaded("rgb.png", &small).status, MEDIA_OK);
}

uint16_t canvas_pixel(const std::vector<uint8_t> &c, uint32_t w, uint32_t x, uint32_t y) {
  return uint16_t(c[(size_t(y) * w + x) * 2] << 8 | c[(size_t(y) * w + x) * 2 + 1]);
}

// Fitted: the picture in the middle, the letterbox in the background colour; transparent
// pixels blended over it; and the picture at its own size is Pillow's, rounded to RGB565.
TEST(Draw, FitsLetterboxesAndBlendsOverTheBackground) {
  std::vector<uint8_t> canvas(320 * 240 * 2, 0);
  Paint_SetQuiet(1);
  Paint_NewImage(canvas.data(), 320, 240, ROTATE_0, BLACK);
  const Loaded pic("rgba.png");   // 40 x 30, random alpha
  ASSERT_EQ(pic.status, MEDIA_OK);
  const uint16_t bg = Media_Rgb565(0, 0, 255);
  const MediaDrawOptions none{MEDIA_NONE, MEDIA_DITHER_NONE, bg, 0};
  ASSERT_EQ(Media_DrawPicture(&pic.pic, 10, 20, 60, 50, &none), MEDIA_OK);
  const Ref r = read_ref("rgba.png");
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 60; ++x) {
      // Centred: 10 columns and 10 rows of background before the picture.
      const int sx = int(x) - 10, sy = int(y) - 10;
      uint16_t want = bg;
      if (sx >= 0 && sy >= 0 && sx < 40 && sy < 30) {
        const uint8_t *p = &r.px[(size_t(sy) * 40 + size_t(sx)) * 4];
        const unsigned a = p[3];
        auto mix = [&](unsigned v, unsigned under) { return uint8_t((v * a + under * (255 - a) + 127) / 255); };
        want = Media_Rgb565(mix(p[0], 0), mix(p[1], 0), mix(p[2], 255));
      }
      ASSERT_EQ(canvas_pixel(canvas, 320, 10 + x, 20 + y), want) << x << "," << y;
    }
  EXPECT_EQ(canvas_pixel(canvas, 320, 9, 20), 0);   // outside the box: untouched
  // Fit into the whole canvas: 40 x 30 grows to 320 x 240 exactly, no letterbox.
  const MediaDrawOptions fit{MEDIA_FIT, MEDIA_DITHER_NONE, WHITE, 0};
  const Loaded wide("noise.png");   // 37 x 23: fits as 320 x 199, 20 rows above and 21 below
  ASSERT_EQ(Media_DrawPicture(&wide.pic, 0, 0, 320, 240, &fit), MEDIA_OK);
  EXPECT_EQ(canvas_pixel(canvas, 320, 100, 19), WHITE);
  EXPECT_NE(canvas_pixel(canvas, 320, 100, 20), WHITE);
  EXPECT_EQ(canvas_pixel(canvas, 320, 100, 219), WHITE);
}

// Only the part of the fitted picture that lands on the canvas is scaled, and it is the whole
// scaled picture's part exactly: filled, cropped by the canvas's edges, and at its own size.
TEST(Draw, ScalesOnlyThePartOnTheCanvasAsTheWholeWouldBe) {
  constexpr uint32_t W = 4, H = 300;
  std::vector<uint8_t> src(W * H * 3);
  uint32_t seed = 1;
  for (uint8_t &v : src) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  const MediaPicture pic{W, H, 3, src.data()};
  struct Case {
    uint8_t fit;
    int32_t x, y;
  };
  for (const Case k : {Case{MEDIA_FILL, 0, 0}, Case{MEDIA_FILL, -50, -30}, Case{MEDIA_NONE, 0, -100}}) {
    uint32_t tw = 0, th = 0;
    Media_FitSize(W, H, 320, 240, k.fit, &tw, &th);
    MediaPicture whole{};
    ASSERT_EQ(Media_Resize(&pic, tw, th, &whole), MEDIA_OK);
    std::vector<uint8_t> canvas(320 * 240 * 2, 0);
    Paint_SetQuiet(1);
    Paint_NewImage(canvas.data(), 320, 240, ROTATE_0, BLACK);
    const MediaDrawOptions o{k.fit, MEDIA_DITHER_NONE, WHITE, 0};
    ASSERT_EQ(Media_DrawPicture(&pic, k.x, k.y, 320, 240, &o), MEDIA_OK);
    const int64_t px = k.x + (320 - int64_t{tw}) / 2, py = k.y + (240 - int64_t{th}) / 2;
    for (uint32_t cy = 0; cy < 240; ++cy)
      for (uint32_t cx = 0; cx < 320; ++cx) {
        const int64_t sx = cx - px, sy = cy - py;
        uint16_t want = WHITE;
        if (cx >= uint32_t(k.x + 320) || cy >= uint32_t(k.y + 240))
          want = 0;   // outside the box: untouched
        else if (sx >= 0 && sy >= 0 && sx < int64_t{tw} && sy < int64_t{th}) {
          const uint8_t *s = whole.pixels + (size_t(sy) * tw + size_t(sx)) * 3;
          want = Media_Rgb565(s[0], s[1], s[2]);
        }
        ASSERT_EQ(canvas_pixel(canvas, 320, cx, cy), want) << int(k.fit) << " " << k.x << "," << k.y << " at " << cx << "," << cy;
      }
    Media_FreePicture(&whole);
  }
  // A picture one pixel wide filling the canvas grows to 320 x 32 million: the 240 rows shown
  // come from one source row, and nothing near the 30 GB of the whole is needed.
  constexpr uint32_t kTall = 100001;
  std::vector<uint8_t> strip(kTall * 3);
  for (uint32_t r = 0; r < kTall; ++r) {   // bands of 1000 rows, the middle one (50) around row 50000
    const uint32_t band = (r + 500) / 1000;
    strip[r * 3] = band % 2 ? 200 : 10;
    strip[r * 3 + 1] = 90;
    strip[r * 3 + 2] = uint8_t(band);
  }
  const MediaPicture thin{1, kTall, 3, strip.data()};
  std::vector<uint8_t> canvas(320 * 240 * 2, 0);
  Paint_NewImage(canvas.data(), 320, 240, ROTATE_0, BLACK);
  const MediaDrawOptions fill{MEDIA_FILL, MEDIA_DITHER_NONE, WHITE, 0};
  ASSERT_EQ(Media_DrawPicture(&thin, 0, 0, 320, 240, &fill), MEDIA_OK) << Media_StatusDetail();
  for (uint32_t cy = 0; cy < 240; ++cy)
    for (uint32_t cx = 0; cx < 320; ++cx) ASSERT_EQ(canvas_pixel(canvas, 320, cx, cy), Media_Rgb565(10, 90, 50)) << cx << "," << cy;
}

// Dithering: over every 8 x 8 block of a smooth gradient, the mean light of the RGB565
// picture stays much closer to the source's than plain rounding keeps it (which bands).
TEST(Draw, DitheringKeepsTheGradientsMeanLight) {
  constexpr uint32_t W = 256, H = 64;
  std::vector<uint8_t> src(W * H * 3);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (uint32_t k = 0; k < 3; ++k) src[(y * W + x) * 3 + k] = uint8_t(x / 4 + 40 * k);
  MediaPicture pic{W, H, 3, src.data()};
  double error[3] = {};
  for (uint8_t d : {MEDIA_DITHER_NONE, MEDIA_DITHER_ORDERED, MEDIA_DITHER_DIFFUSION}) {
    std::vector<uint8_t> canvas(W * H * 2);
    Paint_SetQuiet(1);
    Paint_NewImage(canvas.data(), W, H, ROTATE_0, BLACK);
    const MediaDrawOptions o{MEDIA_NONE, d, BLACK, 0};
    ASSERT_EQ(Media_DrawPicture(&pic, 0, 0, W, H, &o), MEDIA_OK);
    for (uint32_t by = 0; by < H; by += 8)
      for (uint32_t bx = 0; bx < W; bx += 8) {
        double got = 0, want = 0;
        for (uint32_t y = by; y < by + 8; ++y)
          for (uint32_t x = bx; x < bx + 8; ++x) {
            const unsigned r5 = canvas_pixel(canvas, W, x, y) >> 11;
            got += r5 * 255.0 / 31;
            want += src[(y * W + x) * 3];
          }
        error[d] += std::abs(got - want) / 64;
      }
    error[d] /= (W / 8) * (H / 8);
  }
  EXPECT_GT(error[MEDIA_DITHER_NONE], 1.0);
  EXPECT_LT(error[MEDIA_DITHER_ORDERED], error[MEDIA_DITHER_NONE] / 3);
  EXPECT_LT(error[MEDIA_DITHER_DIFFUSION], error[MEDIA_DITHER_NONE] / 3);
}

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Text drawn white on black against Pillow's FreeType rendering of the same string, font,
// size and place (Latin with accents, Greek, Arabic joined right to left): at most 2 % of the pixels differ by more than a quarter of full coverage,
// and the mean difference is below 4 levels of 255.
TEST(Text, LooksAsPillowDrawsIt) {
  const auto list = lines_of(fixture("text.list"));
  ASSERT_EQ(list.size(), 3u);
  for (const std::string &line : list) {
    std::istringstream in(line);
    std::string name, size_text, file, text;
    std::getline(in, name, '\t');
    std::getline(in, size_text, '\t');
    std::getline(in, file, '\t');
    std::getline(in, text);
    const auto size = uint32_t(std::stoul(size_text));
    const Ref r = read_ref("text-" + name);
    ASSERT_EQ(r.w, 320u);
    MediaFont *font = nullptr;
    ASSERT_EQ(Media_OpenFont(file.c_str(), size, &font), MEDIA_OK);
    std::vector<uint8_t> canvas(size_t(r.w) * r.h * 2, 0);
    Paint_SetQuiet(1);
    Paint_NewImage(canvas.data(), uint16_t(r.w), uint16_t(r.h), ROTATE_0, BLACK);
    ASSERT_EQ(Media_DrawText(font, text.c_str(), 4, 4, 316, 56, WHITE, MEDIA_ALIGN_LEFT, nullptr), MEDIA_OK);
    Media_CloseFont(font);
    size_t far = 0, ink = 0;
    double total = 0;
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w; ++x) {
        const int got = (canvas_pixel(canvas, r.w, x, y) >> 5 & 63) * 255 / 63;
        const int want = r.px[size_t(y) * r.w + x];
        total += std::abs(got - want);
        if (std::abs(got - want) > 64) ++far;
        if (want > 0) ++ink;
      }
    EXPECT_GT(ink, 200u) << name;
    EXPECT_LE(far, size_t(r.w) * r.h / 50) << name;
    EXPECT_LT(total / (r.w * r.h), 4.0) << name;
  }
}

// Shaping: Arabic joins (the lam-alef ligature makes one glyph of two letters) and runs right
// to left; combining marks compose with their letters; the advances are Pillow's (raqm).
TEST(Text, ShapesArabicAndCombiningMarks) {
  const auto list = lines_of(fixture("shaping.list"));
  ASSERT_EQ(list.size(), 2u) << "Pillow has no raqm layout here";
  const uint32_t want_glyphs[] = {9, 4};
  const int want_rtl[] = {1, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    std::istringstream in(list[i]);
    std::string file, text, advance;
    std::getline(in, file, '\t');
    std::getline(in, text, '\t');
    std::getline(in, advance);
    MediaFont *font = nullptr;
    ASSERT_EQ(Media_OpenFont(file.c_str(), 32, &font), MEDIA_OK);
    uint32_t glyphs = 0;
    int32_t adv = 0;
    int rtl = -1;
    ASSERT_EQ(Media_ShapeText(font, text.c_str(), &glyphs, &adv, &rtl), MEDIA_OK);
    Media_CloseFont(font);
    EXPECT_EQ(glyphs, want_glyphs[i]) << text;
    EXPECT_EQ(rtl, want_rtl[i]) << text;
    EXPECT_NEAR(adv / 64.0, std::stod(advance), 1.0) << text;
  }
}

TEST(Text, DefaultFontIsDejaVuAndGivesWayForArabic) {
  MediaFont *font = nullptr;
  ASSERT_EQ(Media_OpenFont(nullptr, 20, &font), MEDIA_OK);
  EXPECT_NE(std::string(Media_FontFile(font)).find("DejaVuSans"), std::string::npos);
  uint32_t glyphs = 0;
  ASSERT_EQ(Media_ShapeText(font, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", &glyphs, nullptr, nullptr), MEDIA_OK);
  EXPECT_GE(glyphs, 3u);
  Media_CloseFont(font);
  EXPECT_EQ(Media_OpenFont("/no/such/font.ttf", 20, &font), MEDIA_ERR_FONT);
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(Media_OpenFont(nullptr, 0, &font), MEDIA_ERR_ARGUMENT);
}

}  // namespace

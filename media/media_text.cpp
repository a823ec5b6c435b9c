#include "media_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"
#include "media_detail.h"

namespace {

using media::set_detail;

// One face at one size with its HarfBuzz font.
struct Face {
  FT_Face face = nullptr;
  hb_font_t *hb = nullptr;
  std::string file;
  ~Face() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
  }
};

}  // namespace

struct MediaFont {
  FT_Library library = nullptr;
  uint32_t size = 0;
  bool is_default = false;
  std::unique_ptr<Face> primary;
  std::unique_ptr<Face> fallback;   // the last font found for a text the primary lacks
  // A configuration of the font's own, not fontconfig's global one: it goes with the font, so
  // that a program that closes its fonts holds nothing of fontconfig's.
  FcConfig *fc = nullptr;
  ~MediaFont() {
    fallback.reset();
    primary.reset();
    if (library) FT_Done_FreeType(library);
    if (fc) FcConfigDestroy(fc);
  }
};

namespace {

int open_face(FT_Library lib, const std::string &file, uint32_t size, std::unique_ptr<Face> *out) {
  auto f = std::make_unique<Face>();
  f->file = file;
  if (const FT_Error e = FT_New_Face(lib, file.c_str(), 0, &f->face)) {
    f->face = nullptr;
    set_detail(file + ": " + (FT_Error_String(e) ? FT_Error_String(e) : "FreeType cannot read it"));
    return MEDIA_ERR_FONT;
  }
  if (FT_Set_Pixel_Sizes(f->face, 0, size) != 0) {
    set_detail(file + ": no " + std::to_string(size) + "-pixel size");
    return MEDIA_ERR_FONT;
  }
  f->hb = hb_ft_font_create_referenced(f->face);
  // Advances as the glyphs are drawn (hinted, whole pixels), so that letters keep their spacing.
  hb_ft_font_set_load_flags(f->hb, FT_LOAD_DEFAULT);
  *out = std::move(f);
  return MEDIA_OK;
}

// The file fontconfig gives for a pattern (and, when chars is not null, the first font that
// covers every one of them); empty when none.
std::string fontconfig_file(MediaFont *font, const char *pattern, FcCharSet *chars) {
  if (!font->fc) font->fc = FcInitLoadConfigAndFonts();
  FcConfig *config = font->fc;
  if (!config) return {};
  FcPattern *pat = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
  if (!pat) return {};
  if (chars) FcPatternAddCharSet(pat, FC_CHARSET, chars);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  std::string file;
  FcResult result;
  if (!chars) {
    if (FcPattern *match = FcFontMatch(config, pat, &result)) {
      FcChar8 *f = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch) file = reinterpret_cast<char *>(f);
      FcPatternDestroy(match);
    }
  } else if (FcFontSet *set = FcFontSort(config, pat, FcTrue, nullptr, &result)) {
    for (int i = 0; i < set->nfont && file.empty(); ++i) {
      FcCharSet *have = nullptr;
      FcChar8 *f = nullptr;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &have) == FcResultMatch && FcCharSetIsSubset(chars, have) &&
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) == FcResultMatch)
        file = reinterpret_cast<char *>(f);
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pat);
  return file;
}

struct BufferFree {
  void operator()(hb_buffer_t *b) const { hb_buffer_destroy(b); }
};
using Buffer = std::unique_ptr<hb_buffer_t, BufferFree>;

Buffer text_buffer(const char *utf8, size_t length) {
  Buffer b(hb_buffer_create());
  hb_buffer_add_utf8(b.get(), utf8, int(length), 0, int(length));
  hb_buffer_guess_segment_properties(b.get());
  return b;
}

// The face that draws this text: the font's own, or for the default font one that has every
// character when its own lacks some.
Face *face_for(MediaFont *font, const std::string &text) {
  if (!font->is_default) return font->primary.get();
  const Buffer b = text_buffer(text.data(), text.size());
  unsigned n = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(b.get(), &n);
  auto covers = [&](FT_Face face) {
    for (unsigned i = 0; i < n; ++i) {
      const uint32_t cp = info[i].codepoint;
      if (cp > 0x20 && cp != 0x200C && cp != 0x200D && FT_Get_Char_Index(face, cp) == 0) return false;
    }
    return true;
  };
  if (covers(font->primary->face)) return font->primary.get();
  if (font->fallback && covers(font->fallback->face)) return font->fallback.get();
  FcCharSet *chars = FcCharSetCreate();
  for (unsigned i = 0; i < n; ++i)
    if (info[i].codepoint > 0x20) FcCharSetAddChar(chars, info[i].codepoint);
  const std::string file = fontconfig_file(font, "sans-serif", chars);
  FcCharSetDestroy(chars);
  if (file.empty() || file == font->primary->file) return font->primary.get();
  std::unique_ptr<Face> f;
  if (open_face(font->library, file, font->size, &f) != MEDIA_OK) return font->primary.get();
  font->fallback = std::move(f);
  return font->fallback.get();
}

// Which way a character runs: right to left (Hebrew, Arabic and their neighbours), left to
// right (every other letter and digit), or neither (spaces, punctuation, marks), which takes
// the way of what surrounds it.
enum class Way { Ltr, Rtl, Neutral };

Way way_of(uint32_t cp) {
  if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
      (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF))
    return Way::Rtl;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      return Way::Ltr;
    default:
      return Way::Neutral;
  }
}

// A line shaped: its runs of one direction each, in the order they stand on the glass (one
// level of embedding: runs against the line's own direction, which its first letter sets).
struct Shaped {
  std::vector<Buffer> runs;
  int32_t advance = 0;   // 1/64 pixels
  bool rtl = false;
  uint32_t glyphs = 0;
};

Shaped shape(Face *face, const std::string &text) {
  Shaped s;
  const Buffer chars = text_buffer(text.data(), text.size());
  unsigned n = 0;
  const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(chars.get(), &n);
  std::vector<Way> ways(n);
  Way base = Way::Neutral;
  for (unsigned i = 0; i < n; ++i) {
    ways[i] = way_of(info[i].codepoint);
    if (base == Way::Neutral) base = ways[i];
  }
  if (base == Way::Neutral) base = Way::Ltr;
  s.rtl = base == Way::Rtl;
  // Neutrals between two of one way go that way; others the line's.
  for (unsigned i = 0; i < n;) {
    if (ways[i] != Way::Neutral) {
      ++i;
      continue;
    }
    unsigned j = i;
    while (j < n && ways[j] == Way::Neutral) ++j;
    const Way before = i > 0 ? ways[i - 1] : base, after = j < n ? ways[j] : base;
    for (unsigned k = i; k < j; ++k) ways[k] = before == after ? before : base;
    i = j;
  }
  for (unsigned i = 0; i < n;) {
    unsigned j = i;
    while (j < n && ways[j] == ways[i]) ++j;
    const unsigned from = info[i].cluster, to = j < n ? info[j].cluster : unsigned(text.size());
    Buffer run(hb_buffer_create());
    // The whole line is the run's context, so that joining sees across the run's ends.
    hb_buffer_add_utf8(run.get(), text.data(), int(text.size()), from, int(to - from));
    hb_buffer_set_direction(run.get(), ways[i] == Way::Rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(run.get());
    hb_shape(face->hb, run.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(run.get(), &count);
    for (unsigned k = 0; k < count; ++k) s.advance += pos[k].x_advance;
    s.glyphs += count;
    s.runs.push_back(std::move(run));
    i = j;
  }
  if (s.rtl) std::reverse(s.runs.begin(), s.runs.end());
  return s;
}

// The lines of a paragraph in the width, broken at spaces; a word wider than the width has a
// line of its own.
std::vector<std::string> break_lines(Face *face, const std::string &paragraph, uint32_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at <= paragraph.size()) {
    size_t end = paragraph.find(' ', at);
    if (end == std::string::npos) end = paragraph.size();
    const std::string word = paragraph.substr(at, end - at);
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && shape(face, candidate).advance > int64_t{width} * 64) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    at = end + 1;
  }
  lines.push_back(line);
  return lines;
}

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

uint8_t expand5(unsigned v) { return uint8_t(v << 3 | v >> 2); }
uint8_t expand6(unsigned v) { return uint8_t(v << 2 | v >> 4); }

struct Box {
  int64_t x0, y0, x1, y1;   // exclusive ends, already inside the canvas's reach
};

// One glyph's coverage blended over the canvas, its top-left pixel at (gx, gy).
void blend_bitmap(const PaintReach &reach, const FT_Bitmap &bm, int64_t gx, int64_t gy, const Box &box,
                  const uint8_t ink[3]) {
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int64_t y = gy + r;
    if (y < box.y0 || y >= box.y1) continue;
    const uint8_t *cov = bm.buffer + ptrdiff_t(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      const int64_t x = gx + c;
      const unsigned a = cov[c];
      if (a == 0 || x < box.x0 || x >= box.x1) continue;
      uint8_t *p = Paint_ReachAt(reach, uint32_t(x), uint32_t(y));
      const unsigned v = unsigned(p[0]) << 8 | p[1];
      const unsigned under[3] = {expand5(v >> 11), expand6((v >> 5) & 0x3F), expand5(v & 0x1F)};
      unsigned q[3];
      static constexpr unsigned kLevels[3] = {31, 63, 31};
      for (int k = 0; k < 3; ++k) {
        const unsigned mixed = (ink[k] * a + under[k] * (255 - a) + 127) / 255;
        q[k] = (mixed * kLevels[k] + 127) / 255;
      }
      const unsigned out = q[0] << 11 | q[1] << 5 | q[2];
      p[0] = uint8_t(out >> 8);
      p[1] = uint8_t(out & 0xFF);
    }
  }
}

}  // namespace

extern "C" {

int Media_OpenFont(const char *path, uint32_t pixel_size, MediaFont **out) {
  if (!out) return MEDIA_ERR_ARGUMENT;
  *out = nullptr;
  if (pixel_size == 0 || pixel_size > 1000) {
    set_detail("a font size from 1 to 1000 pixels");
    return MEDIA_ERR_ARGUMENT;
  }
  std::unique_ptr<MediaFont> font(new (std::nothrow) MediaFont);
  if (!font) return MEDIA_ERR_NO_MEMORY;
  if (FT_Init_FreeType(&font->library) != 0) {
    font->library = nullptr;
    return MEDIA_ERR_NO_MEMORY;
  }
  font->size = pixel_size;
  std::string file = path ? path : "";
  if (file.empty()) {
    font->is_default = true;
    file = fontconfig_file(font.get(), "DejaVu Sans", nullptr);
    if (file.empty()) file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  }
  if (const int status = open_face(font->library, file, pixel_size, &font->primary)) return status;
  *out = font.release();
  return MEDIA_OK;
}

void Media_CloseFont(MediaFont *font) { delete font; }

const char *Media_FontFile(const MediaFont *font) { return font && font->primary ? font->primary->file.c_str() : ""; }

int Media_ShapeText(MediaFont *font, const char *utf8, uint32_t *glyphs, int32_t *advance_64, int *rtl) {
  if (!font || !utf8) return MEDIA_ERR_ARGUMENT;
  const std::string text(utf8);
  const Shaped s = shape(face_for(font, text), text);
  if (glyphs) *glyphs = s.glyphs;
  if (advance_64) *advance_64 = s.advance;
  if (rtl) *rtl = s.rtl;
  return MEDIA_OK;
}

int Media_DrawText(MediaFont *font, const char *utf8, int32_t x, int32_t y, uint16_t width, uint16_t height,
                   uint16_t colour, uint8_t align, uint32_t *used_height) {
  if (used_height) *used_height = 0;
  if (!font || !utf8 || !width || !height || align > MEDIA_ALIGN_RIGHT || !Paint.Image) return MEDIA_ERR_ARGUMENT;
  const std::string text(utf8);
  Face *face = face_for(font, text);
  const PaintReach reach = Paint_GetReach();
  const Box box{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0),
                std::min<int64_t>(int64_t{x} + width, reach.columns), std::min<int64_t>(int64_t{y} + height, reach.rows)};
  const uint8_t ink[3] = {expand5(colour >> 11), expand6((colour >> 5) & 0x3F), expand5(colour & 0x1F)};
  const FT_Size_Metrics &m = face->face->size->metrics;
  const int64_t ascent = (m.ascender + 63) / 64, line_height = (m.height + 63) / 64;
  int64_t baseline = int64_t{y} + ascent;
  size_t at = 0;
  uint32_t lines_drawn = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    for (const std::string &line : break_lines(face, text.substr(at, end - at), width)) {
      const Shaped s = shape(face, line);
      const int64_t line_px = (s.advance + 32) / 64;
      int64_t pen_x = int64_t{x} * 64;
      if (align == MEDIA_ALIGN_CENTER) pen_x += (int64_t{width} - line_px) * 32;
      if (align == MEDIA_ALIGN_RIGHT) pen_x += (int64_t{width} - line_px) * 64;
      int64_t pen_y = baseline * 64;
      // HarfBuzz gives each right-to-left run in visual order already: all drawn left to right.
      for (const Buffer &run : s.runs) {
        unsigned n = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(run.get(), &n);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(run.get(), &n);
        for (unsigned i = 0; i < n; ++i) {
          if (FT_Load_Glyph(face->face, info[i].codepoint, FT_LOAD_DEFAULT) == 0 &&
              FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_GlyphSlot g = face->face->glyph;
            const int64_t gx = floor_div(pen_x + pos[i].x_offset + 32, 64) + g->bitmap_left;
            const int64_t gy = floor_div(pen_y - pos[i].y_offset + 32, 64) - g->bitmap_top;
            if (g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) blend_bitmap(reach, g->bitmap, gx, gy, box, ink);
          }
          pen_x += pos[i].x_advance;
          pen_y -= pos[i].y_advance;
        }
      }
      baseline += line_height;
      ++lines_drawn;
    }
    at = end + 1;
  }
  if (used_height) *used_height = uint32_t(lines_drawn * line_height);
  return MEDIA_OK;
}

}  // extern "C"

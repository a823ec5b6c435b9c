// fontgen: generates the built-in font modules fonts/font*.cpp and fonts/contact-sheet.png.
//
//   fontgen --out DIR
//
// Sources (all read through FreeType, which reads the gzipped PCF bitmap fonts as well as the
// outline fonts):
//   Font8, Font12, Font16, Font20: the misc-fixed bitmap fonts 5x8, 6x12, 9x15 and 10x20 of
//     Debian's xfonts-base (public domain), copied pixel for pixel;
//   Font24: DejaVu Sans Mono of fonts-dejavu-core (Bitstream Vera licence), rasterised;
//   Font12CN, Font24CN: Noto Sans CJK SC of fonts-noto-cjk (SIL Open Font License 1.1),
//     rasterised; GB2312 codes are turned into Unicode with iconv.
// Every glyph is placed on one baseline per font; the generator stops with an error instead
// of writing a table in which any ink would fall outside its cell.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_BDF_H

#include <iconv.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string &msg) {
  std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
  std::exit(1);
}

constexpr const char *kMiscDir = "/usr/share/fonts/X11/misc/";
constexpr const char *kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char *kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char *kNotoFamily = "Noto Sans CJK SC";

// ---------------------------------------------------------------------------------------------
// FreeType

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

Library open_library() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) die("cannot start FreeType");
  return Library(lib);
}

Face open_face(FT_Library lib, const std::string &path, const char *family = nullptr) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) die("cannot open " + path);
  if (family == nullptr) return Face(face);
  // A collection: pick the face of the wanted family.
  const FT_Long count = face->num_faces;
  FT_Done_Face(face);
  for (FT_Long i = 0; i < count; ++i) {
    if (FT_New_Face(lib, path.c_str(), i, &face) != 0) die("cannot open " + path);
    if (face->family_name != nullptr && std::strcmp(face->family_name, family) == 0) return Face(face);
    FT_Done_Face(face);
  }
  die(std::string("no face '") + family + "' in " + path);
}

// One rendered glyph; (left, top) is the top-left ink corner relative to the pen on the baseline.
struct Raster {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> ink;  // width * rows, 1 = ink
  bool at(int c, int r) const { return ink[static_cast<size_t>(r * width + c)] != 0; }
};

enum class Render { Strike, Mono, Gray };

Raster render(FT_Face face, uint32_t codepoint, Render mode) {
  const FT_UInt index = FT_Get_Char_Index(face, codepoint);
  if (index == 0) die("no glyph for U+" + std::to_string(codepoint) + " in " + face->family_name);
  FT_Int32 flags = FT_LOAD_RENDER;
  if (mode != Render::Gray) flags |= FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;
  if (FT_Load_Glyph(face, index, flags) != 0) die("cannot render U+" + std::to_string(codepoint));
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap &bm = slot->bitmap;
  Raster r;
  r.left = slot->bitmap_left;
  r.top = slot->bitmap_top;
  r.width = static_cast<int>(bm.width);
  r.rows = static_cast<int>(bm.rows);
  r.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  r.ink.assign(static_cast<size_t>(r.width * r.rows), 0);
  for (int y = 0; y < r.rows; ++y) {
    const uint8_t *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < r.width; ++x) {
      bool on = false;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
        on = (row[x / 8] & (0x80 >> (x % 8))) != 0;
      else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
        on = row[x] >= 128;  // half coverage
      else
        die("unexpected pixel mode");
      r.ink[static_cast<size_t>(y * r.width + x)] = on ? 1 : 0;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Glyph cells

struct Cell {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // w * h, 1 = ink
  Cell(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height), 0) {}
  bool at(int c, int r) const { return px[static_cast<size_t>(r * w + c)] != 0; }

  // Places the glyph with its pen at column x0 on the baseline row; false if ink would leave
  // the columns [0, limit) or the rows of the cell.
  bool place(const Raster &g, int x0, int baseline, int limit) {
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.width; ++c) {
        if (!g.at(c, r)) continue;
        const int x = x0 + g.left + c, y = baseline - g.top + r;
        if (x < 0 || x >= limit || y < 0 || y >= h) return false;
        px[static_cast<size_t>(y * w + x)] = 1;
      }
    return true;
  }

  // Rows of whole bytes, leftmost pixel in the most significant bit, pad bits zero.
  std::vector<uint8_t> bytes() const {
    const int bpr = (w + 7) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(bpr * h), 0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (at(c, r)) out[static_cast<size_t>(r * bpr + c / 8)] |= static_cast<uint8_t>(0x80 >> (c % 8));
    return out;
  }
};

struct InkBox {
  int top = -1000000, bottom = 1000000;  // highest ink row above, lowest below the baseline
  int height() const { return top - bottom; }
  void add(const Raster &g) {
    if (g.rows == 0) return;
    top = std::max(top, g.top);
    bottom = std::min(bottom, g.top - g.rows);
  }
};

// ---------------------------------------------------------------------------------------------
// Fonts

struct Source {
  std::string what;     // the font, as named in the generated files
  std::string package;  // Debian package
  std::string licence;
  std::string notice;  // the source's own copyright notice, carried into the tables
};

// The COPYRIGHT property of a bitmap font.
std::string bdf_copyright(FT_Face face) {
  BDF_PropertyRec prop;
  if (FT_Get_BDF_Property(face, "COPYRIGHT", &prop) != 0 || prop.type != BDF_PROPERTY_TYPE_ATOM)
    die("no COPYRIGHT property in " + std::string(face->family_name));
  return prop.u.atom;
}

// The copyright string (name ID 0) of an outline font, in its English Unicode record.
std::string copyright_notice(FT_Face face) {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < n; i++) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_COPYRIGHT ||
        name.platform_id != TT_PLATFORM_MICROSOFT || name.language_id != TT_MS_LANGID_ENGLISH_UNITED_STATES)
      continue;
    std::string text;  // UTF-16BE, kept to ASCII for the comment it goes into
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      const unsigned unit = name.string[k] << 8 | name.string[k + 1];
      if (unit == 0xA9)
        text += "(c)";
      else if (unit == '\n')
        text += "\n// ";
      else if (unit >= 0x20 && unit < 0x7F)
        text += static_cast<char>(unit);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '/' || text.back() == '\n')) text.pop_back();
    return text;
  }
  die("no copyright notice in " + std::string(face->family_name));
}

struct Font {
  std::string name;  // Font8 ...
  std::string module;
  int w = 0, h = 0;
  int advance = 0;  // Chinese fonts: pen advance of the ASCII entries
  int baseline = 0;
  Source source;
  bool chinese = false;
  struct Glyph {
    std::array<uint8_t, 2> code{};
    std::string label;  // comment in the table
    Cell cell{0, 0};
  };
  std::vector<Glyph> glyphs;
};

std::string ascii_label(int c) {
  std::ostringstream s;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", c);
  s << hex << " '" << static_cast<char>(c) << "'";
  return s.str();
}

// The ASCII fonts: the glyphs of 0x20..0x7E centred in the cell on the pen advance, and
// vertically on the ink of all of them, which also fixes the one baseline.
Font ascii_font(const std::string &name, const std::string &module, int w, int h, FT_Face face,
                Render mode, const Source &src) {
  std::vector<Raster> rs;
  InkBox box;
  for (int c = 0x20; c <= 0x7E; ++c) {
    rs.push_back(render(face, static_cast<uint32_t>(c), mode));
    box.add(rs.back());
  }
  if (box.height() > h) die(name + ": ink is " + std::to_string(box.height()) + " rows high");
  Font f;
  f.name = name;
  f.module = module;
  f.w = w;
  f.h = h;
  f.source = src;
  f.baseline = (h - box.height()) / 2 + box.top;
  for (int c = 0x20; c <= 0x7E; ++c) {
    const Raster &g = rs[static_cast<size_t>(c - 0x20)];
    Font::Glyph glyph{{static_cast<uint8_t>(c), 0}, ascii_label(c), Cell(w, h)};
    const int x0 = (w - g.advance) / 2;
    if (!glyph.cell.place(g, x0, f.baseline, w)) die(name + ": " + ascii_label(c) + " does not fit");
    f.glyphs.push_back(std::move(glyph));
  }
  return f;
}

// Largest pixel size at which every printable ASCII glyph of an outline font fits the cell
// with a column to spare.
int fitting_size(FT_Face face, int w, int h, Render mode) {
  for (int size = h; size > 4; --size) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    InkBox box;
    bool fits = true;
    for (int c = 0x20; c <= 0x7E && fits; ++c) {
      const Raster g = render(face, static_cast<uint32_t>(c), mode);
      box.add(g);
      const int x0 = (w - g.advance) / 2;
      if (g.advance > w - 1 || (g.width > 0 && (x0 + g.left < 0 || x0 + g.left + g.width > w)))
        fits = false;
    }
    if (fits && box.height() <= h) return size;
  }
  die("no size fits");
}

uint32_t gb2312_to_unicode(uint8_t lead, uint8_t trail) {
  iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  if (cd == reinterpret_cast<iconv_t>(-1)) die("iconv has no GB2312");
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[4] = {};
  char *ip = in, *op = reinterpret_cast<char *>(out);
  size_t il = sizeof in, ol = sizeof out;
  const size_t n = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (n == static_cast<size_t>(-1) || ol != 0) die("not a GB2312 character");
  return static_cast<uint32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

uint32_t utf8_to_unicode(const std::string &s) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return b(0);
  if (s.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  die("unexpected character " + s);
}

struct CnCode {
  uint8_t lead, trail;
  const char *character;  // what the code must decode to (UTF-8)
};

// The Chinese fonts: ideographs fill the cell's width with their em square centred in the
// cell's height; the Latin letters stand on the same baseline, centred on the ASCII advance.
Font cn_font(const std::string &name, const std::string &module, int w, int h, int advance,
             FT_Face face, Render mode, const std::vector<CnCode> &codes, const Source &src) {
  const int size = w;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 == nullptr) die("no OS/2 table");
  const double ascent = static_cast<double>(os2->sTypoAscender) / face->units_per_EM;
  Font f;
  f.name = name;
  f.module = module;
  f.w = w;
  f.h = h;
  f.advance = advance;
  f.chinese = true;
  f.source = src;
  f.baseline = (h - size) / 2 + static_cast<int>(ascent * size + 0.5);
  for (const CnCode &code : codes) {
    Font::Glyph glyph{{code.lead, code.trail}, "", Cell(w, h)};
    const bool wide = code.lead >= 0x80;
    const uint32_t cp = wide ? gb2312_to_unicode(code.lead, code.trail) : code.lead;
    if (cp != utf8_to_unicode(code.character)) die(name + ": code does not decode to " + code.character);
    char label[64];
    if (wide)
      std::snprintf(label, sizeof label, "%02X %02X %s U+%04X", code.lead, code.trail, code.character, cp);
    else
      std::snprintf(label, sizeof label, "%02X %02X '%s'", code.lead, code.trail, code.character);
    glyph.label = label;
    const Raster g = render(face, cp, mode);
    const int x0 = std::max((wide ? w : advance) - g.advance, 0) / 2;
    if (!glyph.cell.place(g, x0, f.baseline, wide ? w : advance))
      die(name + ": " + code.character + " does not fit");
    f.glyphs.push_back(std::move(glyph));
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Output

std::string hex_line(const uint8_t *p, size_t n) {
  std::string s = "   ";
  char b[8];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, " 0x%02X,", p[i]);
    s += b;
  }
  return s + "\n";
}

void write_module(const Font &f, const std::filesystem::path &dir) {
  const int bpr = (f.w + 7) / 8;
  std::ostringstream o;
  o << "// " << f.name << ": " << f.w << " x " << f.h << " pixel cells";
  if (f.chinese)
    o << ", " << f.glyphs.size() << " entries (GB2312 characters and ASCII letters, the letters\n"
      << "// inked within their " << f.advance << "-column advance).\n";
  else
    o << ", the 95 printable ASCII characters 0x20..0x7E.\n";
  o << "// Generated by tools/fontgen/fontgen.cpp from " << f.source.what << ",\n"
    << "// Debian package " << f.source.package << ", licence: " << f.source.licence << ".\n";
  if (!f.source.notice.empty()) o << "// Source notice: " << f.source.notice << "\n";
  o
    << "// Do not edit; regenerate with tools/generate.sh fonts\n"
    << "#include \"fonts.h\"\n\n";
  if (!f.chinese) {
    o << "const uint8_t " << f.name << "_Table[" << f.glyphs.size() * static_cast<size_t>(bpr * f.h)
      << "] = {\n";
    for (const Font::Glyph &g : f.glyphs) {
      o << "    // " << g.label << "\n";
      const std::vector<uint8_t> b = g.cell.bytes();
      for (int r = 0; r < f.h; ++r) o << hex_line(&b[static_cast<size_t>(r * bpr)], static_cast<size_t>(bpr));
    }
    o << "};\n\nconst AsciiFont " << f.name << " = {" << f.name << "_Table, " << f.w << ", " << f.h
      << "};\n";
  } else {
    o << "// The bytes of each Bitmap after the glyph stay zero.\n";
    o << "const CnGlyph " << f.name << "_Table[" << f.glyphs.size() << "] = {\n";
    int entry = 0;
    for (const Font::Glyph &g : f.glyphs) {
      char head[64];
      std::snprintf(head, sizeof head, "    // %d: ", entry++);
      o << head << g.label << "\n";
      std::snprintf(head, sizeof head, "    {{0x%02X, 0x%02X},\n     {\n", g.code[0], g.code[1]);
      o << head;
      const std::vector<uint8_t> b = g.cell.bytes();
      for (int r = 0; r < f.h; ++r)
        o << "    " << hex_line(&b[static_cast<size_t>(r * bpr)], static_cast<size_t>(bpr));
      o << "     }},\n";
    }
    o << "};\n\nconst CnFont " << f.name << " = {" << f.name << "_Table, " << f.glyphs.size() << ", "
      << f.advance << ", " << f.w << ", " << f.h << "};\n";
  }
  const std::filesystem::path path = dir / (f.module + ".cpp");
  std::ofstream out(path, std::ios::binary);
  out << o.str();
  if (!out) die("cannot write " + path.string());
}

// The contact sheet: every glyph of every font, each cell at a fixed scale on a grey ground with
// its baseline row tinted, so placement and the shared baseline can be checked by eye.
class Sheet {
 public:
  static constexpr int kScale = 4;
  static constexpr int kGap = 4;
  static constexpr int kWidth = 19 * (17 * kScale + kGap) + kGap;

  explicit Sheet(const Font &label_font) : label_(label_font) {}

  void add(const Font &f) {
    const int cw = f.w * kScale, ch = f.h * kScale;
    const int per_row = std::max(1, (kWidth - kGap) / (cw + kGap));
    label(f);
    for (size_t i = 0; i < f.glyphs.size(); ++i) {
      const int x = kGap + static_cast<int>(i % static_cast<size_t>(per_row)) * (cw + kGap);
      const int y = y_ + static_cast<int>(i / static_cast<size_t>(per_row)) * (ch + kGap);
      grow(y + ch + kGap);
      const bool ascii_entry = f.chinese && f.glyphs[i].code[0] < 0x80;
      draw_cell(f, f.glyphs[i].cell, x, y, kScale, true, ascii_entry ? f.advance : f.w);
    }
    const int rows = static_cast<int>((f.glyphs.size() + static_cast<size_t>(per_row) - 1) / static_cast<size_t>(per_row));
    y_ += rows * (ch + kGap) + 2 * kGap;
  }

  void write(const std::filesystem::path &path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(kWidth);
    img.height = static_cast<png_uint_32>(y_);
    img.format = PNG_FORMAT_RGB;
    grow(y_);
    if (png_image_write_to_file(&img, path.c_str(), 0, rgb_.data(), kWidth * 3, nullptr) == 0)
      die("cannot write " + path.string());
  }

 private:
  void grow(int height) {
    const size_t need = static_cast<size_t>(height) * kWidth * 3;
    if (rgb_.size() < need) rgb_.resize(need, 255);
  }
  void fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w && xx < kWidth; ++xx) {
        uint8_t *p = &rgb_[(static_cast<size_t>(yy) * kWidth + static_cast<size_t>(xx)) * 3];
        p[0] = r, p[1] = g, p[2] = b;
      }
  }
  // Columns from `advance` on (the strip past an ASCII entry's advance) get a lighter ground.
  void draw_cell(const Font &f, const Cell &c, int x, int y, int scale, bool ground, int advance) {
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col) {
        const int px = x + col * scale, py = y + r * scale;
        if (c.at(col, r))
          fill(px, py, scale, scale, 0, 0, 0);
        else if (!ground)
          continue;
        else if (r == f.baseline)
          fill(px, py, scale, scale, 190, 215, 245);
        else if (col < advance)
          fill(px, py, scale, scale, 220, 220, 220);
        else
          fill(px, py, scale, scale, 242, 242, 242);
      }
  }
  void label(const Font &f) {
    std::string text = f.name + "  " + std::to_string(f.w) + "x" + std::to_string(f.h);
    if (f.chinese) text += "  ASCII advance " + std::to_string(f.advance);
    text += "  " + f.source.what;
    const int scale = 2;
    grow(y_ + label_.h * scale + kGap);
    int x = kGap;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c <= 0x7E && x + label_.w * scale <= kWidth)
        draw_cell(label_, label_.glyphs[c - 0x20u].cell, x, y_, scale, false, label_.w);
      x += label_.w * scale;
    }
    y_ += label_.h * scale + kGap;
  }

  const Font &label_;
  std::vector<uint8_t> rgb_;
  int y_ = kGap;
};

// Cells as text: '#' ink, '.' ground, '_' the baseline row, '|' the strip past an advance.
void print_art(const Font &f) {
  for (const Font::Glyph &g : f.glyphs) {
    std::printf("%s\n", g.label.c_str());
    const int limit = f.chinese && g.code[0] < 0x80 ? f.advance : f.w;
    for (int r = 0; r < f.h; ++r) {
      for (int c = 0; c < f.w; ++c)
        std::putchar(g.cell.at(c, r) ? '#' : c >= limit ? '|' : r == f.baseline ? '_' : '.');
      std::putchar('\n');
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::filesystem::path out;
  std::string art;  // a font whose cells are also printed as text, for a close look
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      out = argv[++i];
    else if (std::strcmp(argv[i], "--art") == 0 && i + 1 < argc)
      art = argv[++i];
    else
      die("usage: fontgen --out DIR [--art FONTNAME]");
  }
  if (out.empty()) die("usage: fontgen --out DIR [--art FONTNAME]");

  const Library lib = open_library();
  const Source misc_pd{"", "xfonts-base", "public domain", ""};
  std::vector<Font> fonts;

  struct Strike {
    const char *name, *module, *file;
    int w, h;
  };
  for (const Strike &s : {Strike{"Font8", "font8", "5x8", 5, 8}, Strike{"Font12", "font12", "6x12", 7, 12},
                          Strike{"Font16", "font16", "9x15", 11, 16}, Strike{"Font20", "font20", "10x20", 14, 20}}) {
    const Face face = open_face(lib.get(), std::string(kMiscDir) + s.file + ".pcf.gz");
    if (face->num_fixed_sizes < 1 || FT_Select_Size(face.get(), 0) != 0) die(std::string(s.file) + " has no strike");
    Source src = misc_pd;
    src.notice = bdf_copyright(face.get());
    if (src.notice.find("Public domain") == std::string::npos) die(std::string(s.file) + " is not public domain");
    src.what = std::string("the misc-fixed bitmap font ") + s.file + " (" + s.file + ".pcf.gz)";
    fonts.push_back(ascii_font(s.name, s.module, s.w, s.h, face.get(), Render::Strike, src));
  }
  {
    const Face face = open_face(lib.get(), kDejaVuMono);
    const int size = fitting_size(face.get(), 17, 24, Render::Mono);
    FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(size));
    const Source src{"DejaVu Sans Mono (DejaVuSansMono.ttf) rasterised at " + std::to_string(size) + " px",
                     "fonts-dejavu-core", "Bitstream Vera Fonts licence (DejaVu changes public domain)",
                     copyright_notice(face.get())};
    fonts.push_back(ascii_font("Font24", "font24", 17, 24, face.get(), Render::Mono, src));
  }
  {
    const Face face = open_face(lib.get(), kNotoCjk, kNotoFamily);
    const Source noto{"Noto Sans CJK SC (NotoSansCJK-Regular.ttc) rasterised at ", "fonts-noto-cjk",
                      "SIL Open Font License 1.1", copyright_notice(face.get())};
    const std::vector<CnCode> cn12 = {
        {0xC4, 0xE3, "你"}, {0xBA, 0xC3, "好"}, {0xCA, 0xF7, "树"}, {0xDD, 0xAE, "莓"}, {0xC5, 0xC9, "派"},
        {0x61, 0x00, "a"},  {0x62, 0x00, "b"},  {0x63, 0x00, "c"},  {0x41, 0x00, "A"},
    };
    const std::vector<CnCode> cn24 = {
        {0xC4, 0xE3, "你"}, {0xBA, 0xC3, "好"}, {0xCE, 0xA2, "微"}, {0xC8, 0xED, "软"}, {0xD1, 0xC5, "雅"},
        {0xBA, 0xDA, "黑"}, {0xB4, 0xCB, "此"}, {0xD7, 0xD6, "字"}, {0xCC, 0xE5, "体"}, {0xCF, 0xC2, "下"},
        {0xB6, 0xD4, "对"}, {0xD3, 0xA6, "应"}, {0xB5, 0xC4, "的"}, {0xB5, 0xE3, "点"}, {0xD5, 0xF3, "阵"},
        {0xCE, 0xAA, "为"}, {0xCA, 0xF7, "树"}, {0xDD, 0xAE, "莓"}, {0xC5, 0xC9, "派"}, {0x41, 0x00, "A"},
        {0x61, 0x00, "a"},  {0x62, 0x00, "b"},  {0x63, 0x00, "c"},  {0xCA, 0xBE, "示"}, {0xB7, 0xB6, "范"},
        {0xCE, 0xC4, "文"}, {0xB1, 0xBE, "本"},
    };
    Source src = noto;
    src.what += "16 px";
    fonts.push_back(cn_font("Font12CN", "font12CN", 16, 21, 11, face.get(), Render::Mono, cn12, src));
    src = noto;
    src.what += "32 px";
    fonts.push_back(cn_font("Font24CN", "font24CN", 32, 41, 24, face.get(), Render::Mono, cn24, src));
  }

  std::filesystem::create_directories(out);
  Sheet sheet(fonts[1]);  // labels in Font12
  for (const Font &f : fonts) {
    write_module(f, out);
    sheet.add(f);
    if (f.name == art) print_art(f);
  }
  sheet.write(out / "contact-sheet.png");
  return 0;
}

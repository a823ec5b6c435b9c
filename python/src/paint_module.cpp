// lcd2inch._paint: the paint library's canvas for Python, with the fonts, the colours and the
// conversions of pictures into a canvas. The package wraps it (lcd2inch.Canvas); the drawing
// itself is the C library's, call for call, so a picture drawn here is the C program's pixel
// for pixel.
//
// The paint library draws on one global record (Paint). Each canvas keeps a record of its own
// and puts it in place for the length of one call; the interpreter lock makes the calls one at
// a time, and no call gives the lock up while it draws.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"
#include "fonts.h"
#ifdef LCD_PY_MEDIA
#include "media_convert.h"
#include "media_image.h"
#include "media_text.h"
#endif

namespace py = pybind11;

namespace {

// A font as Python sees it: one of the built-in tables, ASCII or GB2312.
struct Font {
  const char *name;
  const AsciiFont *ascii;
  const CnFont *cn;
  uint16_t width() const { return ascii != nullptr ? ascii->Width : cn->Width; }
  uint16_t height() const { return ascii != nullptr ? ascii->Height : cn->Height; }
};

const Font kFonts[] = {
    {"FONT8", &Font8, nullptr},         {"FONT12", &Font12, nullptr},     {"FONT16", &Font16, nullptr},
    {"FONT20", &Font20, nullptr},       {"FONT24", &Font24, nullptr},     {"FONT12CN", nullptr, &Font12CN},
    {"FONT24CN", nullptr, &Font24CN},
};

[[noreturn]] void value_error(const std::string &what) { throw py::value_error(what); }

uint16_t coordinate(int64_t v, const char *name) {
  if (v < 0 || v > 0xFFFF) value_error(std::string(name) + " must lie in 0 to 65535, not " + std::to_string(v));
  return static_cast<uint16_t>(v);
}

// 0xRRGGBB or (r, g, b), to RGB565 by dropping the low bits (as the picture readers do), so
// that each of the library's colours, written as its 0xRRGGBB, comes back exactly.
uint16_t colour_of(py::handle c, const char *name = "colour") {
  uint32_t r = 0, g = 0, b = 0;
  PyObject *o = c.ptr();
  if (PyLong_Check(o) && !PyBool_Check(o)) {
    const long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    if (v < 0 || v > 0xFFFFFF)
      value_error(std::string(name) + " as a number is 0xRRGGBB, 0 to 0xFFFFFF, not " + std::string(py::str(c)));
    r = uint32_t(v >> 16) & 0xFF;
    g = uint32_t(v >> 8) & 0xFF;
    b = uint32_t(v) & 0xFF;
  } else if (PyTuple_Check(o) || PyList_Check(o)) {
    // Read through the C API: a drawing call's colour is on every call's path.
    if (PySequence_Fast_GET_SIZE(o) != 3) value_error(std::string(name) + " as a sequence is (r, g, b)");
    PyObject **items = PySequence_Fast_ITEMS(o);
    uint32_t *parts[3] = {&r, &g, &b};
    for (size_t i = 0; i < 3; ++i) {
      if (!PyLong_Check(items[i])) throw py::type_error(std::string(name) + ": (r, g, b) takes integers");
      const long v = PyLong_AsLong(items[i]);
      if (v == -1 && PyErr_Occurred()) PyErr_Clear();
      if (v < 0 || v > 255) value_error(std::string(name) + ": each of r, g and b lies in 0 to 255");
      *parts[i] = uint32_t(v);
    }
  } else {
    throw py::type_error(std::string(name) + " is 0xRRGGBB, (r, g, b) or one of the named colours, not " +
                         std::string(py::str(py::type::of(c).attr("__name__"))));
  }
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Text's background: None leaves the ground as it is (the library's FONT_BACKGROUND, white,
// which is also what white itself does).
uint16_t background_of(py::handle c) { return c.is_none() ? FONT_BACKGROUND : colour_of(c, "background"); }

uint8_t expand5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t expand6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

enum class Pixels { Rgb888, Rgb565Little, Rgb565Big, Rgbx8888 };

size_t bytes_per_pixel(Pixels kind) { return kind == Pixels::Rgb888 ? 3 : kind == Pixels::Rgbx8888 ? 4 : 2; }

// GCC vectorises this loop at -O3 alone; clang does at -O2 and has no optimize attribute.
#if defined(__clang__)
#define LCD_VECTORISE
#else
#define LCD_VECTORISE [[gnu::optimize("O3")]]
#endif

// n pixels of a picture row to a buffer row, high byte first. Written for the compiler to
// vectorise: one 16-bit value a pixel, stored whole.
LCD_VECTORISE void convert_row(Pixels kind, const uint8_t *__restrict from, uint8_t *__restrict to,
                                         size_t n) {
  uint16_t out[512];
  for (size_t done = 0; done < n;) {
    const size_t m = std::min<size_t>(n - done, 512);
    const uint8_t *f = from + done * bytes_per_pixel(kind);
    // Each pixel's colour, then stored as a native word whose bytes lie high byte first.
    const auto high_first = [](uint16_t v) {
      return std::endian::native == std::endian::little ? uint16_t(v >> 8 | v << 8) : v;
    };
    if (kind == Pixels::Rgb888) {
      // Four pixels from three words at a time, which the compiler keeps in vector registers.
      size_t i = 0;
      for (; i + 4 <= m; i += 4) {
        uint32_t w[3];
        std::memcpy(w, f + 3 * i, sizeof w);
        if constexpr (std::endian::native == std::endian::big)
          for (uint32_t &word : w) word = __builtin_bswap32(word);
        const uint32_t p[4] = {w[0], w[0] >> 24 | w[1] << 8, w[1] >> 16 | w[2] << 16, w[2] >> 8};
        for (size_t k = 0; k < 4; ++k)
          out[i + k] = high_first(uint16_t((p[k] & 0xF8) << 8 | (p[k] >> 5 & 0x7E0) | (p[k] >> 19 & 0x1F)));
      }
      for (; i < m; ++i)
        out[i] = high_first(uint16_t((f[3 * i] & 0xF8) << 8 | (f[3 * i + 1] & 0xFC) << 3 | f[3 * i + 2] >> 3));
    } else if (kind == Pixels::Rgbx8888) {
      // Pillow's own layout of an RGB image: red, green, blue and a byte to spare.
      for (size_t i = 0; i < m; ++i)
        out[i] = high_first(uint16_t((f[4 * i] & 0xF8) << 8 | (f[4 * i + 1] & 0xFC) << 3 | f[4 * i + 2] >> 3));
    } else if (kind == Pixels::Rgb565Little) {
      for (size_t i = 0; i < m; ++i) out[i] = high_first(uint16_t(f[2 * i + 1] << 8 | f[2 * i]));
    } else {
      for (size_t i = 0; i < m; ++i) out[i] = high_first(uint16_t(f[2 * i] << 8 | f[2 * i + 1]));
    }
    // out holds each pixel's bytes in buffer order as a native word.
    std::memcpy(to + 2 * done, out, 2 * m);
    done += m;
  }
}

#ifdef LCD_PY_MEDIA
// A str or any path-like object, as open() takes it.
std::string path_of(py::handle path) {
  return py::module_::import("os").attr("fsdecode")(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

// A media library failure as the Python exception it is, with the library's words.
[[noreturn]] void media_error(int status, const std::string &what) {
  std::string text = what + ": " + Media_StatusText(status);
  const char *detail = Media_StatusDetail();
  if (detail != nullptr && *detail != '\0') text += std::string(" (") + detail + ")";
  switch (status) {
    case MEDIA_ERR_OPEN: PyErr_SetString(PyExc_FileNotFoundError, text.c_str()); break;
    case MEDIA_ERR_NO_MEMORY: PyErr_SetString(PyExc_MemoryError, text.c_str()); break;
    default: PyErr_SetString(PyExc_ValueError, text.c_str()); break;
  }
  throw py::error_already_set();
}

// A font file at a pixel size, through FreeType and HarfBuzz (fontconfig's DejaVu Sans when
// no file is named).
class TrueTypeFont {
 public:
  TrueTypeFont(py::handle path_like, int64_t size) {
    if (size < 1 || size > 1024) value_error("size lies in 1 to 1024 pixels");
    const std::optional<std::string> path =
        path_like.is_none() ? std::nullopt : std::optional<std::string>(path_of(path_like));
    if (path && access(path->c_str(), R_OK) != 0) {
      // FreeType says only that it cannot read it: the file's own reason is the better one.
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path->c_str());
      throw py::error_already_set();
    }
    const int status = Media_OpenFont(path ? path->c_str() : nullptr, uint32_t(size), &font_);
    if (status != MEDIA_OK) media_error(status, path ? *path : std::string("the default font"));
    size_ = uint32_t(size);
  }
  ~TrueTypeFont() { Media_CloseFont(font_); }
  TrueTypeFont(const TrueTypeFont &) = delete;
  TrueTypeFont &operator=(const TrueTypeFont &) = delete;
  MediaFont *get() const { return font_; }
  std::string file() const { return Media_FontFile(font_); }
  uint32_t size() const { return size_; }

 private:
  MediaFont *font_ = nullptr;
  uint32_t size_ = 0;
};

uint8_t choice(const std::string &value, std::initializer_list<const char *> names, const char *what) {
  uint8_t i = 0;
  std::string all;
  for (const char *name : names) {
    if (value == name) return i;
    all += std::string(i ? ", " : "") + name;
    ++i;
  }
  value_error(std::string(what) + " is one of " + all + ", not '" + value + "'");
}
#endif

class Canvas {
 public:
  Canvas(int64_t width, int64_t height, int64_t rotation, int64_t mirror, py::handle background) {
    if (width < 1 || width > 0x7FFF) value_error("width lies in 1 to 32767");
    if (height < 1 || height > 0xFFFF) value_error("height lies in 1 to 65535");
    check_rotation(rotation);
    check_mirror(mirror);
    const uint16_t colour = colour_of(background, "background");
    buffer_.assign(size_t(width) * size_t(height) * 2, 0);
    Paint_NewImage(buffer_.data(), uint16_t(width), uint16_t(height), uint16_t(rotation), colour);
    Paint_SetMirroring(uint8_t(mirror));
    record_ = Paint;
    Active a(*this);
    Paint_Clear(colour);
  }

  uint16_t width() const { return record_.Width; }
  uint16_t height() const { return record_.Height; }
  uint16_t buffer_width() const { return record_.MemWidth; }
  uint16_t buffer_height() const { return record_.MemHeight; }
  uint16_t rotation() const { return record_.Rotate; }
  uint16_t mirror() const { return record_.Mirror; }
  void set_rotation(int64_t rotation) {
    check_rotation(rotation);
    Active a(*this);
    Paint_SetRotate(uint16_t(rotation));
  }
  void set_mirror(int64_t mirror) {
    check_mirror(mirror);
    Active a(*this);
    Paint_SetMirroring(uint8_t(mirror));
  }

  std::vector<uint8_t> &buffer() { return buffer_; }

  void clear(py::handle colour) {
    const uint16_t c = colour_of(colour);
    Active a(*this);
    Paint_Clear(c);
  }

  void clear_window(int64_t x0, int64_t y0, int64_t x1, int64_t y1, py::handle colour) {
    const uint16_t c = colour_of(colour);
    Active a(*this);
    Paint_ClearWindows(coordinate(x0, "x0"), coordinate(y0, "y0"), coordinate(x1, "x1"), coordinate(y1, "y1"), c);
  }

  void set_pixel(int64_t x, int64_t y, py::handle colour) {
    const uint16_t c = colour_of(colour);
    if (x < 0 || y < 0 || x >= width() || y >= height()) outside("set_pixel", x, y, true);
    Active a(*this);
    Paint_SetPixel(uint16_t(x), uint16_t(y), c);
  }

  // The RGB565 value at logical (x, y).
  uint16_t pixel(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) outside("pixel", x, y, true);
    Active a(*this);
    const PaintReach reach = Paint_GetReach();
    if (!Paint_InReach(reach, uint64_t(x), uint64_t(y), 1, 1)) return 0;
    const uint8_t *p = Paint_ReachAt(reach, uint32_t(x), uint32_t(y));
    return uint16_t(p[0] << 8 | p[1]);
  }

  void draw_point(int64_t x, int64_t y, py::handle colour, int64_t size, int64_t style) {
    const uint16_t c = colour_of(colour);
    check_size(size, "size");
    if (style != POINT_CENTERED && style != POINT_CORNER) value_error("style is POINT_CENTERED or POINT_CORNER");
    start("draw_point", x, y);
    Active a(*this);
    Paint_DrawPoint(uint16_t(x), uint16_t(y), c, uint32_t(size), uint32_t(style));
  }

  void draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, py::handle colour, int64_t width,
                 int64_t style) {
    const uint16_t c = colour_of(colour);
    check_size(width, "width");
    if (style != LINE_SOLID && style != LINE_DOTTED) value_error("style is LINE_SOLID or LINE_DOTTED");
    start("draw_line", x0, y0);
    start("draw_line", x1, y1);
    Active a(*this);
    Paint_DrawLine(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1), c, uint32_t(style), uint32_t(width));
  }

  void draw_rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1, py::handle colour, int64_t width,
                      bool fill) {
    const uint16_t c = colour_of(colour);
    check_size(width, "width");
    start("draw_rectangle", x0, y0);
    start("draw_rectangle", x1, y1);
    Active a(*this);
    Paint_DrawRectangle(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1), c, fill ? FILL_FULL : FILL_EMPTY,
                        uint32_t(width));
  }

  void draw_circle(int64_t x, int64_t y, int64_t radius, py::handle colour, int64_t width, bool fill) {
    const uint16_t c = colour_of(colour);
    check_size(width, "width");
    if (radius < 0 || radius > 0x7FFF) value_error("radius lies in 0 to 32767");
    // The library takes a centre on the last row as outside, where other start points may be.
    if (x < 0 || y < 0 || x > width_() || y >= height()) outside("draw_circle", x, y, false);
    Active a(*this);
    Paint_DrawCircle(uint16_t(x), uint16_t(y), uint16_t(radius), c, fill ? FILL_FULL : FILL_EMPTY,
                     uint32_t(width));
  }

  void draw_char(int64_t x, int64_t y, const std::string &ch, const Font &font, py::handle colour,
                 py::handle background) {
    if (font.ascii == nullptr) value_error("draw_char takes an ASCII font (FONT8 to FONT24)");
    const std::string text = ascii_text(ch);
    if (text.size() != 1) value_error("draw_char takes one character");
    const uint16_t fg = colour_of(colour), bg = background_of(background);
    start("draw_char", x, y);
    Active a(*this);
    Paint_DrawChar(uint16_t(x), uint16_t(y), uint8_t(text[0]), font.ascii, bg, fg);
  }

  // ASCII fonts take the text's characters one a cell (any other character shows as the
  // library's replacement); the GB2312 fonts take it as GB2312, with its own ASCII entries.
  void draw_text(int64_t x, int64_t y, py::handle text, const Font &font, py::handle colour, py::handle background) {
    const uint16_t fg = colour_of(colour), bg = background_of(background);
    std::string bytes;
    if (font.ascii != nullptr) {
      bytes = py::isinstance<py::bytes>(text) ? text.cast<std::string>() : ascii_text(text.cast<std::string>());
    } else if (py::isinstance<py::bytes>(text)) {
      bytes = text.cast<std::string>();
    } else {
      try {
        bytes = py::reinterpret_borrow<py::str>(text).attr("encode")("gb2312").cast<std::string>();
      } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_UnicodeEncodeError)) throw;
        value_error("the GB2312 fonts take text that GB2312 can write");
      }
    }
    if (bytes.find('\0') != std::string::npos) value_error("text holds a NUL character");
    start("draw_text", x, y);
    Active a(*this);
    if (font.ascii != nullptr)
      Paint_DrawString_EN(uint16_t(x), uint16_t(y), bytes.c_str(), font.ascii, bg, fg);
    else
      Paint_DrawString_CN(uint16_t(x), uint16_t(y), bytes.c_str(), font.cn, bg, fg);
  }

  void draw_number(int64_t x, int64_t y, int64_t number, const Font &font, py::handle colour, py::handle background) {
    if (font.ascii == nullptr) value_error("draw_number takes an ASCII font (FONT8 to FONT24)");
    if (number < INT32_MIN || number > INT32_MAX) value_error("number lies in -2147483648 to 2147483647");
    const uint16_t fg = colour_of(colour), bg = background_of(background);
    start("draw_number", x, y);
    Active a(*this);
    Paint_DrawNum(uint16_t(x), uint16_t(y), int32_t(number), font.ascii, bg, fg);
  }

  // time: anything with hour, minute and second (datetime.time, datetime.datetime), or a
  // tuple (hour, minute, second).
  void draw_time(int64_t x, int64_t y, py::handle time, const Font &font, py::handle colour, py::handle background) {
    if (font.ascii == nullptr) value_error("draw_time takes an ASCII font (FONT8 to FONT24)");
    int64_t h = 0, m = 0, s = 0;
    if (py::hasattr(time, "hour") && py::hasattr(time, "minute") && py::hasattr(time, "second")) {
      h = time.attr("hour").cast<int64_t>();
      m = time.attr("minute").cast<int64_t>();
      s = time.attr("second").cast<int64_t>();
    } else if (py::isinstance<py::tuple>(time) && py::len(time) == 3) {
      std::tie(h, m, s) = time.cast<std::tuple<int64_t, int64_t, int64_t>>();
    } else {
      throw py::type_error("time is a datetime.time, a datetime.datetime or (hour, minute, second)");
    }
    for (const int64_t field : {h, m, s})
      if (field < 0 || field > 255) value_error("each field of the time lies in 0 to 255 (two digits drawn, -- above 99)");
    const uint16_t fg = colour_of(colour), bg = background_of(background);
    start("draw_time", x, y);
    TimeRecord record{};
    record.Hour = uint8_t(h);
    record.Minute = uint8_t(m);
    record.Second = uint8_t(s);
    Active a(*this);
    Paint_DrawTime(uint16_t(x), uint16_t(y), &record, font.ascii, bg, fg);
  }

  // Raw RGB565 pixels as Paint_DrawImage takes them: rows top first, the low byte first.
  void draw_image(py::buffer data, int64_t x, int64_t y, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) value_error("width and height lie in 1 to 65535");
    const py::buffer_info info = contiguous(data);
    if (info.size * info.itemsize != width * height * 2)
      value_error("draw_image takes width x height x 2 bytes: " + std::to_string(width * height * 2) + ", not " +
                  std::to_string(info.size * info.itemsize));
    start("draw_image", x, y);
    Active a(*this);
    Paint_DrawImage(static_cast<const uint8_t *>(info.ptr), uint16_t(x), uint16_t(y), uint16_t(width),
                    uint16_t(height));
  }

  // One of the BMP readers (1, 4 or 24 bits a pixel); the reason it could not, as its code.
  int load_bmp(const std::string &path, int64_t x, int64_t y, int bits) {
    const uint16_t px = coordinate(x, "x"), py_ = coordinate(y, "y");
    Active a(*this);
    switch (bits) {
      case 1: return GUI_LoadBmp(path.c_str(), px, py_);
      case 4: return GUI_LoadBmp_4Gray(path.c_str(), px, py_);
      case 24: return GUI_LoadBmp_RGB(path.c_str(), px, py_);
      default: value_error("the BMP readers take 1, 4 or 24 bits a pixel");
    }
  }

#ifdef LCD_PY_MEDIA
  // A picture file (PNG, JPEG, GIF's first frame, BMP) fitted into the box at (x, y), by
  // default the rest of the canvas.
  void draw_picture(py::handle path_like, int64_t x, int64_t y, std::optional<int64_t> width,
                    std::optional<int64_t> height, const std::string &fit, const std::string &dither,
                    py::handle background) {
    MediaDrawOptions opts{};
    opts.fit = choice(fit, {"fit", "fill", "stretch", "none"}, "fit");
    opts.dither = choice(dither, {"none", "ordered", "diffusion"}, "dither");
    opts.background = colour_of(background, "background");
    const int64_t w = width.value_or(int64_t(this->width()) - x), h = height.value_or(int64_t(this->height()) - y);
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) value_error("x and y lie in the 32-bit range");
    if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF) value_error("the box's width and height lie in 1 to 65535");
    Active a(*this);
    const std::string path = path_of(path_like);
    const int status = Media_DrawFile(path.c_str(), int32_t(x), int32_t(y), uint16_t(w), uint16_t(h), &opts);
    if (status != MEDIA_OK) media_error(status, path);
  }

  // Text in a TrueType font, shaped, broken at spaces into the box at (x, y) (the rest of the
  // canvas by default); returns the height the lines took.
  uint32_t draw_font_text(int64_t x, int64_t y, const std::string &text, const TrueTypeFont &font, py::handle colour,
                          std::optional<int64_t> width, std::optional<int64_t> height, const std::string &align) {
    const uint16_t c = colour_of(colour);
    const uint8_t a_ = choice(align, {"left", "center", "right"}, "align");
    const int64_t w = width.value_or(int64_t(this->width()) - x), h = height.value_or(int64_t(this->height()) - y);
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) value_error("x and y lie in the 32-bit range");
    if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF) value_error("the box's width and height lie in 1 to 65535");
    if (text.find('\0') != std::string::npos) value_error("text holds a NUL character");
    uint32_t used = 0;
    Active a(*this);
    const int status = Media_DrawText(font.get(), text.c_str(), int32_t(x), int32_t(y), uint16_t(w), uint16_t(h), c,
                                      a_, &used);
    if (status != MEDIA_OK) media_error(status, "draw_font_text");
    return used;
  }
#endif

  // A picture of width x height pixels placed with its top-left corner at logical (x, y),
  // through the canvas's rotation and mirror; what lies outside is left out. Returns the
  // rectangle of the buffer it covered (ends exclusive), or None when none of it shows.
  std::optional<std::tuple<int, int, int, int>> paste(py::buffer data, int64_t width, int64_t height, int64_t x,
                                                      int64_t y, int format) {
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) value_error("a picture's sides lie in 1 to 65535");
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) value_error("x and y lie in 0 to 65535");
    const auto kind = static_cast<Pixels>(format);
    if (format < 0 || format > int(Pixels::Rgbx8888)) value_error("unknown pixel format");
    const size_t bpp = bytes_per_pixel(kind);
    const py::buffer_info info = contiguous(data);
    const size_t count = size_t(width) * size_t(height);
    if (size_t(info.size * info.itemsize) != count * bpp)
      value_error("the picture holds " + std::to_string(info.size * info.itemsize) + " bytes, not the " +
                  std::to_string(count * bpp) + " of " + std::to_string(width) + " x " + std::to_string(height));
    const auto rect = covered(x, y, width, height);
    if (!rect) return std::nullopt;
    const auto *src = static_cast<const uint8_t *>(info.ptr);
    if (record_.Rotate == ROTATE_0 && record_.Mirror == MIRROR_NONE) {
      // The canvas as it lies in memory (a Display's frame always does): each visible row of
      // the picture converted straight into its buffer row.
      const auto [x0, y0, x1, y1] = *rect;
      const size_t n = size_t(x1 - x0);
      for (int row = y0; row < y1; ++row) {
        const uint8_t *from = src + (size_t(row - y) * size_t(width) + size_t(x0 - x)) * bpp;
        uint8_t *to = buffer_.data() + size_t(row) * record_.WidthByte + 2 * size_t(x0);
        convert_row(kind, from, to, n);
      }
      return rect;
    }
    const uint8_t *low_first = src;
    if (kind != Pixels::Rgb565Little) {
      scratch_.resize(count * 2);
      uint8_t *out = scratch_.data();
      if (kind == Pixels::Rgb888 || kind == Pixels::Rgbx8888) {
        for (size_t i = 0; i < count; ++i, src += bpp) {
          const uint16_t v = uint16_t((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | src[2] >> 3);
          out[2 * i] = uint8_t(v);
          out[2 * i + 1] = uint8_t(v >> 8);
        }
      } else {
        for (size_t i = 0; i < count; ++i) {
          out[2 * i] = src[2 * i + 1];
          out[2 * i + 1] = src[2 * i];
        }
      }
      low_first = out;
    }
    Active a(*this);
    Paint_DrawBlock(uint16_t(x), uint16_t(y), uint32_t(width), uint32_t(height),
                    PaintPixels{low_first, 2, 2 * std::ptrdiff_t(width), PaintFormat::Rgb565LowFirst});
    return rect;
  }

  // A picture whose rows lie apart, one pointer a row, four bytes a pixel (red, green, blue
  // and a byte to spare), as Pillow keeps RGB and RGBA images: read where it lies.
  std::optional<std::tuple<int, int, int, int>> paste_rows(uintptr_t rows_address, int64_t width, int64_t height,
                                                           int64_t x, int64_t y) {
    if (rows_address == 0) value_error("the picture has no rows");
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) value_error("a picture's sides lie in 1 to 65535");
    if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) value_error("x and y lie in 0 to 65535");
    const auto *rows = reinterpret_cast<const uint8_t *const *>(rows_address);
    const auto rect = covered(x, y, width, height);
    if (!rect) return std::nullopt;
    if (record_.Rotate == ROTATE_0 && record_.Mirror == MIRROR_NONE) {
      const auto [x0, y0, x1, y1] = *rect;
      for (int row = y0; row < y1; ++row)
        convert_row(Pixels::Rgbx8888, rows[row - y] + 4 * size_t(x0 - x),
                    buffer_.data() + size_t(row) * record_.WidthByte + 2 * size_t(x0), size_t(x1 - x0));
      return rect;
    }
    scratch_.resize(size_t(width) * size_t(height) * 2);
    for (int64_t row = 0; row < height; ++row) {
      const uint8_t *from = rows[row];
      uint8_t *out = scratch_.data() + size_t(row) * size_t(width) * 2;
      for (int64_t i = 0; i < width; ++i, from += 4) {
        const uint16_t v = uint16_t((from[0] >> 3) << 11 | (from[1] >> 2) << 5 | from[2] >> 3);
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
      }
    }
    Active a(*this);
    Paint_DrawBlock(uint16_t(x), uint16_t(y), uint32_t(width), uint32_t(height),
                    PaintPixels{scratch_.data(), 2, 2 * std::ptrdiff_t(width), PaintFormat::Rgb565LowFirst});
    return rect;
  }

  // The buffer rectangle (ends exclusive) that the logical rectangle covers, clipped to the
  // canvas; None when nothing of it is on the canvas.
  std::optional<std::tuple<int, int, int, int>> covered(int64_t x, int64_t y, int64_t w, int64_t h) {
    const int64_t x1 = std::min<int64_t>(x + w, width()), y1 = std::min<int64_t>(y + h, height());
    if (x >= x1 || y >= y1) return std::nullopt;
    Active a(*this);
    const PaintReach reach = Paint_GetReach();
    if (!Paint_InReach(reach, uint64_t(x), uint64_t(y), uint64_t(x1 - x), uint64_t(y1 - y))) return std::nullopt;
    const auto at = [&](int64_t lx, int64_t ly) {
      const std::ptrdiff_t off = Paint_ReachAt(reach, uint32_t(lx), uint32_t(ly)) - reach.image;
      return std::pair<int, int>(int(off % reach.row_bytes / 2), int(off / reach.row_bytes));
    };
    const auto [ax, ay] = at(x, y);
    const auto [bx, by] = at(x1 - 1, y1 - 1);
    return std::tuple<int, int, int, int>(std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1,
                                          std::max(ay, by) + 1);
  }

  // The logical picture, rows top first: RGB888 (3 bytes a pixel, each part widened as the
  // panel's glass shows it) or RGB565 with the low byte first.
  py::bytes logical(bool rgb888) {
    Active a(*this);
    const PaintReach reach = Paint_GetReach();
    const size_t w = reach.columns, h = reach.rows;
    std::string out(w * h * (rgb888 ? 3 : 2), '\0');
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const uint8_t *p = Paint_ReachAt(reach, uint32_t(x), uint32_t(y));
        const uint32_t v = uint32_t(p[0] << 8 | p[1]);
        if (rgb888) {
          *o++ = expand5(v >> 11);
          *o++ = expand6(v >> 5 & 0x3F);
          *o++ = expand5(v & 0x1F);
        } else {
          *o++ = p[1];
          *o++ = p[0];
        }
      }
    return py::bytes(out);
  }

  // Another canvas's buffer of the same size, byte for byte.
  void assign(const Canvas &other) {
    if (other.buffer_.size() != buffer_.size()) value_error("the canvases' buffers differ in size");
    std::memcpy(buffer_.data(), other.buffer_.data(), buffer_.size());
  }

 private:
  class Active {
   public:
    explicit Active(Canvas &c) : c_(c) { Paint = c_.record_; }
    ~Active() { c_.record_ = Paint; }
    Active(const Active &) = delete;
    Active &operator=(const Active &) = delete;

   private:
    Canvas &c_;
  };

  uint16_t width_() const { return record_.Width; }

  static void check_rotation(int64_t r) {
    if (r != 0 && r != 90 && r != 180 && r != 270) value_error("rotation is 0, 90, 180 or 270, not " + std::to_string(r));
  }
  static void check_mirror(int64_t m) {
    if (m < MIRROR_NONE || m > MIRROR_ORIGIN)
      value_error("mirror is MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL or MIRROR_ORIGIN");
  }
  static void check_size(int64_t s, const char *name) {
    if (s < 1 || s > 0xFFFF) value_error(std::string(name) + " lies in 1 to 65535 pixels, not " + std::to_string(s));
  }

  [[noreturn]] void outside(const char *what, int64_t x, int64_t y, bool strict) const {
    value_error(std::string(what) + ": (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the " +
                std::to_string(width()) + " x " + std::to_string(height()) + " canvas" +
                (strict ? "" : " (the last column and row count as inside)"));
  }

  // The library's own test of a start point: up to and including the width and the height.
  void start(const char *what, int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x > width() || y > height()) outside(what, x, y, false);
  }

  static std::string ascii_text(const std::string &utf8) {
    // One cell a character: a character beyond ASCII becomes one byte the fonts show as
    // their replacement.
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) out += char(c);
      else if ((c & 0xC0) != 0x80) out += '\x7F';
    }
    return out;
  }

  static py::buffer_info contiguous(py::buffer &data) {
    py::buffer_info info = data.request();
    ssize_t expected = info.itemsize;
    for (ssize_t i = info.ndim - 1; i >= 0; --i) {
      if (info.strides[size_t(i)] != expected) value_error("the picture's memory is not contiguous");
      expected *= info.shape[size_t(i)];
    }
    return info;
  }

  std::vector<uint8_t> buffer_;
  PaintImage record_{};
  std::vector<uint8_t> scratch_;
};

// The readers' codes, for the package to raise the matching exception.
const char *bmp_reason(int code) {
  switch (code) {
    case GUI_BMP_CANNOT_OPEN: return "cannot be opened";
    case GUI_BMP_TOO_SHORT: return "ends inside its headers";
    case GUI_BMP_WRONG_BIT_COUNT: return "has another number of bits a pixel than its reader";
    case GUI_BMP_TOO_LARGE: return "is larger than 4096 pixels a side, or has a negative width";
    case GUI_BMP_NO_MEMORY: return "needs more memory than there is to decode";
    default: return "";
  }
}

}  // namespace

PYBIND11_MODULE(LCD_PY_MODULE, m) {
  m.doc() = "The paint library's canvas, fonts and colours (use the package lcd2inch).";
  // Nothing prints unless asked: the library's progress and diagnostic lines are off.
  Paint_SetQuiet(1);
  m.def("set_verbose", [](bool on) { Paint_SetQuiet(on ? 0 : 1); }, py::arg("on"),
        "Print the paint library's progress and diagnostic lines on standard output (off by default).");
  m.def("rgb565", [](py::handle c) { return colour_of(c); }, py::arg("colour"),
        "The RGB565 value of a colour given as 0xRRGGBB or (r, g, b).");
  m.def("bmp_reason", &bmp_reason, py::arg("code"));

  py::class_<Font>(m, "Font", "One of the built-in bitmap fonts (FONT8 ... FONT24, FONT12CN, FONT24CN).")
      .def_property_readonly("width", &Font::width, "Cell width in pixels (the pen's advance).")
      .def_property_readonly("height", &Font::height, "Cell height in pixels.")
      .def_property_readonly("gb2312", [](const Font &f) { return f.cn != nullptr; },
                             "Whether the font takes GB2312 text (FONT12CN, FONT24CN).")
      .def("__repr__", [](const Font &f) { return std::string("lcd2inch.") + f.name; });
  for (const Font &f : kFonts) m.attr(f.name) = py::cast(&f, py::return_value_policy::reference);

  m.attr("POINT_CENTERED") = int(POINT_CENTERED);
  m.attr("POINT_CORNER") = int(POINT_CORNER);
  m.attr("LINE_SOLID") = int(LINE_SOLID);
  m.attr("LINE_DOTTED") = int(LINE_DOTTED);
  m.attr("MIRROR_NONE") = int(MIRROR_NONE);
  m.attr("MIRROR_HORIZONTAL") = int(MIRROR_HORIZONTAL);
  m.attr("MIRROR_VERTICAL") = int(MIRROR_VERTICAL);
  m.attr("MIRROR_ORIGIN") = int(MIRROR_ORIGIN);
  m.attr("PIXELS_RGB888") = int(Pixels::Rgb888);
  m.attr("PIXELS_RGB565_LITTLE") = int(Pixels::Rgb565Little);
  m.attr("PIXELS_RGB565_BIG") = int(Pixels::Rgb565Big);
  m.attr("PIXELS_RGBX8888") = int(Pixels::Rgbx8888);

  const int white = 0xFFFFFF, black = 0;
#ifdef LCD_PY_MEDIA
  py::class_<TrueTypeFont>(m, "TrueTypeFont", "A font file at a pixel size (FreeType, HarfBuzz; fontconfig's default).")
      .def(py::init<py::handle, int64_t>(), py::arg("path") = py::none(), py::arg("size") = 16)
      .def_property_readonly("file", &TrueTypeFont::file, "The font file in use.")
      .def_property_readonly("size", &TrueTypeFont::size, "The size in pixels.");
  m.attr("HAS_MEDIA") = true;
#else
  m.attr("HAS_MEDIA") = false;
#endif
  py::class_<Canvas>(m, "Canvas", py::buffer_protocol(), py::dynamic_attr())
      .def(py::init<int64_t, int64_t, int64_t, int64_t, py::handle>(), py::arg("width") = 240, py::arg("height") = 320,
           py::arg("rotation") = 0, py::arg("mirror") = int(MIRROR_NONE), py::arg("background") = white)
      .def_buffer([](Canvas &c) {
        return py::buffer_info(c.buffer().data(), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {py::ssize_t(c.buffer().size())}, {py::ssize_t(1)});
      })
      .def_property_readonly("width", &Canvas::width, "Logical width, after the rotation.")
      .def_property_readonly("height", &Canvas::height, "Logical height, after the rotation.")
      .def_property_readonly("buffer_width", &Canvas::buffer_width, "Width of the buffer (pixels a row).")
      .def_property_readonly("buffer_height", &Canvas::buffer_height, "Rows of the buffer.")
      .def_property("rotation", &Canvas::rotation, &Canvas::set_rotation,
                    "Rotation of the drawing: 0, 90, 180 or 270 degrees.")
      .def_property("mirror", &Canvas::mirror, &Canvas::set_mirror,
                    "Mirror along the buffer's axes, after the rotation: MIRROR_NONE ... MIRROR_ORIGIN.")
      .def("clear", &Canvas::clear, py::arg("colour") = white, "Fill the whole canvas with one colour.")
      .def("clear_window", &Canvas::clear_window, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
           py::arg("colour") = white, "Fill the rectangle from (x0, y0) up to (x1, y1), ends exclusive.")
      .def("set_pixel", &Canvas::set_pixel, py::arg("x"), py::arg("y"), py::arg("colour"), "Set one pixel.")
      .def("pixel", &Canvas::pixel, py::arg("x"), py::arg("y"), "The RGB565 value of one pixel.")
      .def("draw_point", &Canvas::draw_point, py::arg("x"), py::arg("y"), py::arg("colour") = black,
           py::arg("size") = 1, py::arg("style") = int(POINT_CENTERED),
           "A square point of size x size pixels (centred: 2 x size - 1), anchored one pixel up and left.")
      .def("draw_line", &Canvas::draw_line, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
           py::arg("colour") = black, py::arg("width") = 1, py::arg("style") = int(LINE_SOLID),
           "A line from (x0, y0) to (x1, y1), both ends drawn.")
      .def("draw_rectangle", &Canvas::draw_rectangle, py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
           py::arg("colour") = black, py::arg("width") = 1, py::arg("fill") = false,
           "A rectangle's outline, or filled (the row y1 itself left out, as the library does).")
      .def("draw_circle", &Canvas::draw_circle, py::arg("x"), py::arg("y"), py::arg("radius"),
           py::arg("colour") = black, py::arg("width") = 1, py::arg("fill") = false, "A circle, outline or filled.")
      .def("draw_char", &Canvas::draw_char, py::arg("x"), py::arg("y"), py::arg("char"),
           py::arg("font") = py::cast(&kFonts[2], py::return_value_policy::reference), py::arg("colour") = black,
           py::arg("background") = py::none(), "One character cell of an ASCII font.")
      .def("draw_text", &Canvas::draw_text, py::arg("x"), py::arg("y"), py::arg("text"),
           py::arg("font") = py::cast(&kFonts[2], py::return_value_policy::reference), py::arg("colour") = black,
           py::arg("background") = py::none(),
           "Text in a built-in font; background None (or white) leaves the ground showing.")
      .def("draw_number", &Canvas::draw_number, py::arg("x"), py::arg("y"), py::arg("number"),
           py::arg("font") = py::cast(&kFonts[2], py::return_value_policy::reference), py::arg("colour") = black,
           py::arg("background") = py::none(), "A whole number in decimal.")
      .def("draw_time", &Canvas::draw_time, py::arg("x"), py::arg("y"), py::arg("time"),
           py::arg("font") = py::cast(&kFonts[2], py::return_value_policy::reference), py::arg("colour") = black,
           py::arg("background") = py::none(), "A time of day as HH:MM:SS.")
      .def("draw_image", &Canvas::draw_image, py::arg("data"), py::arg("x"), py::arg("y"), py::arg("width"),
           py::arg("height"), "Raw RGB565 pixels, rows top first, low byte first (as Paint_DrawImage takes them).")
#ifdef LCD_PY_MEDIA
      .def("draw_picture", &Canvas::draw_picture, py::arg("path"), py::arg("x") = 0, py::arg("y") = 0,
           py::arg("width") = py::none(), py::arg("height") = py::none(), py::arg("fit") = "fit",
           py::arg("dither") = "none", py::arg("background") = black,
           "A picture file (PNG, JPEG, GIF, BMP) fitted into the box at (x, y): fit, fill, stretch or none.")
      .def("draw_font_text", &Canvas::draw_font_text, py::arg("x"), py::arg("y"), py::arg("text"), py::arg("font"),
           py::arg("colour") = black, py::arg("width") = py::none(), py::arg("height") = py::none(),
           py::arg("align") = "left",
           "Text in a TrueTypeFont, any script, broken into lines in the box; returns the height used.")
#endif
      .def("_load_bmp", &Canvas::load_bmp, py::arg("path"), py::arg("x"), py::arg("y"), py::arg("bits"))
      .def("_paste", &Canvas::paste, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("x"),
           py::arg("y"), py::arg("format"))
      .def("_paste_rows", &Canvas::paste_rows)
      .def("_covered", &Canvas::covered)
      .def("_logical", &Canvas::logical, py::arg("rgb888"))
      .def("_assign", &Canvas::assign);
}

#include "GUI_BMPfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "GUI_Paint.h"
#include "GUI_Paint_row.h"

// The readers end the process on a file they cannot use. A build that has to survive those
// ends (the fuzzer) names its own function here, one that does not return (it throws or
// jumps); every other build simply exits.
#ifdef GUI_BMP_EXIT
[[noreturn]] void GUI_BMP_EXIT(int status);
#endif

namespace {

[[noreturn]] void end_process(int status) {
#ifdef GUI_BMP_EXIT
  GUI_BMP_EXIT(status);
#else
  std::exit(status);
#endif
}

// Grey levels 0-3 of the 4-bit reader: evenly spaced from black to white.
constexpr std::array<uint16_t, 4> kGreys = {0x0000, 0x52AA, 0xAD55, 0xFFFF};

enum class Kind { Mono, Gray4, Rgb };

struct Format {
  uint16_t bit_count;
  const char *wrong_bit_count;
  uint8_t fill;   // initial content of the decode buffer
};

constexpr Format format_of(Kind kind) {
  switch (kind) {
    case Kind::Mono:
      return {1, "Debug : the bmp Image is not a monochrome bitmap!\n", 0xFF};
    case Kind::Gray4:
      return {4, "Debug : Bmp image is not a 4-color bitmap!\n", 0xFF};
    case Kind::Rgb:
      break;
  }
  return {24, "Debug : the bmp Image is not a 24-bit bitmap!\n", 0x00};
}

// Bytes of pixel data in one row of w pixels, and bytes per decode-buffer row. The 4-bit
// buffer keeps whole pairs of bytes, of which the file supplies only the data bytes.
constexpr uint64_t data_bytes_per_row(Kind kind, uint64_t w) {
  switch (kind) {
    case Kind::Mono:
      return (w + 7) / 8;
    case Kind::Gray4:
      return (w + 1) / 2;
    case Kind::Rgb:
      break;
  }
  return 3 * w;
}

constexpr uint64_t buffer_bytes_per_row(Kind kind, uint64_t w) {
  return kind == Kind::Gray4 ? 2 * ((w + 3) / 4) : data_bytes_per_row(kind, w);
}

constexpr uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bmpFileHeader decode_file_header(const std::array<uint8_t, BMP_FILE_HEADER_SIZE> &b) {
  return {le16(&b[0]), le32(&b[2]), le16(&b[6]), le16(&b[8]), le32(&b[10])};
}

bmpInfoHeader decode_info_header(const std::array<uint8_t, BMP_INFO_HEADER_SIZE> &b) {
  return {le32(&b[0]),  le32(&b[4]),  le32(&b[8]),  le16(&b[12]), le16(&b[14]), le32(&b[16]),
          le32(&b[20]), le32(&b[24]), le32(&b[28]), le32(&b[32]), le32(&b[36])};
}

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Directories, pipes and sockets are not picture files; opening a pipe would also wait
// for a writer.
File open_picture(const char *path) {
  struct stat st {};
  if (stat(path, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return nullptr;
  return File(std::fopen(path, "rb"));
}

[[noreturn]] void refuse(const char *line) {
  std::printf("%s", line);
  end_process(1);
}

// Reads the stored rows into the decode buffer, top row first. A row that comes up short
// is reported once and given up; the bytes it did not supply keep the initial content.
// Without a stream (the pixel array lies out of reach) every row comes up short.
void read_rows(std::FILE *f, uint8_t *buffer, uint64_t h, bool top_down, uint64_t data_bytes,
               uint64_t buffer_row, uint8_t fill) {
  const size_t pad = static_cast<size_t>((4 - data_bytes % 4) % 4);
  for (uint64_t r = 0; r < h; ++r) {
    uint8_t *row = buffer + (top_down ? r : h - 1 - r) * buffer_row;
    errno = 0;
    const size_t got = f ? std::fread(row, 1, static_cast<size_t>(data_bytes), f) : 0;
    bool short_row = got < data_bytes;
    if (short_row) {
      std::fill(row + got, row + data_bytes, fill);
    } else if (pad != 0) {
      std::array<uint8_t, 3> dropped{};
      short_row = !f || std::fread(dropped.data(), 1, pad, f) < pad;
    }
    if (short_row) std::perror("get bmpdata:\r\n");
  }
}

template <Kind kind>
uint8_t read_bmp(const char *path, uint16_t Xstart, uint16_t Ystart) {
  const Format format = format_of(kind);

  File file = open_picture(path);
  if (!file) refuse("Debug : Cann't open the file!\n");
  std::FILE *f = file.get();

  std::array<uint8_t, BMP_FILE_HEADER_SIZE> file_bytes{};
  std::array<uint8_t, BMP_INFO_HEADER_SIZE> info_bytes{};
  std::fseek(f, 0, SEEK_SET);
  const bool headers_read = std::fread(file_bytes.data(), 1, file_bytes.size(), f) == file_bytes.size() &&
                            std::fread(info_bytes.data(), 1, info_bytes.size(), f) == info_bytes.size();
  if (!headers_read) refuse("Debug : the file is too short to hold the bmp headers!\n");
  const bmpFileHeader file_header = decode_file_header(file_bytes);
  const bmpInfoHeader info = decode_info_header(info_bytes);

  const auto signed_width = static_cast<int32_t>(info.biWidth);
  const auto signed_height = static_cast<int32_t>(info.biHeight);
  std::printf("pixel = %d * %d\r\n", signed_width, signed_height);

  // A negative height is a picture stored top row first; it is drawn the right way up.
  const bool top_down = signed_height < 0;
  const int64_t width = signed_width;
  const int64_t height = top_down ? -static_cast<int64_t>(signed_height) : signed_height;
  const bool size_accepted = width >= 0 && width <= BMP_MAX_SIDE && height <= BMP_MAX_SIDE;
  const uint64_t w = size_accepted ? static_cast<uint64_t>(width) : 0;
  const uint64_t h = size_accepted ? static_cast<uint64_t>(height) : 0;
  const uint64_t data_bytes = data_bytes_per_row(kind, w);
  const uint64_t buffer_row = buffer_bytes_per_row(kind, w);

  if (kind != Kind::Mono) std::printf("biBitCount = %d\r\n", info.biBitCount);
  if (info.biBitCount != format.bit_count) refuse(format.wrong_bit_count);
  if (!size_accepted) refuse("Debug : the bmp Image size is out of range (at most 4096 x 4096 pixels)!\n");

  // Monochrome colours: a first colour-table entry of pure white makes a set bit black.
  uint16_t set_colour = WHITE, clear_colour = BLACK;
  if (kind == Kind::Mono) {
    const auto entries = static_cast<uint16_t>(std::pow(2, info.biBitCount));
    std::array<std::array<uint8_t, 4>, 2> table{};   // blue, green, red, reserved
    const size_t table_bytes = std::min<size_t>(entries, table.size()) * 4;
    if (std::fread(table.data(), 1, table_bytes, f) != table_bytes)
      refuse("Debug : the file is too short to hold the bmp colour table!\n");
    if (table[0][0] == 0xFF && table[0][1] == 0xFF && table[0][2] == 0xFF) {
      set_colour = BLACK;
      clear_colour = WHITE;
    }
  }

  // An offset past what a long holds lies past the end of any file this reader can seek in:
  // no row is there, on every platform alike.
  const bool positioned = file_header.bfOffBits <= static_cast<uint32_t>(std::numeric_limits<long>::max()) &&
                          std::fseek(f, static_cast<long>(file_header.bfOffBits), SEEK_SET) == 0;
  const size_t buffer_size = static_cast<size_t>(buffer_row * h);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[buffer_size]);
  if (!buffer) refuse("Debug : not enough memory to decode the bmp Image!\n");
  // Every data byte is either read or, for a short row, filled by read_rows; only the bytes
  // a buffer row has beyond its data bytes need the initial content here.
  if (buffer_row != data_bytes) std::fill(buffer.get(), buffer.get() + buffer_size, format.fill);
  read_rows(positioned ? f : nullptr, buffer.get(), h, top_down, data_bytes, buffer_row, format.fill);
  file.reset();

  if (kind != Kind::Mono) {
    std::printf("bmpInfoHeader.biWidth = %d\r\n", signed_width);
    std::printf("bmpInfoHeader.biHeight = %d\r\n", signed_height);
  }
  if (kind == Kind::Rgb) {
    std::printf("Width = %d\r\n", Paint.Width);
    std::printf("Height = %d\r\n", Paint.Height);
  }

  // Picture column x is handed over while x <= Width, row y while y <= Height: the limits
  // compare the picture's own coordinates, and the canvas refuses whatever lies outside it.
  // The columns that land inside the canvas from Xstart on are written where Paint_SetPixel
  // would write them; the others go to Paint_SetPixel itself.
  const uint64_t rows = std::min<uint64_t>(h, uint64_t{Paint.Height} + 1);
  const uint64_t columns = std::min<uint64_t>(w, uint64_t{Paint.Width} + 1);
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t *row = buffer.get() + y * buffer_row;
    const auto colour_at = [&](uint64_t x) -> uint16_t {
      if constexpr (kind == Kind::Mono) {
        return (row[x / 8] << (x % 8)) & 0x80 ? set_colour : clear_colour;
      } else if constexpr (kind == Kind::Gray4) {
        const uint8_t value = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        return kGreys[value >> 2];
      } else {
        const uint8_t *p = row + 3 * x;
        return static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
      }
    };
    const auto canvas_y = static_cast<uint16_t>(Ystart + y);
    uint64_t x = 0;
    PaintRow target{};
    if (Paint_GetRow(canvas_y, &target) && Xstart < target.width) {
      const uint64_t inside = std::min<uint64_t>(columns, target.width - Xstart);
      const std::ptrdiff_t step = target.step;
      uint8_t *at = target.origin + Xstart * step;
      for (; x < inside; ++x, at += step) {
        const uint16_t colour = colour_at(x);
        at[0] = static_cast<uint8_t>(colour >> 8);
        at[1] = static_cast<uint8_t>(colour);
      }
    }
    for (; x < columns; ++x) Paint_SetPixel(static_cast<uint16_t>(Xstart + x), canvas_y, colour_at(x));
  }
  return 0;
}

}  // namespace

uint8_t GUI_ReadBmp(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Mono>(path, Xstart, Ystart);
}

uint8_t GUI_ReadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Gray4>(path, Xstart, Ystart);
}

uint8_t GUI_ReadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Rgb>(path, Xstart, Ystart);
}

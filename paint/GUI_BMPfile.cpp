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
#include "GUI_Paint_internal.h"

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
  uint8_t fill;   // the decode buffer's bytes that the file does not supply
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

// Bytes of pixel data in one row of w pixels.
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

// The reader's line for a file it cannot use, and the loaders' code for it.
int refuse(const char *line, int code) {
  Paint_Say("%s", line);
  return code;
}

// Reads the stored rows, pad bytes and all, into the decode buffer in one go, in the file's
// order. A stored row that comes up short is reported once; the bytes the file did not
// supply keep the initial content. Without a stream (the pixel array lies out of reach) every
// row comes up short.
void read_rows(std::FILE *f, uint8_t *buffer, uint64_t h, uint64_t stored_row, uint8_t fill) {
  const size_t size = static_cast<size_t>(stored_row * h);
  errno = 0;
  const size_t got = f ? std::fread(buffer, 1, size, f) : 0;
  const int error = errno;
  std::fill(buffer + got, buffer + size, fill);
  for (uint64_t r = stored_row == 0 ? h : got / stored_row; r < h && !Paint_IsQuiet(); ++r) {
    errno = error;
    // ODDITY: the CR LF is part of the message, so perror's ": " and error text follow on a
    // line of their own. Pinned by Bmp/ReaderCase.PrintsEndsAndDrawsExactly/RgbEndsAfterHeaders.
    std::perror("get bmpdata:\r\n");
  }
}

// GUI_BMP_DRAWN once the picture is drawn, else why it was refused (nothing drawn).
template <Kind kind>
int read_bmp(const char *path, uint16_t Xstart, uint16_t Ystart) {
  const Format format = format_of(kind);

  File file = open_picture(path);
  // ODDITY: the message keeps its spelling and ends with a line feed alone. Pinned by
  // Bmp/ReaderCase.PrintsEndsAndDrawsExactly/MissingFileGUI_ReadBmp_RGB.
  if (!file) return refuse("Debug : Cann't open the file!\n", GUI_BMP_CANNOT_OPEN);
  std::FILE *f = file.get();

  std::array<uint8_t, BMP_FILE_HEADER_SIZE> file_bytes{};
  std::array<uint8_t, BMP_INFO_HEADER_SIZE> info_bytes{};
  std::fseek(f, 0, SEEK_SET);
  const bool headers_read = std::fread(file_bytes.data(), 1, file_bytes.size(), f) == file_bytes.size() &&
                            std::fread(info_bytes.data(), 1, info_bytes.size(), f) == info_bytes.size();
  if (!headers_read) return refuse("Debug : the file is too short to hold the bmp headers!\n", GUI_BMP_TOO_SHORT);
  const bmpFileHeader file_header = decode_file_header(file_bytes);
  const bmpInfoHeader info = decode_info_header(info_bytes);

  const auto signed_width = static_cast<int32_t>(info.biWidth);
  const auto signed_height = static_cast<int32_t>(info.biHeight);
  Paint_Say("pixel = %d * %d\r\n", signed_width, signed_height);

  // A negative height is a picture stored top row first; it is drawn the right way up.
  const bool top_down = signed_height < 0;
  const int64_t width = signed_width;
  const int64_t height = top_down ? -static_cast<int64_t>(signed_height) : signed_height;
  const bool size_accepted = width >= 0 && width <= BMP_MAX_SIDE && height <= BMP_MAX_SIDE;
  const uint64_t w = size_accepted ? static_cast<uint64_t>(width) : 0;
  const uint64_t h = size_accepted ? static_cast<uint64_t>(height) : 0;
  const uint64_t data_bytes = data_bytes_per_row(kind, w);
  const uint64_t stored_row = (data_bytes + 3) / 4 * 4;

  if (kind != Kind::Mono) Paint_Say("biBitCount = %d\r\n", info.biBitCount);
  if (info.biBitCount != format.bit_count) return refuse(format.wrong_bit_count, GUI_BMP_WRONG_BIT_COUNT);
  if (!size_accepted)
    return refuse("Debug : the bmp Image size is out of range (at most 4096 x 4096 pixels)!\n", GUI_BMP_TOO_LARGE);

  // Monochrome colours: a first colour-table entry of pure white makes a set bit black.
  // ODDITY: the table is taken from right behind the 40-byte header whatever biSize says, and
  // only its first entry counts. Pinned by
  // Bmp/ReaderCase.PrintsEndsAndDrawsExactly/MonoTableBehindFortyBytesWhateverBiSize and
  // .../MonoNearWhiteFirstEntry.
  uint16_t set_colour = WHITE, clear_colour = BLACK;
  if (kind == Kind::Mono) {
    const auto entries = static_cast<uint16_t>(std::pow(2, info.biBitCount));
    std::array<std::array<uint8_t, 4>, 2> table{};   // blue, green, red, reserved
    const size_t table_bytes = std::min<size_t>(entries, table.size()) * 4;
    if (std::fread(table.data(), 1, table_bytes, f) != table_bytes)
      return refuse("Debug : the file is too short to hold the bmp colour table!\n", GUI_BMP_TOO_SHORT);
    if (table[0][0] == 0xFF && table[0][1] == 0xFF && table[0][2] == 0xFF) {
      set_colour = BLACK;
      clear_colour = WHITE;
    }
  }

  // An offset past what a long holds lies past the end of any file this reader can seek in:
  // no row is there, on every platform alike.
  const bool positioned = file_header.bfOffBits <= static_cast<uint32_t>(std::numeric_limits<long>::max()) &&
                          std::fseek(f, static_cast<long>(file_header.bfOffBits), SEEK_SET) == 0;

  // ODDITY: picture column x is handed over while x <= Width, row y while y <= Height: the
  // limits compare the picture's own coordinates, not the canvas point, and the canvas
  // refuses whatever of that lies outside it. Pinned by
  // Bmp/ReaderCase.PrintsEndsAndDrawsExactly/Rgb400Wide and .../Rgb3x250Tall.
  const auto columns = static_cast<uint32_t>(std::min<uint64_t>(w, uint64_t{Paint.Width} + 1));
  const auto rows = static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{Paint.Height} + 1));

  // The stored rows, with a byte to spare after the last for the 24-bit pixels' word reads;
  // the 1- and 4-bit readers' pixels as a raw RGB565 picture behind them.
  const size_t stored_bytes = static_cast<size_t>(stored_row * h) + 1;
  const size_t picture_bytes = kind == Kind::Rgb ? 0 : size_t{2} * columns * rows;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[stored_bytes + picture_bytes]);
  if (!buffer) return refuse("Debug : not enough memory to decode the bmp Image!\n", GUI_BMP_NO_MEMORY);
  uint8_t *const stored = buffer.get();
  read_rows(positioned ? f : nullptr, stored, h, stored_row, format.fill);
  file.reset();

  if (kind != Kind::Mono) {
    Paint_Say("bmpInfoHeader.biWidth = %d\r\n", signed_width);
    Paint_Say("bmpInfoHeader.biHeight = %d\r\n", signed_height);
  }
  if (kind == Kind::Rgb) {
    Paint_Say("Width = %d\r\n", Paint.Width);
    Paint_Say("Height = %d\r\n", Paint.Height);
  }

  // Picture row y is stored row h - 1 - y, or row y of a picture stored top row first.
  const auto stored_step = static_cast<std::ptrdiff_t>(stored_row);
  const std::ptrdiff_t row_step = top_down ? stored_step : -stored_step;
  const uint8_t *top = stored + (top_down || h == 0 ? 0 : (h - 1) * stored_row);
  if constexpr (kind == Kind::Rgb) {
    Paint_DrawBlock(Xstart, Ystart, columns, rows, PaintPixels{top, 3, row_step, PaintFormat::Bgr888});
  } else {
    uint8_t *const picture = stored + stored_bytes;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t *row = top + static_cast<std::ptrdiff_t>(y) * row_step;
      for (uint32_t x = 0; x < columns; ++x) {
        uint16_t colour;
        if constexpr (kind == Kind::Mono) {
          colour = (row[x / 8] << (x % 8)) & 0x80 ? set_colour : clear_colour;
        } else {
          const uint8_t value = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
          colour = kGreys[value >> 2];
        }
        uint8_t *at = picture + 2 * (size_t{y} * columns + x);
        at[0] = static_cast<uint8_t>(colour);
        at[1] = static_cast<uint8_t>(colour >> 8);
      }
    }
    Paint_DrawBlock(Xstart, Ystart, columns, rows,
                    PaintPixels{picture, 2, 2 * static_cast<std::ptrdiff_t>(columns), PaintFormat::Rgb565LowFirst});
  }
  return GUI_BMP_DRAWN;
}

// The readers end the process on a file they cannot use.
template <Kind kind>
uint8_t read_or_end(const char *path, uint16_t Xstart, uint16_t Ystart) {
  if (read_bmp<kind>(path, Xstart, Ystart) != GUI_BMP_DRAWN) end_process(1);
  return 0;
}

}  // namespace

uint8_t GUI_ReadBmp(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_or_end<Kind::Mono>(path, Xstart, Ystart);
}

uint8_t GUI_ReadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_or_end<Kind::Gray4>(path, Xstart, Ystart);
}

uint8_t GUI_ReadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_or_end<Kind::Rgb>(path, Xstart, Ystart);
}

int GUI_LoadBmp(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Mono>(path, Xstart, Ystart);
}

int GUI_LoadBmp_4Gray(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Gray4>(path, Xstart, Ystart);
}

int GUI_LoadBmp_RGB(const char *path, uint16_t Xstart, uint16_t Ystart) {
  return read_bmp<Kind::Rgb>(path, Xstart, Ystart);
}

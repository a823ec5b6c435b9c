// Small BMP files built in the test, and a reader run in a child process over a known canvas:
// the child reports what it printed, how it ended and what the canvas holds afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "subprocess.h"

namespace bmptest {

enum class Reader { Mono, Gray4, Rgb };
const char *reader_name(Reader r);
// The reader's own call, in this process.
uint8_t call_reader(Reader r, const char *path, uint16_t x, uint16_t y);

// Canvas of every run: 320 x 240 at rotation 0, cleared to a colour no case draws.
constexpr int kCanvasW = 320;
constexpr int kCanvasH = 240;
constexpr uint16_t kBackground = 0x1234;

std::string le16(uint16_t v);
std::string le32(uint32_t v);

// A whole file: file header, 40-byte info header, colour table, then the pixel array at
// off_bits (default: right after the table; a larger offset is filled with 0xCC).
struct BmpFile {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 24;
  std::string table;   // colour table bytes
  std::string pixels;  // pixel array as stored
  int64_t off_bits = -1;
  std::string bytes() const;
};

// Stored rows (first = bottom row of the picture), each completed to a multiple of 4 bytes
// with pad bytes of the given value.
std::string stored_rows(const std::vector<std::string> &rows, char pad = '\xEE');
// Colour table whose first entry is (blue, green, red), second entry black.
std::string table_first(uint8_t b, uint8_t g, uint8_t r);
// Blue, green, red bytes that truncate to exactly this RGB565 colour.
std::string bgr_of(uint16_t rgb565);

struct Outcome {
  testsupport::RunResult run;
  bool returned = false;          // the reader returned (and gave 0)
  int code = -1;                  // what a loader returned
  bool canvas_dumped = false;     // the child saw the end of the call (return or caught end)
  std::vector<uint16_t> canvas;   // kCanvasW x kCanvasH logical pixels, rows top first
  uint16_t at(int x, int y) const { return canvas[static_cast<size_t>(y) * kCanvasW + x]; }
};

// Writes the file (unless path_override is set), runs the reader on it in a child at
// (x, y), and collects the outcome. guard wraps the call in the child (a build whose
// readers throw instead of exiting catches there and returns the status to end with).
using Guard = std::function<int(const std::function<void()> &call)>;
Outcome run_reader(Reader reader, const std::string &file_bytes, uint16_t x, uint16_t y,
                   const std::string &path_override = "", const Guard &guard = {});

// The same with the reader's loader (GUI_LoadBmp...), which returns its code instead of ending
// the process; with quiet, under Paint_SetQuiet(1).
int call_loader(Reader r, const char *path, uint16_t x, uint16_t y);
Outcome run_loader(Reader reader, const std::string &file_bytes, uint16_t x, uint16_t y,
                   const std::string &path_override = "", bool quiet = false);

// First pixel that differs from a picture (rows top first) placed at (x, y) over the
// background and clipped to the canvas; empty when the canvas is exactly that.
std::string canvas_mismatch(const Outcome &o, const std::vector<std::vector<uint16_t>> &picture, int x, int y);

// The lines the readers print on the way to a drawn picture.
std::string lines_rgb(int32_t w, int32_t h);
std::string lines_gray(int32_t w, int32_t h);
std::string lines_mono(int32_t w, int32_t h);
std::string repeat(const std::string &s, size_t n);
extern const char *const kShortRow;   // one "get bmpdata:" report at the end of the file
extern const char *const kRejected;   // one point the canvas refuses

}  // namespace bmptest

// Speed of the 24-bit reader: the demonstration's own picture (320 x 240, read from the file,
// converted and drawn into the landscape canvas, as the scene's picture step does), and
// pictures that fill a canvas 1, 2 and 4 times the demonstration's each way, to show how the
// cost grows with the work. Reports pixels per second (items) and file bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "quiet_stdout.h"

#ifndef BENCH_PICTURE
#define BENCH_PICTURE "pic/LCD_2inch.bmp"
#endif

namespace {

void put_le(std::string &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A w x h 24-bit picture of colour ramps, in a scratch folder of its own.
class ScratchPicture {
 public:
  ScratchPicture(uint32_t w, uint32_t h) {
    char folder[] = "/tmp/bench_bmp.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/picture.bmp";
    const uint32_t row = (3 * w + 3) / 4 * 4;
    std::string bytes = "BM";
    put_le(bytes, 54 + row * h, 4);
    put_le(bytes, 0, 4);
    put_le(bytes, 54, 4);
    for (const auto &[value, size] : {std::pair<uint32_t, int>{40, 4}, {w, 4}, {h, 4}, {1, 2}, {24, 2}, {0, 4},
                                      {row * h, 4}, {2835, 4}, {2835, 4}, {0, 4}, {0, 4}})
      put_le(bytes, value, size);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        bytes += static_cast<char>(x * 7);
        bytes += static_cast<char>(y * 5);
        bytes += static_cast<char>((x + y) * 3);
      }
      bytes.append(row - 3 * w, '\0');
    }
    std::FILE *f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
      path_.clear();
    size_ = bytes.size();
  }
  ~ScratchPicture() {
    if (folder_.empty()) return;
    std::remove((folder_ + "/picture.bmp").c_str());
    rmdir(folder_.c_str());
  }
  ScratchPicture(const ScratchPicture &) = delete;
  ScratchPicture &operator=(const ScratchPicture &) = delete;
  const std::string &path() const { return path_; }
  size_t size() const { return size_; }

 private:
  std::string folder_, path_;
  size_t size_ = 0;
};

// The picture read at (0, 0) into a canvas of 240 x 320 times scale, under a rotation that
// makes it landscape (270, as the demonstration) or leaves it portrait (0).
void read_into_canvas(benchmark::State &state, const char *path, uint16_t rotate, uint16_t scale, size_t pixels,
                      size_t file_bytes) {
  std::vector<uint8_t> frame(size_t{240} * 320 * 2 * scale * scale);
  const QuietStdout quiet;
  Paint_NewImage(frame.data(), static_cast<uint16_t>(240 * scale), static_cast<uint16_t>(320 * scale), ROTATE_0,
                 WHITE);
  Paint_SetRotate(rotate);
  for (auto _ : state) {
    GUI_ReadBmp_RGB(path, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_bytes));
}

void BM_ReadBmpRgb(benchmark::State &state) {
  read_into_canvas(state, BENCH_PICTURE, ROTATE_270, 1, 320 * 240, 54 + 320 * 240 * 3);
}
BENCHMARK(BM_ReadBmpRgb)->Unit(benchmark::kMicrosecond);

// Arguments: rotation, scale. The picture is as large as the canvas, landscape or portrait.
void BM_ReadBmpRgbScaled(benchmark::State &state) {
  const auto rotate = static_cast<uint16_t>(state.range(0));
  const auto scale = static_cast<uint16_t>(state.range(1));
  const bool landscape = rotate == ROTATE_90 || rotate == ROTATE_270;
  const uint32_t w = (landscape ? 320u : 240u) * scale;
  const uint32_t h = (landscape ? 240u : 320u) * scale;
  // Made once for each size; the folders go when the program ends.
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<ScratchPicture>> pictures;
  auto &made = pictures[{w, h}];
  if (!made) made = std::make_unique<ScratchPicture>(w, h);
  const ScratchPicture &picture = *made;
  if (picture.path().empty()) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  read_into_canvas(state, picture.path().c_str(), rotate, scale, size_t{w} * h, picture.size());
}
BENCHMARK(BM_ReadBmpRgbScaled)
    ->ArgsProduct({{0, 270}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

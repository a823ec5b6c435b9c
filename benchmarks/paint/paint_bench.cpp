// Speed of the paint library's fills, pixel path and figures. Each benchmark reports pixels per
// second (items), so its time per item is the time per pixel; the fills are set against a
// memset of the same bytes, the speed of memory itself.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "GUI_Paint.h"
#include "image.h"
#include "quiet_stdout.h"

namespace {

// The demonstration's 240 x 320 buffer times `scale` each way, under a rotation; set-up lines
// go to /dev/null.
struct DemoCanvas {
  std::vector<uint8_t> buffer;
  explicit DemoCanvas(uint16_t rotate = ROTATE_270, uint16_t scale = 1)
      : buffer(size_t{240} * 320 * 2 * scale * scale) {
    const QuietStdout quiet;
    Paint_NewImage(buffer.data(), static_cast<uint16_t>(240 * scale), static_cast<uint16_t>(320 * scale),
                   ROTATE_0, WHITE);
    Paint_SetRotate(rotate);
  }
};

// Arguments of the fills: rotation, and the scale of the canvas.
void FillArgs(benchmark::internal::Benchmark *b) {
  for (int rotate : {0, 90, 180, 270}) b->Args({rotate, 1});
  b->Args({270, 2})->Args({270, 4});
}

// The bytes of a scaled canvas, each written with one value.
void BM_Memset(benchmark::State &state) {
  const auto scale = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(240 * 320 * 2 * scale * scale);
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), ++value, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(buffer.size() / 2));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Memset)->Arg(1)->Arg(2)->Arg(4);

// A colour whose two bytes differ, so the clear cannot be a memset.
void BM_Clear(benchmark::State &state) {
  const auto scale = static_cast<uint16_t>(state.range(1));
  DemoCanvas canvas(static_cast<uint16_t>(state.range(0)), scale);
  uint16_t colour = 0x1234;
  for (auto _ : state) {
    Paint_Clear(colour++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(canvas.buffer.size() / 2));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(canvas.buffer.size()));
}
BENCHMARK(BM_Clear)->Apply(FillArgs);

// The middle half of the logical rows: whole buffer rows at rotation 0, a band of buffer
// columns at rotation 270.
void BM_ClearWindows(benchmark::State &state) {
  DemoCanvas canvas(static_cast<uint16_t>(state.range(0)));
  const uint16_t top = Paint.Height / 4;
  const uint16_t bottom = static_cast<uint16_t>(top + Paint.Height / 2);
  uint16_t colour = 0x1234;
  for (auto _ : state) {
    Paint_ClearWindows(0, top, Paint.Width, bottom, colour++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{Paint.Width} * (bottom - top));
}
BENCHMARK(BM_ClearWindows)->Arg(0)->Arg(270);

void BM_SetPixel(benchmark::State &state) {
  DemoCanvas canvas(static_cast<uint16_t>(state.range(0)));
  const uint16_t w = Paint.Width;
  const uint16_t h = Paint.Height;
  uint16_t x = 0;
  uint16_t y = 0;
  for (auto _ : state) {
    Paint_SetPixel(x, y, 0x1234);
    if (++x == w) {
      x = 0;
      if (++y == h) y = 0;
    }
  }
  benchmark::DoNotOptimize(canvas.buffer.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetPixel)->Arg(0)->Arg(90)->Arg(180)->Arg(270);

// Filled circle of radius 100 inside the canvas: every step paints 8 x (y - x + 1) points.
void BM_FilledCircle100(benchmark::State &state) {
  DemoCanvas canvas;
  int64_t points = 0;
  for (int x = 0, y = 100, e = 3 - 200; x <= y; x++) {
    points += 8 * (y - x + 1);
    if (e < 0) {
      e += 4 * x + 6;
    } else {
      e += 4 * (x - y) + 10;
      y--;
    }
  }
  for (auto _ : state) {
    Paint_DrawCircle(160, 120, 100, RED, FILL_FULL, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_FilledCircle100);

// Width-2 line across the landscape canvas, every pixel inside: 318 points of 3 x 3 pixels.
void BM_Line320Width2(benchmark::State &state) {
  DemoCanvas canvas;
  for (auto _ : state) {
    Paint_DrawLine(2, 120, 319, 120, BLUE, LINE_SOLID, 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 318 * 9);
}
BENCHMARK(BM_Line320Width2);

// The scene's picture step, under a rotation.
void BM_DrawImage100(benchmark::State &state) {
  DemoCanvas canvas(static_cast<uint16_t>(state.range(0)));
  for (auto _ : state) {
    Paint_DrawImage(gImage_100X100, 10, 75, 100, 100);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100 * 100);
}
BENCHMARK(BM_DrawImage100)->Arg(0)->Arg(270);

}  // namespace

BENCHMARK_MAIN();

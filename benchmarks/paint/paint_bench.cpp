// Speed of the paint library's pixel path and of the figures built on it. Each benchmark
// reports pixels per second (items), so its time per item is the time per pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "GUI_Paint.h"
#include "image.h"
#include "quiet_stdout.h"

namespace {

// A 240 x 320 canvas under the demonstration's rotation; set-up lines go to /dev/null.
struct DemoCanvas {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(153600);
  explicit DemoCanvas(uint16_t rotate = ROTATE_270) {
    const QuietStdout quiet;
    Paint_NewImage(buffer.data(), 240, 320, ROTATE_0, WHITE);
    Paint_SetRotate(rotate);
  }
};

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

void BM_Clear270(benchmark::State &state) {
  DemoCanvas canvas;
  for (auto _ : state) {
    Paint_Clear(0x1234);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 240 * 320);
}
BENCHMARK(BM_Clear270);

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

void BM_DrawImage100(benchmark::State &state) {
  DemoCanvas canvas;
  for (auto _ : state) {
    Paint_DrawImage(gImage_100X100, 10, 75, 100, 100);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100 * 100);
}
BENCHMARK(BM_DrawImage100);

}  // namespace

BENCHMARK_MAIN();

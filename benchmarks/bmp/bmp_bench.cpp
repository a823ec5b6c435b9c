// Speed of the 24-bit reader on the demonstration's own picture: 320 x 240 pixels read from
// the file, converted and drawn into the landscape canvas, as the scene's picture step does.
// Reports pixels per second (items) and file bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "quiet_stdout.h"

#ifndef BENCH_PICTURE
#define BENCH_PICTURE "pic/LCD_2inch.bmp"
#endif

namespace {

void BM_ReadBmpRgb(benchmark::State &state) {
  std::vector<uint8_t> frame(240 * 320 * 2);
  const QuietStdout quiet;
  Paint_NewImage(frame.data(), 240, 320, ROTATE_0, WHITE);
  Paint_SetRotate(ROTATE_270);
  for (auto _ : state) {
    GUI_ReadBmp_RGB(BENCH_PICTURE, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 320 * 240);
  state.SetBytesProcessed(state.iterations() * (54 + 320 * 240 * 3));
}
BENCHMARK(BM_ReadBmpRgb)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

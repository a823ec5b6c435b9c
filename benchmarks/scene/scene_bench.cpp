// Speed of the demonstration's scene (canvas set-up and every drawing call before the first
// frame is pushed), with the program's own drawing script: main.cpp is compiled in here with
// its entry renamed, so the benchmark can never drift from what the program draws.
#include <benchmark/benchmark.h>

#include <vector>

#define main lcd_demo_main
#include "main.cpp"
#undef main

#include "quiet_stdout.h"

namespace {

void BM_SceneDraw(benchmark::State &state) {
  // The frame the program allocates: the configured glass (the module's unless told otherwise).
  std::vector<uint8_t> frame(2u * LCD_Width() * LCD_Height());
  const QuietStdout quiet;
  for (auto _ : state) {
    Scene_Draw(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Text drawing speed: a full landscape screen of Font24 text, and the demo's four Chinese
// characters in Font24CN.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GUI_Paint.h"

namespace {

// 320 x 240 holds 18 cells of 17 x 24 per line and 10 lines.
void BM_DrawStringEN_Font24FullScreen(benchmark::State &state) {
  std::vector<uint8_t> frame(240 * 320 * 2);
  Paint_NewImage(frame.data(), 240, 320, ROTATE_90, WHITE);
  std::string text;
  for (int i = 0; i < 18 * 10; i++) {
    text += static_cast<char>('!' + i % 94);
  }
  for (auto _ : state) {
    Paint_DrawString_EN(0, 0, text.c_str(), &Font24, BLACK, WHITE);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetLabel("180 characters");
}
BENCHMARK(BM_DrawStringEN_Font24FullScreen);

void BM_DrawStringCN_Demo(benchmark::State &state) {
  std::vector<uint8_t> frame(240 * 320 * 2);
  Paint_NewImage(frame.data(), 240, 320, ROTATE_90, WHITE);
  const bool opaque = state.range(0) != 0;
  for (auto _ : state) {
    Paint_DrawString_CN(50, 180, "\xCA\xBE\xB7\xB6\xCE\xC4\xB1\xBE", &Font24CN, opaque ? BLACK : WHITE, BLUE);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4);
  state.SetLabel(opaque ? "opaque" : "transparent");
}
BENCHMARK(BM_DrawStringCN_Demo)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();

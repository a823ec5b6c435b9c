// LCD_Display with the bus taken out: the panel driver and the device layer over a bcm2835
// stand-in whose pin and SPI calls do nothing. What is left is the driver's own work around a
// frame (address window, DC, 320 row transfers and the device layer's receive area), to be
// set against the 19.7 ms that the frame's 153,600 bytes take on the bus.
#include <benchmark/benchmark.h>

#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "null_bcm2835.h"
#include "quiet_stdout.h"

namespace {

constexpr uint64_t kFrameBytes = LCD_2IN_WIDTH * 2 * LCD_2IN_HEIGHT;

void BM_LCD_Display_NoBus(benchmark::State &state) {
  {
    const QuietStdout quiet;
    if (DEV_ModuleInit() != 0) {
      state.SkipWithError("the device layer did not start");
      return;
    }
  }
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  const uint64_t bytes_before = null_bcm2835_bytes();
  const uint64_t transfers_before = null_bcm2835_transfers();
  for (auto _ : state) {
    LCD_Display(frame.data());
    benchmark::ClobberMemory();
  }
  const uint64_t frames = static_cast<uint64_t>(state.iterations());
  // One frame is the window's 11 command and parameter bytes, then the 320 rows.
  const uint64_t bytes = null_bcm2835_bytes() - bytes_before;
  const uint64_t transfers = null_bcm2835_transfers() - transfers_before;
  if (bytes != frames * (kFrameBytes + 11) || transfers != frames * (LCD_2IN_HEIGHT + 11))
    state.SkipWithError("LCD_Display did not send one window and 320 rows a frame");
  state.SetBytesProcessed(static_cast<int64_t>(frames * kFrameBytes));
  DEV_ModuleExit();
}
BENCHMARK(BM_LCD_Display_NoBus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

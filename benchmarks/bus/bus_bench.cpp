// A frame on the emulated Pi's bus model, as the device layer this is built over sends it
// (BUS_BACKEND): LCD_Display over the emulated board, counting what the bus carried. The
// counters are the figures: transfers a frame, bytes a frame, the SPI clock the board really
// runs, and the frame's time on the bus at that clock, 8 clocks a byte. The time the benchmark
// itself measures is the emulator's and the driver's, not the bus's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835_emu.h"
#include "quiet_stdout.h"

namespace emu = bcm2835_emu;

namespace {

constexpr uint64_t kFrameBytes = LCD_2IN_WIDTH * 2 * LCD_2IN_HEIGHT;

void frames(benchmark::State &state, const std::string &board) {
  emu::Options o;
  o.board = board;
  o.skip_delays = true;
  o.png_path.clear();
  emu::reset(o);
  {
    const QuietStdout quiet;
    if (DEV_ModuleInit() != 0) {
      state.SkipWithError("the device layer did not start on this board");
      return;
    }
    LCD_Init();
  }
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + i / 480);
  LCD_Display(frame.data());   // the first frame's last transfer goes out with the next frame
  const emu::Counters before = emu::counters();
  for (auto _ : state) {
    LCD_Display(frame.data());
    benchmark::ClobberMemory();
  }
  const emu::Counters after = emu::counters();
  const double n = double(state.iterations());
  const double clock_hz = emu::spi_state().clock_hz;
  const double bytes = double(after.bytes - before.bytes) / n;
  state.counters["transfers/frame"] = double(after.bus_transfers - before.bus_transfers) / n;
  state.counters["bytes/frame"] = bytes;
  state.counters["MHz"] = clock_hz / 1e6;
  state.counters["bus_ms/frame"] = bytes * 8 / clock_hz * 1e3;
  if (emu::protocol_error_count() != 0 || after.full_frames - before.full_frames != uint64_t(n))
    state.SkipWithError("the frames did not reach the panel cleanly");
  DEV_ModuleExit();
}

// The boards of each SPI0 clock: 62.5 MHz (core 250), 50 MHz (core 400), 55 MHz (core 550);
// the RP1's 50 MHz for the kernel's devices alone.
const int kRegistered = [] {
  std::vector<std::string> boards = {"pi1b", "pi3b", "pi4b"};
  if (std::string(BUS_BACKEND) == "kernel") boards.push_back("pi5");
  for (const std::string &board : boards)
    benchmark::RegisterBenchmark(("BM_Frame_" BUS_BACKEND "/" + board).c_str(),
                                 [board](benchmark::State &s) { frames(s, board); })
        ->Unit(benchmark::kMicrosecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();

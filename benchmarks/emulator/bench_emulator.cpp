// How fast the emulator takes frame data: a whole frame as the panel driver sends it, a window
// opened with RAMWR and 320 block transfers of 480 bytes, on the decoder's fast path (no trace,
// no event log). Bytes per second are the frame's pixel bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bus.h"

namespace {
using namespace emutest;

void prepare(uint8_t madctl) {
  emu::reset(quiet_options());
  start();
  init_panel();
  command(0x36, {madctl});
}

void send_frame(std::vector<char> &rows, std::vector<char> &rx, bool exchanged) {
  if (exchanged) window(0, 0, 319, 239);
  else window(0, 0, 239, 319);
  bcm2835_gpio_write(25, HIGH);
  for (int y = 0; y < 320; ++y) bcm2835_spi_transfernb(rows.data() + 480 * y, rx.data(), 480);
}

void frame(benchmark::State &state, uint8_t madctl) {
  prepare(madctl);
  std::vector<char> rows(480 * 320), rx(480);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = char(i * 7 + i / 480);
  const bool exchanged = madctl & 0x20;
  for (auto _ : state) {
    send_frame(rows, rx, exchanged);
    benchmark::DoNotOptimize(emu::frame_memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 480 * 320);
  state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * 480 * 320 / 1e6,
                                              benchmark::Counter::kIsRate);
  if (!emu::protocol_errors().empty() || emu::counters().full_frames != uint64_t(state.iterations()))
    state.SkipWithError("the frames did not decode cleanly");
  emu::reset(quiet_options());
}

// Memory order of the system (MADCTL 0x00): rows land contiguously.
void BM_FrameRowMajor(benchmark::State &state) { frame(state, 0x00); }
// Rows and columns exchanged and mirrored (MADCTL 0x60): every pixel goes down a column.
void BM_FrameExchanged(benchmark::State &state) { frame(state, 0x60); }

// The command path for comparison: one framed byte per bcm2835_spi_transfer.
void BM_SingleBytePixels(benchmark::State &state) {
  prepare(0x00);
  window(0, 0, 239, 319);
  for (auto _ : state) {
    bcm2835_gpio_write(8, LOW);
    bcm2835_gpio_write(25, HIGH);
    bcm2835_spi_transfer(0x12);
    bcm2835_spi_transfer(0x34);
    bcm2835_gpio_write(8, HIGH);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2);
  emu::reset(quiet_options());
}

BENCHMARK(BM_FrameRowMajor);
BENCHMARK(BM_FrameExchanged);
BENCHMARK(BM_SingleBytePixels);

}  // namespace

BENCHMARK_MAIN();

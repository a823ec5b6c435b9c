// Ctrl-C at any instant of a run: the program is started a hundred times and interrupted at a
// different instant each time, from the moment its SIGINT handler is installed to the end.
// Fast runs (delays skipped) spread the instants over the program's own work; real-time runs
// put them inside the reset waits and the two-second wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_run.h"
#include "files.h"

namespace {

using reliability::DemoRun;

struct Instant {
  bool real_time;     // delays real, instant counted in real time; else delays skipped
  long long after_ns; // after the handler is installed
};

std::string describe(const Instant &i) {
  char text[64];
  std::snprintf(text, sizeof text, "%s +%.3f ms", i.real_time ? "real" : "fast",
                static_cast<double>(i.after_ns) / 1e6);
  return text;
}

std::vector<std::string> timer_env(long long after_ns, const std::string &report = "") {
  std::vector<std::string> env;
  const std::string preload = SIGINT_TIMER_LIBRARY;
#ifdef RELIAB_LAUNCHED
  env.push_back("QEMU_SET_ENV=LD_PRELOAD=" + preload);
#else
  env.push_back("LD_PRELOAD=" + preload);
#endif
  // The sanitizer runtime insists on being loaded first; here the preloaded timer is.
  const char *asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  if (after_ns >= 0) env.push_back("LCD_SIGINT_AFTER_NS=" + std::to_string(after_ns));
  if (!report.empty()) env.push_back("LCD_SIGINT_REPORT=" + report);
  return env;
}

DemoRun run_interrupted(const Instant &i) {
  std::vector<std::string> env = timer_env(i.after_ns);
  if (!i.real_time) env.push_back("BCM2835_EMU_FAST=1");
  return reliability::run_demo(reliability::bin_dir(), env, 20);
}

// Real time from the handler's installation to the end of an uninterrupted run.
long long uninterrupted_ns(bool real_time, std::string *out, long long *bytes,
                           reliability::Picture *panel) {
  testsupport::TempDir scratch;
  std::vector<std::string> env = timer_env(-1, scratch.file("report"));
  if (!real_time) env.push_back("BCM2835_EMU_FAST=1");
  const DemoRun run = reliability::run_demo(reliability::bin_dir(), env, 30);
  EXPECT_TRUE(run.result.exited && run.result.status == 0) << run.result.err;
  *out = run.result.out;
  *bytes = reliability::state_number(run.state, "bytes");
  *panel = run.panel;
  long long ns = 0;
  std::FILE *f = std::fopen(scratch.file("report").c_str(), "r");
  if (f != nullptr) {
    if (std::fscanf(f, "%lld", &ns) != 1) ns = 0;
    std::fclose(f);
  }
  return ns;
}

// Where the run was when SIGINT stopped it, read from what the emulated Pi had seen by then.
// total_bytes is what a complete run sends; every full frame is 153,600 pixel bytes, the
// clear, the scene and the picture in that order.
std::string phase_of(const DemoRun &run, const std::string &expected, long long total_bytes) {
  constexpr long long kFrame = 153600;
  const std::string &out = run.result.out;
  if (out == expected) return "not reached";
  if (out.find("BCM2835 SPI Device") == std::string::npos) return "start-up";
  const long long frames = reliability::state_number(run.state, "full_frames");
  const long long delay = reliability::state_number(run.state, "delay_total_ms");
  const long long bytes = reliability::state_number(run.state, "bytes");
  const bool frame_under_way = bytes > total_bytes - (3 - frames) * kFrame;
  if (delay < 300) return "reset waits";
  switch (frames) {
    case 0:
      return frame_under_way ? "clear" : "initialisation sequence";
    case 1:
      return frame_under_way ? "first frame transfer" : "scene drawing";
    case 2:
      if (frame_under_way) return "second frame transfer";
      return out.find("pixel = ") == std::string::npos ? "two-second wait" : "picture read";
    default:
      return "after the last frame";
  }
}

constexpr const char *kPhases[] = {"start-up", "reset waits", "initialisation sequence", "clear",
                                    "scene drawing", "first frame transfer", "two-second wait",
                                    "picture read", "second frame transfer", "after the last frame",
                                    "not reached"};

int phase_order(const std::string &phase) {
  for (size_t i = 0; i < std::size(kPhases); ++i)
    if (phase == kPhases[i]) return static_cast<int>(i);
  return -1;
}

// Runs every instant, several programs at a time.
std::vector<DemoRun> run_all(const std::vector<Instant> &instants) {
  std::vector<DemoRun> runs(instants.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  // Fast runs last a few milliseconds: one at a time, so that the instants are not smeared by
  // the neighbours' start-up. Real-time runs mostly wait, several at a time.
  for (size_t i = 0; i < instants.size(); ++i)
    if (!instants[i].real_time) runs[i] = run_interrupted(instants[i]);
  for (unsigned t = 0; t < 12; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < instants.size();)
        if (instants[i].real_time) runs[i] = run_interrupted(instants[i]);
    });
  for (auto &w : workers) w.join();
  return runs;
}

// Everything wrong with one interrupted run.
std::vector<std::string> faults_of(const DemoRun &run, const std::string &expected) {
  static const std::string handler_lines = "\r\nHandler:exit\r\n";
  const testsupport::RunResult &r = run.result;
  std::vector<std::string> faults;
  if (r.timed_out) faults.push_back("hung");
  if (!r.exited) faults.push_back("killed by signal " + std::to_string(r.signal));
  if (r.exited && r.status != 0) faults.push_back("exit status " + std::to_string(r.status));
  for (const std::string &c : reliability::hardware_complaints(run)) faults.push_back(c);
  if (r.out == expected) return faults;   // the instant fell after this run's end
  const size_t at = r.out.find(handler_lines);
  if (at == std::string::npos || at + handler_lines.size() != r.out.size() ||
      r.out.find("Handler:exit") != r.out.rfind("Handler:exit"))
    faults.push_back("output does not end with the handler's lines, once");
  else if (expected.compare(0, at, r.out, 0, at) != 0)
    faults.push_back("output before the handler's lines is not what a run prints up to there");
  const bool started = r.out.find("bcm2835 init success") != std::string::npos;
  if (started && run.state.empty()) faults.push_back("the device layer had started but never stopped");
  if (!run.state.empty() && !reliability::spi_lines_are_inputs(run.state))
    faults.push_back("GPIO 7 to 11 are not all inputs at the end");
  if (!run.state.empty() && reliability::state_number(run.state, "mapped") != 0)
    faults.push_back("the peripherals are still mapped at the end");
  return faults;
}

TEST(Interrupt, EveryInstantStopsCleanlyWithItsOutputSoFar) {
  const std::string picture = reliability::bin_dir() + "/pic/LCD_2inch.bmp";
  const std::string expected = reliability::complete_output(picture);
  std::string fast_out, real_out;
  long long total_bytes = 0, real_bytes = 0;
  reliability::Picture last_frame, real_last_frame;
  // The quickest of a few fast runs: the first one of a process pays for cold caches.
  long long fast_ns = uninterrupted_ns(false, &fast_out, &total_bytes, &last_frame);
  for (int k = 0; k < 2; ++k) {
    std::string out;
    long long bytes = 0;
    reliability::Picture panel;
    fast_ns = std::min(fast_ns, uninterrupted_ns(false, &out, &bytes, &panel));
  }
  const long long real_ns = uninterrupted_ns(true, &real_out, &real_bytes, &real_last_frame);
  ASSERT_EQ(fast_out, expected);
  ASSERT_EQ(real_out, expected);
  ASSERT_GT(fast_ns, 0);
  ASSERT_GT(real_ns, 2'300'000'000LL);
  ASSERT_EQ(real_bytes, total_bytes);
  ASSERT_FALSE(last_frame.rgb.empty());
  ASSERT_EQ(real_last_frame.rgb, last_frame.rgb);
  ASSERT_FALSE(reliability::scene_picture().rgb.empty());

  std::vector<Instant> instants;
  // The first microseconds: start-up, platform check, pin and SPI set-up.
  for (long long ns : {1LL, 2'000LL, 5'000LL, 10'000LL, 20'000LL, 40'000LL, 70'000LL, 100'000LL,
                       150'000LL, 200'000LL})
    instants.push_back({false, ns});
  // The whole of a fast run, evenly.
  constexpr int kFast = 40;
  for (int k = 0; k < kFast; ++k) instants.push_back({false, fast_ns * k / kFast});
  // Real time: across the three reset waits, the two-second wait, and the end of the run.
  for (long long ms = 15; ms < 300; ms += 30) instants.push_back({true, ms * 1'000'000});
  for (long long ms = 400; ms < 2300; ms += 240) instants.push_back({true, ms * 1'000'000});
  for (int k = 12; k > 0; --k) instants.push_back({true, real_ns - fast_ns * k / 13});
  std::vector<DemoRun> runs = run_all(instants);

  // The frame transfers are short next to the rest: the first round tells where the phases
  // lie in a fast run (the median instant of each, which a stray slow start does not move),
  // and the second puts its instants between the phases around each transfer.
  const size_t first_round = instants.size();
  std::map<int, std::vector<long long>> seen;   // phase order -> instants of fast runs
  for (size_t i = 0; i < first_round; ++i)
    if (!instants[i].real_time) seen[phase_order(phase_of(runs[i], expected, total_bytes))].push_back(instants[i].after_ns);
  auto median = [](std::vector<long long> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  for (const auto &[phase, count] : {std::pair{"clear", 6}, {"first frame transfer", 7}, {"second frame transfer", 7}}) {
    long long lo = 0, hi = fast_ns;
    for (const auto &[order, at] : seen) {
      if (order < phase_order(phase)) lo = std::max(lo, median(at));
      if (order > phase_order(phase)) hi = std::min(hi, median(at));
    }
    if (hi <= lo) lo = 0, hi = fast_ns;
    for (int k = 0; k < count; ++k) instants.push_back({false, lo + (hi - lo) * (k + 1) / (count + 1)});
  }
  ASSERT_EQ(instants.size(), 100u);
  const std::vector<Instant> second(instants.begin() + static_cast<long>(first_round), instants.end());
  for (DemoRun &run : run_all(second)) runs.push_back(std::move(run));

  std::map<std::string, int> phases;
  int interrupted = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(describe(instants[i]));
    const std::vector<std::string> faults = faults_of(runs[i], expected);
    EXPECT_EQ(faults, std::vector<std::string>{}) << "printed:\n" << runs[i].result.out << "\nstandard error:\n"
                                                  << runs[i].result.err;
    const std::string phase = phase_of(runs[i], expected, total_bytes);
    // Stopped between the two frames, the panel keeps the scene; after the last, the picture.
    if (phase == "two-second wait" || phase == "picture read") {
      EXPECT_TRUE(runs[i].panel.rgb == reliability::scene_picture().rgb) << "the panel does not show the scene";
    } else if (phase == "after the last frame" || phase == "not reached") {
      EXPECT_TRUE(runs[i].panel.rgb == last_frame.rgb) << "the panel does not show the last frame";
    }
    if (phase != "not reached") ++interrupted;
    phases[phase]++;
  }
  std::string figures;
  for (const char *phase : kPhases) figures += "  " + std::string(phase) + ": " + std::to_string(phases[phase]) + "\n";
  std::printf("%d of %zu runs interrupted; instants by phase:\n%s", interrupted, runs.size(),
              figures.c_str());
  RecordProperty("interrupted", interrupted);
  // Most instants lie well inside a run; the real-time ones inside its waits. How many of the
  // fast ones land depends on the machine's load, so the floor only proves that the test
  // really interrupts: a timer that never fired would leave every run complete.
  EXPECT_GE(interrupted, 30);
  for (const char *phase : {"reset waits", "two-second wait"}) EXPECT_GT(phases[phase], 0) << phase;
}

}  // namespace

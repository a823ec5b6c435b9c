// The program on the emulated Pi, run as a subprocess: what it prints, how it ends and what it
// leaves the SoC and the panel in, after its own last update, on a stop signal, when start-up
// fails and for options it does not take.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {

constexpr char kStarted[] =
    "bcm2835 init success !!! \r\n"
    "Current environment: Raspbian\r\n"
    "BCM2835 SPI Device\r\n"
    "WidthByte = 480, HeightByte = 320\r\n"
    "sysmon: running; Ctrl-C or SIGTERM stops it\n";
constexpr char kStopped[] = "sysmon: stopped\n";

struct SysmonRun {
  testsupport::RunResult result;
  std::map<std::string, std::string> state;   // the emulator's "key value" lines at the stop
  std::vector<testsupport::RgbImage> frames;  // the panel after each full-frame write
};

SysmonRun run_sysmon(const std::vector<std::string> &args, std::vector<std::string> env = {}, int stop_signal = 0) {
  testsupport::TempDir scratch;
  testsupport::RunOptions opts;
  env.push_back("BCM2835_EMU_STATE=" + scratch.file("state"));
  env.push_back("BCM2835_EMU_PNG=");
  env.push_back("BCM2835_EMU_PNG_FRAMES=" + scratch.path());
  env.push_back("BCM2835_EMU_FAST=1");
  opts.env = std::move(env);
  opts.unset = {"BCM2835_EMU_TRACE", "BCM2835_EMU_REPORT", "BCM2835_EMU_ISSUE"};
  if (stop_signal != 0) {
    opts.sigint_after_output = "sysmon: running";
    opts.sigint_delay_ms = 100;
    opts.stop_signal = stop_signal;
  }
  SysmonRun r;
  r.result = testsupport::run_program("sysmon_emu", args, opts);
  r.state = testsupport::read_state(scratch.file("state"));
  r.frames = testsupport::read_frames(scratch.path());
  return r;
}

bool all_black(const testsupport::RgbImage &image) {
  for (const uint8_t v : image.rgb)
    if (v != 0) return false;
  return !image.empty();
}

// After a stop: the last thing the panel received was a black frame, the backlight is off, the
// device layer has let SPI0 go and released the mapping, and the bus carried no fault.
void expect_stopped(const SysmonRun &r) {
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal;
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, std::string(kStarted) + kStopped) << r.result.err;
  EXPECT_EQ(r.result.err, "");
  // A picture after every completed write: the clear at start-up, the first update's whole
  // frame, the rectangles of any later updates, the clear at the stop.
  ASSERT_GE(r.frames.size(), 3u);
  EXPECT_TRUE(all_black(r.frames.front()));
  for (size_t i = 1; i + 1 < r.frames.size(); ++i)
    EXPECT_FALSE(all_black(r.frames[i])) << "the status screen is not on picture " << i + 1;
  EXPECT_TRUE(all_black(r.frames.back()));
  EXPECT_EQ(r.state.at("backlight"), "0");
  EXPECT_EQ(r.state.at("spi_begun"), "0");
  EXPECT_EQ(r.state.at("mapped"), "0");
  EXPECT_EQ(r.state.at("protocol_errors"), "0");
  EXPECT_EQ(r.state.at("full_frames"), "3");
}

TEST(Program, StopsByItselfAfterItsUpdates) { expect_stopped(run_sysmon({"--updates", "1"})); }

uint64_t bytes_to_panel(const SysmonRun &r) { return std::stoull(r.state.at("bytes_to_panel")); }

// Each update after the first waits for the clock's next second, so it has something to send,
// but no whole frame: what it sends is the run's bytes beyond those of a run of one update.
TEST(Program, LaterUpdatesSendOnlyWhatChanged) {
  const SysmonRun one = run_sysmon({"--updates", "1"});
  const SysmonRun three = run_sysmon({"--updates", "3"});
  expect_stopped(three);
  ASSERT_GT(bytes_to_panel(three), bytes_to_panel(one));
  EXPECT_LT(bytes_to_panel(three) - bytes_to_panel(one), 2u * 153600u / 2u);
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, ClearsThePanelAndSwitchesTheBacklightOff) { expect_stopped(run_sysmon({}, {}, GetParam())); }

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &i) { return i.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// The device layer's own failures: what it prints, then one line of the program's, status 1,
// and no panel operation.
TEST(Program, FailedStartUpEndsWithStatusOne) {
  constexpr char kNotStarted[] = "sysmon: the device layer did not start\n";
  struct Case {
    const char *fail, *out, *err;
  };
  const Case cases[] = {
      {"init", "bcm2835 init failed  !!! \r\n", "bcm2835_init: Unable to open /dev/mem: Permission denied\n"},
      {"spi",
       "bcm2835 init success !!! \r\n"
       "Current environment: Raspbian\r\n"
       "BCM2835 SPI Device\r\n"
       "bcm2835_spi_begin failed: SPI0 needs root privileges, run the program with sudo\r\n",
       ""},
  };
  for (const Case &c : cases) {
    const SysmonRun r = run_sysmon({}, {std::string("BCM2835_EMU_FAIL=") + c.fail});
    ASSERT_TRUE(r.result.exited) << c.fail;
    EXPECT_EQ(r.result.status, 1) << c.fail;
    EXPECT_EQ(r.result.out, c.out) << c.fail;
    EXPECT_EQ(r.result.err, std::string(c.err) + kNotStarted) << c.fail;
    EXPECT_TRUE(r.frames.empty()) << c.fail;
    EXPECT_EQ(r.state.at("bytes"), "0") << c.fail;
  }
}

// Each refusal: one line saying why, then the usage --help prints, before the Pi is touched.
TEST(Program, RefusesOptionsItDoesNotTake) {
  const SysmonRun help = run_sysmon({"--help"});
  ASSERT_EQ(help.result.status, 0);
  ASSERT_NE(help.result.out.find("--updates N"), std::string::npos) << help.result.out;
  EXPECT_TRUE(help.state.empty()) << "the emulated Pi was touched";
  const std::string kUpdates = "sysmon_emu: --updates: ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--updates"}, kUpdates + "1 required N missing"},
      {{"--updates", "0"}, kUpdates + "N is a whole number from 1 up, not '0'"},
      {{"--updates", "x"}, kUpdates + "N is a whole number from 1 up, not 'x'"},
      {{"--updates", "-1"}, kUpdates + "N is a whole number from 1 up, not '-1'"},
      {{"--updates", "2x"}, kUpdates + "N is a whole number from 1 up, not '2x'"},
      {{"--updates", ""}, kUpdates + "N is a whole number from 1 up, not ''"},
      {{"--updates", "99999999999999999999"},
       kUpdates + "N is a whole number from 1 up, not '99999999999999999999'"},
      {{"1"}, "sysmon_emu: The following argument was not expected: 1"}};
  for (const auto &[args, reason] : cases) {
    const SysmonRun r = run_sysmon(args);
    ASSERT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.result.err, reason + "\n" + help.result.out);
    EXPECT_TRUE(r.state.empty()) << "the emulated Pi was touched";
  }
}

}  // namespace

// The demonstration program run as a subprocess on the emulated Pi: its start and stop order,
// what it prints around the scene, how it ends, and what the emulated SoC and panel were left
// with. What the scene itself draws and prints is the scene's own tests' business.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "subprocess.h"

namespace {

constexpr char kStartedOutput[] =
    "bcm2835 init success !!! \r\n"
    "Current environment: Raspbian\r\n"
    "BCM2835 SPI Device\r\n"
    "Imagesize = 153600\r\n";
constexpr char kHandlerOutput[] = "\r\nHandler:exit\r\n";
constexpr char kCannotOpen[] = "Debug : Cann't open the file!\n";

// The emulator's "key value" state lines, written when the program stopped; the lines
// "gpio <n> fsel <f> level <l>" are keyed "gpio <n>".
using State = std::map<std::string, std::string>;

std::string value(const State &s, const std::string &key) {
  const auto it = s.find(key);
  return it == s.end() ? "<absent>" : it->second;
}

// Function select of the SPI0 lines and the three control lines: "7:0 8:0 ... 27:1".
std::string pin_functions(const State &s) {
  std::string out;
  for (const int pin : {7, 8, 9, 10, 11, 18, 25, 27}) {
    const std::string line = value(s, "gpio " + std::to_string(pin));   // "fsel F level L"
    if (!out.empty()) out += ' ';
    out.append(std::to_string(pin)).append(":").append(line, 5, 1);
  }
  return out;
}

// The panel's picture as 8-bit RGB; empty when there is none.
std::vector<uint8_t> read_png(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  return rgb;
}

struct ProgramRun {
  testsupport::RunResult result;
  State state;
  std::vector<uint8_t> panel;                // what the panel showed when the program ended
  std::vector<std::vector<uint8_t>> frames;  // what it showed after each full-frame write
};

class Program : public testing::Test {
 protected:
  // cwd: the working directory; empty: the program's own, which holds its picture folder.
  ProgramRun run(std::vector<std::string> env, const std::string &sigint_after = "",
                 int delay_ms = -1, const std::string &cwd = "", int stop_signal = SIGINT) {
    testsupport::TempDir scratch;
    testsupport::RunOptions opts;
    env.push_back("BCM2835_EMU_STATE=" + scratch.file("state"));
    env.push_back("BCM2835_EMU_PNG=" + scratch.file("panel.png"));
    env.push_back("BCM2835_EMU_PNG_FRAMES=" + scratch.path());
    opts.env = std::move(env);
    opts.unset = {"BCM2835_EMU_FAIL", "BCM2835_EMU_FAST", "BCM2835_EMU_TRACE",
                  "BCM2835_EMU_REPORT", "BCM2835_EMU_BOARD"};
    if (issue_.empty()) opts.unset.push_back("BCM2835_EMU_ISSUE");
    // The program finds its picture folder in the working directory, as it lies beside it.
    const std::string program = testsupport::program_path("lcd_demo_emu");
    opts.cwd = cwd.empty() ? program.substr(0, program.rfind('/')) : cwd;
    opts.sigint_after_output = sigint_after;
    opts.sigint_delay_ms = delay_ms;
    opts.stop_signal = stop_signal;

    ProgramRun r;
    r.result = testsupport::run_program("lcd_demo_emu", {}, opts);
    r.state = testsupport::read_state(scratch.file("state"));
    r.panel = read_png(scratch.file("panel.png"));
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%03d.png", n);
      std::vector<uint8_t> frame = read_png(scratch.file(name));
      if (frame.empty()) break;
      r.frames.push_back(std::move(frame));
    }
    return r;
  }

  // Makes the emulated Pi's issue file hold these bytes for the following runs.
  void use_issue(const std::string &contents) {
    ASSERT_TRUE(testsupport::write_file(issue_dir_.file("issue"), contents));
    issue_ = issue_dir_.file("issue");
  }
  std::vector<std::string> issue_env() const {
    return issue_.empty() ? std::vector<std::string>{}
                          : std::vector<std::string>{"BCM2835_EMU_ISSUE=" + issue_};
  }

 private:
  testsupport::TempDir issue_dir_;
  std::string issue_;
};

bool all_white(const std::vector<uint8_t> &rgb) {
  if (rgb.size() != 240u * 320u * 3u) return false;
  for (const uint8_t b : rgb)
    if (b != 0xFF) return false;
  return true;
}

// GPIO 7 to 11 back to inputs, reset, DC and backlight still outputs; backlight on, the
// controller out of reset, the mapping released, and nothing the controller would reject.
void expect_stopped_cleanly(const ProgramRun &r) {
  EXPECT_EQ(pin_functions(r.state), "7:0 8:0 9:0 10:0 11:0 18:1 25:1 27:1");
  EXPECT_EQ(value(r.state, "gpio 18"), "fsel 1 level 1");
  EXPECT_EQ(value(r.state, "gpio 27"), "fsel 1 level 1");
  EXPECT_EQ(value(r.state, "backlight"), "1");
  EXPECT_EQ(value(r.state, "mapped"), "0");
  EXPECT_EQ(value(r.state, "spi_begun"), "0");
  EXPECT_EQ(value(r.state, "protocol_errors"), "0") << r.result.err;
}

TEST_F(Program, CompleteRunClearsToWhiteShowsTwoFramesAndStops) {
  const ProgramRun r = run({"BCM2835_EMU_FAST=1"});
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  // The start-up lines come first and in order; the scene's own lines follow.
  EXPECT_EQ(r.result.out.substr(0, sizeof kStartedOutput - 1), kStartedOutput);
  EXPECT_EQ(r.result.out.find("Handler"), std::string::npos);
  EXPECT_EQ(value(r.state, "full_frames"), "3");
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_TRUE(all_white(r.frames[0])) << "the panel is not white after the clear";
  EXPECT_TRUE(r.panel == r.frames[2]) << "the panel does not keep showing the last frame";
  EXPECT_EQ(value(r.state, "display_on"), "1");
  EXPECT_EQ(value(r.state, "sleeping"), "0");
  expect_stopped_cleanly(r);
}

// Ctrl-C, and SIGTERM as service managers send it, stop the program the same way.
class Stopped : public Program, public testing::WithParamInterface<int> {};

// Real time here: the signal must land inside the two-second wait after the first frame.
TEST_P(Stopped, DuringTheWaitStopsTheDeviceLayerAndKeepsTheFirstFrame) {
  const ProgramRun complete = run({"BCM2835_EMU_FAST=1"});
  const ProgramRun r = run({}, "Imagesize = 153600\r\n", 700, "", GetParam());
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 0);

  // Everything printed before the interrupt, exactly as a complete run prints it, then the
  // handler's lines, once.
  const std::string &out = r.result.out;
  const size_t body = out.size() - std::min(out.size(), sizeof kHandlerOutput - 1);
  EXPECT_EQ(out.substr(body), kHandlerOutput) << out;
  EXPECT_EQ(out.find("Handler"), out.rfind("Handler")) << out;
  EXPECT_EQ(out.substr(0, sizeof kStartedOutput - 1), kStartedOutput) << out;
  EXPECT_EQ(complete.result.out.compare(0, body, out, 0, body), 0) << out;

  EXPECT_EQ(value(r.state, "full_frames"), "2");   // the clear and the first frame
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(r.panel == r.frames[1]) << "the panel does not keep showing the first frame";
  ASSERT_EQ(complete.frames.size(), 3u);
  EXPECT_TRUE(r.frames[1] == complete.frames[1]) << "the first frame differs from a complete run's";
  expect_stopped_cleanly(r);
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &i) {
                           return i.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// The reader ends the process when the picture file is missing: the scene stays on the panel
// and the device layer is left started, SPI0 and the control lines as they were.
TEST_F(Program, MissingPictureEndsWithStatus1AndLeavesTheDeviceLayerStarted) {
  const testsupport::TempDir no_pictures;
  const ProgramRun r = run({"BCM2835_EMU_FAST=1"}, "", -1, no_pictures.path());
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out.substr(0, sizeof kStartedOutput - 1), kStartedOutput);
  // The reader's line is the last thing printed, once: nothing of the run goes on after it.
  const std::string &out = r.result.out;
  const size_t tail = out.size() - std::min(out.size(), sizeof kCannotOpen - 1);
  EXPECT_EQ(out.substr(tail), kCannotOpen) << out;
  EXPECT_EQ(out.find(kCannotOpen), tail) << out;
  EXPECT_EQ(out.find("Handler"), std::string::npos);
  EXPECT_EQ(value(r.state, "full_frames"), "2");   // the clear and the scene
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(r.panel == r.frames[1]) << "the panel does not keep showing the scene";
  EXPECT_EQ(pin_functions(r.state), "7:4 8:4 9:4 10:4 11:4 18:1 25:1 27:1");
  EXPECT_EQ(value(r.state, "backlight"), "1");
  EXPECT_EQ(value(r.state, "mapped"), "1");
  EXPECT_EQ(value(r.state, "spi_begun"), "1");
  EXPECT_EQ(value(r.state, "protocol_errors"), "0") << r.result.err;
}

struct FailedStart {
  const char *name;
  std::vector<std::string> env;
  const char *issue;    // the emulated Pi's issue file; nullptr: its own (Raspbian)
  std::string out;      // exact standard output, then standard error
  const char *pins;     // function select of GPIO 7 to 11, 18, 25, 27 afterwards
};
void PrintTo(const FailedStart &c, std::ostream *os) { *os << c.name; }

const FailedStart kFailedStarts[] = {
    {"InitFails", {"BCM2835_EMU_FAIL=init"}, nullptr,
     "bcm2835 init failed  !!! \r\nbcm2835_init: Unable to open /dev/mem: Permission denied\n",
     "7:0 8:0 9:0 10:0 11:0 18:0 25:0 27:0"},
    // The control lines are set up before SPI0 turns out to be out of reach, and put back.
    {"SpiBeginFails", {"BCM2835_EMU_FAIL=spi"}, nullptr,
     "bcm2835 init success !!! \r\nCurrent environment: Raspbian\r\nBCM2835 SPI Device\r\n"
     "bcm2835_spi_begin failed: SPI0 needs root privileges, run the program with sudo\r\n",
     "7:0 8:0 9:0 10:0 11:0 18:0 25:0 27:0"},
    // On standard error: the kernel build of the same program.
    {"Pi5", {"BCM2835_EMU_BOARD=pi5"}, nullptr,
     "This program drives the panel through the BCM2835's registers, which the RP1 chip of a "
     "Raspberry Pi 5, 500 or CM5 does not have: run lcd_demo_kernel instead\n",
     "7:0 8:0 9:0 10:0 11:0 18:0 25:0 27:0"},
    // A PC has no device tree: the issue file alone decides.
    {"UnknownPlatform", {"BCM2835_EMU_BOARD=pc"}, "Debian GNU/Linux 12 \\n \\l\n",
     "bcm2835 init success !!! \r\nCurrent environment: Debian\r\n"
     "Device read failed or unrecognized!!!\r\n",
     "7:0 8:0 9:0 10:0 11:0 18:0 25:0 27:0"},
};

class FailedStartUp : public Program, public testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStartUp, EndsWithStatus1AndSendsNothingToThePanel) {
  const FailedStart &c = GetParam();
  if (c.issue != nullptr) use_issue(c.issue);
  std::vector<std::string> env = issue_env();
  env.insert(env.end(), c.env.begin(), c.env.end());
  env.push_back("BCM2835_EMU_FAST=1");

  const ProgramRun r = run(env);
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out + r.result.err, c.out);
  EXPECT_EQ(pin_functions(r.state), c.pins);
  EXPECT_EQ(value(r.state, "bytes"), "0");
  EXPECT_EQ(value(r.state, "mapped"), "0");
  EXPECT_EQ(value(r.state, "spi_begun"), "0");
  // Letting the control lines go again is no glitch on the controller's reset input either.
  EXPECT_EQ(value(r.state, "protocol_errors"), "0") << r.result.err;
  EXPECT_TRUE(r.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedStartUp, testing::ValuesIn(kFailedStarts),
                         [](const testing::TestParamInfo<FailedStart> &i) { return i.param.name; });

}  // namespace

// Without memory for the frame the run ends after the white clear, with the line and status 1;
// the device layer is left started. The preloaded allocator refuses the frame's size alone.
TEST_F(Program, NoFrameMemoryEndsWithStatus1AfterTheWhiteClear) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preloaded one";
#else
  const std::string preload = NO_FRAME_MEMORY_LIBRARY;
#ifdef LCD_TEST_LAUNCHED
  const ProgramRun r = run({"QEMU_SET_ENV=LD_PRELOAD=" + preload, "BCM2835_EMU_FAST=1"});
#else
  const ProgramRun r = run({"LD_PRELOAD=" + preload, "BCM2835_EMU_FAST=1"});
#endif
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out, std::string(kStartedOutput) + "Failed to apply for black memory...\r\n");
  EXPECT_EQ(value(r.state, "full_frames"), "1");
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_TRUE(all_white(r.panel)) << "the panel does not stay white";
  EXPECT_EQ(value(r.state, "mapped"), "1");
  EXPECT_EQ(value(r.state, "protocol_errors"), "0") << r.result.err;
#endif
}

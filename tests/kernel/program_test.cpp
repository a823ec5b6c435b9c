// lcd_demo_kernel as a whole on the emulated Pi, through the emulator's kernel front: what it
// prints, how it ends, both frames against the demonstration's references, the transfers it
// makes for them, and each start-up failure with its one line and status 1.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "demo_lines.h"
#include "files.h"
#include "kernel_run.h"
#include "png_compare.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::KernelRunOptions;
using kerneltest::run_with_kernel_front;
using kerneltest::state_number;

using kerneltest::start_err;
using kerneltest::start_out;

const std::string kPi4 = "Raspberry Pi 4 Model B Rev 1.4";
const std::string &kCanvasLines = testsupport::kDemoCanvasLines;
const std::string &kPictureLines = testsupport::kDemoPictureLines;
const std::string kHandlerLines = "\r\nHandler:exit\r\n";

std::string reference(const std::string &name) {
  return testsupport::source_dir() + "/tests/demo/reference/" + name;
}

void expect_frame(const testsupport::RgbImage &frame, const std::string &name) {
  EXPECT_EQ(testsupport::compare_with_reference(frame, reference(name + ".png"), testing::TempDir(), name), "");
}

bool all_white(const testsupport::RgbImage &frame) {
  if (frame.rgb.size() != 240u * 320u * 3u) return false;
  for (const uint8_t b : frame.rgb)
    if (b != 0xFF) return false;
  return true;
}

// The lengths of the transfers in the trace, in order.
std::vector<unsigned> transfer_lengths(const KernelRun &run) {
  std::vector<unsigned> lengths;
  for (const std::string &line : run.trace)
    if (line.rfind("xfer ", 0) == 0) lengths.push_back(unsigned(std::stoul(line.substr(5))));
  return lengths;
}


const std::vector<std::string> kHeldAndReleased = {"open /dev/spidev0.0", "request gpiochip0 25 27 18 lcd2inch",
                                                   "release gpiochip0 25 27 18", "close /dev/spidev0.0"};

// The lines as the released request leaves them on a Raspberry Pi kernel: outputs, the
// backlight on, the controller out of reset.
void expect_released_lit(const KernelRun &r) {
  EXPECT_EQ(kerneltest::device_lines(r), kHeldAndReleased);
  EXPECT_EQ(r.state.at("gpio 18"), "fsel 1 level 1");
  EXPECT_EQ(r.state.at("gpio 27"), "fsel 1 level 1");
  EXPECT_EQ(r.state.at("gpio 25").substr(0, 6), "fsel 1");
  EXPECT_EQ(r.state.at("backlight"), "1");
  EXPECT_EQ(r.state.at("in_reset"), "0");
}

TEST(KernelProgram, CompleteRunShowsBothFramesAndStopsWithTheBacklightOn) {
  const KernelRun r = run_with_kernel_front("lcd_demo_kernel", {});
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, start_out(kPi4) + kCanvasLines + kPictureLines);
  EXPECT_EQ(r.result.err, start_err("pinctrl-bcm2711"));
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_TRUE(all_white(r.frames[0]));
  expect_frame(r.frames[1], "frame-scene");
  expect_frame(r.frames[2], "frame-picture");
  EXPECT_TRUE(r.panel.rgb == r.frames[2].rgb) << "the panel does not keep showing the last frame";
  EXPECT_EQ(state_number(r, "protocol_errors"), 0);
  EXPECT_EQ(state_number(r, "spi_clock_hz"), 55000000);
  EXPECT_EQ(state_number(r, "bytes_lost"), 0);
  EXPECT_EQ(r.state.at("display_on"), "1");
  expect_released_lit(r);
}

// Every frame goes out in transfers of as much as spidev's buffer takes (any size: written,
// not sent as messages, which the kernel counts in 128-byte steps; a whole frame at most), never
// more; the commands and their parameters are single bytes. A buffer of 64 bytes, below the
// kernel's message alignment, once made every transfer fail.
struct BufferCase {
  unsigned bufsiz;
  unsigned chunk;       // the transfers of a frame: `full` of this many bytes, then the rest
  unsigned full, rest;
};
void PrintTo(const BufferCase &c, std::ostream *os) { *os << "bufsiz " << c.bufsiz; }

class Buffers : public testing::TestWithParam<BufferCase> {};

TEST_P(Buffers, FramesGoInTheFewestTransfersTheBufferAllows) {
  const BufferCase &c = GetParam();
  KernelRunOptions opts;
  opts.env = {"BCM2835_EMU_SPIDEV_BUFSIZ=" + std::to_string(c.bufsiz)};
  const KernelRun r = run_with_kernel_front("lcd_demo_kernel", {}, opts);
  ASSERT_TRUE(r.result.exited) << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, start_out(kPi4) + kCanvasLines + kPictureLines);
  EXPECT_EQ(r.result.err, start_err("pinctrl-bcm2711", c.chunk));
  ASSERT_EQ(r.frames.size(), 3u);
  expect_frame(r.frames[1], "frame-scene");
  expect_frame(r.frames[2], "frame-picture");
  EXPECT_EQ(state_number(r, "protocol_errors"), 0) << r.result.err;

  std::vector<unsigned> frame_transfers;
  for (const unsigned n : transfer_lengths(r)) {
    EXPECT_LE(n, c.bufsiz);
    if (n > 1) frame_transfers.push_back(n);
  }
  std::vector<unsigned> one_frame(c.full, c.chunk);
  if (c.rest != 0) one_frame.push_back(c.rest);
  std::vector<unsigned> three_frames;
  for (int f = 0; f < 3; ++f) three_frames.insert(three_frames.end(), one_frame.begin(), one_frame.end());
  EXPECT_EQ(frame_transfers, three_frames);
  EXPECT_EQ(state_number(r, "longest_transfer"), c.chunk);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Buffers,
                         testing::Values(BufferCase{4096, 4096, 37, 2048}, BufferCase{1000, 1000, 153, 600},
                                         BufferCase{64, 64, 2400, 0}, BufferCase{100, 100, 1536, 0},
                                         BufferCase{65536, 65536, 2, 22528},
                                         BufferCase{1048576, 153600, 1, 0}),
                         [](const testing::TestParamInfo<BufferCase> &i) {
                           return "Bufsiz" + std::to_string(i.param.bufsiz);
                         });

// The same program on every generation: the board's model, its GPIO controller's label, and
// SPI0's clock as the kernel's driver makes it of the rated 62.5 MHz.
struct BoardCase {
  const char *id;
  const char *model;
  const char *label;
  long long clock_hz;
};
void PrintTo(const BoardCase &c, std::ostream *os) { *os << c.id; }

class Boards : public testing::TestWithParam<BoardCase> {};

TEST_P(Boards, RunsTheDemonstration) {
  const BoardCase &c = GetParam();
  KernelRunOptions opts;
  opts.env = {std::string("BCM2835_EMU_BOARD=") + c.id};
  const KernelRun r = run_with_kernel_front("lcd_demo_kernel", {}, opts);
  ASSERT_TRUE(r.result.exited) << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, start_out(c.model) + kCanvasLines + kPictureLines);
  EXPECT_EQ(r.result.err, start_err(c.label));
  ASSERT_EQ(r.frames.size(), 3u);
  expect_frame(r.frames[1], "frame-scene");
  expect_frame(r.frames[2], "frame-picture");
  EXPECT_EQ(state_number(r, "spi_clock_hz"), c.clock_hz);
  EXPECT_EQ(state_number(r, "protocol_errors"), 0);
  expect_released_lit(r);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, Boards,
    testing::Values(BoardCase{"pi5", "Raspberry Pi 5 Model B Rev 1.0", "pinctrl-rp1", 50000000},
                    BoardCase{"pi3b", "Raspberry Pi 3 Model B Rev 1.2", "pinctrl-bcm2835", 50000000},
                    BoardCase{"zero", "Raspberry Pi Zero Rev 1.3", "pinctrl-bcm2835", 62500000},
                    BoardCase{"cm4", "Raspberry Pi Compute Module 4 Rev 1.0", "pinctrl-bcm2711", 55000000}),
    [](const testing::TestParamInfo<BoardCase> &i) { return std::string(i.param.id); });

// Each failure ends start-up with one line naming the cause and the remedy and status 1, and
// nothing reaches the panel; the control lines are left as they were (inputs).
struct FailedStart {
  const char *name;
  std::vector<std::string> env;
  std::string out, err;
  long long protocol_errors;   // the refusals the emulator saw
};
void PrintTo(const FailedStart &c, std::ostream *os) { *os << c.name; }

std::string resolved(const std::string &path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

const std::string kEnv = "Current environment: " + kPi4 + "\r\n";
const std::string kSpiLine =
    "SPI device /dev/spidev0.0: mode 0, 8-bit words, MSB first, 62500000 Hz, up to 4096 bytes a transfer\n";

// The emulator's own line follows a refusal it saw. Off a Pi the refusal names the program
// and how to run it on the emulated Pi: from a build folder, its source tree's
// tools/emulate.sh with the program's path (as the kernel resolves it).
const FailedStart kFailedStarts[] = {
    {"NotAPi", {"BCM2835_EMU_BOARD=pc"}, "",
     "This machine is not a Raspberry Pi (no Raspberry Pi model in /sys/firmware/devicetree/base/model): "
     "run lcd_demo_kernel on a Pi, or here on the emulated one: " + testsupport::source_dir() +
         "/tools/emulate.sh " + resolved(testsupport::program_path("lcd_demo_kernel")) + "\n",
     0},
    {"SpiOff", {"BCM2835_EMU_FAIL=nospidev"}, kEnv,
     "/dev/spidev0.0 does not exist: SPI is off; turn it on with sudo raspi-config nonint do_spi 0 "
     "(or dtparam=spi=on in /boot/firmware/config.txt) and reboot\n",
     0},
    {"NotInTheSpiGroup", {"BCM2835_EMU_FAIL=spidev-access"}, kEnv,
     "/dev/spidev0.0: permission denied: join the spi group (sudo usermod -aG spi $USER, then log "
     "in again) or run with sudo\n",
     0},
    {"NotInTheGpioGroup", {"BCM2835_EMU_FAIL=gpio-access"}, kEnv,
     kSpiLine +
         "/dev/gpiochip0: permission denied: join the gpio group (sudo usermod -aG gpio $USER, then log in "
         "again) or run with sudo\n",
     0},
    {"NoPiGpioChip", {"BCM2835_EMU_FAIL=nogpiochip"}, kEnv,
     kSpiLine +
         "No GPIO chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 in /dev: the Pi's GPIO driver "
         "is missing; boot a Raspberry Pi kernel (a container needs /dev/gpiochip* passed in)\n",
     0},
    {"LineHeldByAnotherProgram", {"BCM2835_EMU_LINES_HELD=27:gpio-fan"}, kEnv,
     kSpiLine +
         "GPIO 27 is in use by \"gpio-fan\": stop that program or remove the overlay that claims the line, "
         "then run again\n",
     0},
    {"LineHeldByTheKernel", {"BCM2835_EMU_LINES_HELD=18"}, kEnv,
     kSpiLine + "GPIO 18 is in use by the kernel: remove the overlay that claims the line, then run again\n",
     0},
    {"ModeRefused", {"BCM2835_EMU_FAIL=spidev-mode"}, kEnv,
     "/dev/spidev0.0 refuses SPI mode 0 with the most significant bit first (Invalid argument): the "
     "panel needs both; drive it from the Pi's own SPI0 (dtparam=spi=on)\n"
     "bcm2835-emu: SPI_IOC_WR_MODE on /dev/spidev0.0: mode 0x00 refused by the driver (EINVAL)\n",
     1},
    {"RateRefused", {"BCM2835_EMU_FAIL=spidev-speed"}, kEnv,
     "/dev/spidev0.0 refuses a clock of 62500000 Hz (Invalid argument): drive the panel from the Pi's "
     "own SPI0 (dtparam=spi=on)\n"
     "bcm2835-emu: SPI_IOC_WR_MAX_SPEED_HZ on /dev/spidev0.0: 62500000 Hz refused (EINVAL)\n",
     1},
};

class FailedStartUp : public testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartUp, SaysTheCauseAndTheRemedyAndEndsWithStatus1) {
  const FailedStart &c = GetParam();
  KernelRunOptions opts;
  opts.env = c.env;
  const KernelRun r = run_with_kernel_front("lcd_demo_kernel", {}, opts);
  ASSERT_TRUE(r.result.exited) << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out, c.out);
  EXPECT_EQ(r.result.err, c.err);
  EXPECT_EQ(state_number(r, "bytes"), 0);
  EXPECT_EQ(state_number(r, "protocol_errors"), c.protocol_errors) << r.result.err;
  EXPECT_TRUE(r.frames.empty());
  for (const char *pin : {"gpio 18", "gpio 25", "gpio 27"}) EXPECT_EQ(r.state.at(pin).substr(0, 6), "fsel 0") << pin;
  for (const std::string &line : kerneltest::device_lines(r)) EXPECT_EQ(line.rfind("request", 0), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedStartUp, testing::ValuesIn(kFailedStarts),
                         [](const testing::TestParamInfo<FailedStart> &i) { return i.param.name; });

// Ctrl-C, or SIGTERM from a service manager, in the two-second wait: the handler's lines, the
// lines released and the devices closed, the scene left on the lit panel.
class Stopped : public testing::TestWithParam<int> {};

TEST_P(Stopped, DuringTheWaitReleasesTheLinesAndKeepsTheScene) {
  KernelRunOptions opts;
  opts.fast = false;
  // Nothing is printed once the scene is sent: the stop comes 1.3 s after the last line before
  // it, leaving the scene's drawing and sending that long (a loaded qemu took more than 0.7 s)
  // and the two-second wait still 0.7 s here.
  opts.stop_after = "Debug : Set image Rotate 270\r\n";
  opts.stop_delay_ms = 1300;
  opts.stop_signal = GetParam();
  const KernelRun r = run_with_kernel_front("lcd_demo_kernel", {}, opts);
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.out, start_out(kPi4) + kCanvasLines + kHandlerLines);
  EXPECT_EQ(r.result.err, start_err("pinctrl-bcm2711"));
  ASSERT_EQ(r.frames.size(), 2u);
  expect_frame(r.frames[1], "frame-scene");
  EXPECT_TRUE(r.panel.rgb == r.frames[1].rgb) << "the panel does not keep showing the scene";
  EXPECT_EQ(state_number(r, "protocol_errors"), 0) << r.result.err;
  expect_released_lit(r);
}

INSTANTIATE_TEST_SUITE_P(Signals, Stopped, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &i) {
                           return i.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// Without the front, on this machine, which is no Pi, the program refuses before it opens any
// device.
TEST(KernelProgram, WithoutTheFrontThisMachineIsRefused) {
  if (access("/sys/firmware/devicetree/base/model", F_OK) == 0)
    GTEST_SKIP() << "this machine has a device tree: what it names decides";
  testsupport::RunOptions opts;
  opts.cwd = kerneltest::bin_dir();
  opts.unset = {"LD_PRELOAD"};
  const testsupport::RunResult r = testsupport::run_program("lcd_demo_kernel", {}, opts);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kFailedStarts[0].out);
  EXPECT_EQ(r.err, kFailedStarts[0].err);
}

}  // namespace

// Failures while a program runs, injected by the emulator's kernel front: the SPI controller
// failing, spidev unbound under its descriptor, the GPIO chip gone from under the line request.
// Each program of ours says it once, in one line naming the device, the operation and the
// error, lets the lines and the device go, and ends with status 1.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "kernel_run.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::KernelRunOptions;

struct FaultCase {
  std::string program;
  std::vector<std::string> args;
  std::string fault;   // BCM2835_EMU_FAULT
  std::string line;    // what the program says, after "<program>: "
};
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.program << " " << c.fault; }

constexpr char kReleased[] = "; the panel's lines are released and the device closed\n";
const std::string kEio = "/dev/spidev0.0: SPI write of 4096 bytes failed: Input/output error (EIO)";
const std::string kGone =
    "/dev/spidev0.0: SPI write of 4096 bytes failed: Cannot send after transport endpoint "
    "shutdown (ESHUTDOWN)";
const std::string kLineLost = "/dev/gpiochip0: setting GPIO 25 failed: No such device (ENODEV)";
const std::string kResetLost = "/dev/gpiochip0: setting GPIO 27 failed: No such device (ENODEV)";
const std::string kCommandEio = "/dev/spidev0.0: SPI write of 1 byte failed: Input/output error (EIO)";

class RunTimeFailure : public testing::TestWithParam<FaultCase> {};

TEST_P(RunTimeFailure, SaidOnceLinesReleasedDeviceClosedStatusOne) {
  const FaultCase &c = GetParam();
  KernelRunOptions opts;
  opts.env = {"BCM2835_EMU_FAULT=" + c.fault};
  const KernelRun r = kerneltest::run_with_kernel_front(c.program, c.args, opts);
  ASSERT_TRUE(r.result.exited) << r.result.err;
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.err, kerneltest::start_err("pinctrl-bcm2711") + c.program + ": " + c.line + kReleased);
  EXPECT_EQ(kerneltest::device_lines(r),
            (std::vector<std::string>{"open /dev/spidev0.0", "request gpiochip0 25 27 18 lcd2inch",
                                      "release gpiochip0 25 27 18", "close /dev/spidev0.0"}));
  EXPECT_LT(r.frames.size(), 3u) << "the run went on as if nothing had failed";
  EXPECT_EQ(kerneltest::state_number(r, "protocol_errors"), 0) << r.result.err;
}

// After 150 transfers the first frame is on its way; 40 are the initialisation's commands.
INSTANTIATE_TEST_SUITE_P(
    Faults, RunTimeFailure,
    testing::Values(FaultCase{"lcd_demo_kernel", {}, "spi-eio:150", kEio},
                    FaultCase{"lcd_demo_kernel", {}, "spidev-gone:150", kGone},
                    FaultCase{"lcd_demo_kernel", {}, "line-lost:40", kLineLost},
                    FaultCase{"lcd_demo_kernel", {}, "line-lost:0", kResetLost},
                    FaultCase{"lcd_demo_kernel", {}, "spi-eio:0", kCommandEio},
                    FaultCase{"sysmon_kernel", {"--updates", "3"}, "spi-eio:150", kEio},
                    FaultCase{"sysmon_kernel", {"--updates", "3"}, "spidev-gone:150", kGone},
                    FaultCase{"sysmon_kernel", {"--updates", "3"}, "line-lost:40", kLineLost}),
    [](const testing::TestParamInfo<FaultCase> &i) {
      std::string name = i.param.program + "_" + i.param.fault;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace

// Debian's gpiod tools (libgpiod 1.6, the GPIO interface's first version) on the emulated Pi:
// they find the chips by scanning /dev, accept each one only as a character device whose number
// /sys/bus/gpio names, and list, describe, read and drive its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel_run.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::KernelRunOptions;

class GpiodTools : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = kerneltest::why_no_gpiod_tools();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  static KernelRun run(const std::string &tool, const std::vector<std::string> &args,
                       const std::string &board = "pi4b") {
    KernelRunOptions opts;
    opts.host_program = true;
    opts.env = {"BCM2835_EMU_BOARD=" + board};
    return kerneltest::run_with_kernel_front(kerneltest::gpiod_tools_dir() + "/" + tool, args, opts);
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

TEST_F(GpiodTools, GpiodetectListsTheChipsOfACurrentKernel) {
  const KernelRun pi4 = run("gpiodetect", {});
  EXPECT_EQ(pi4.result.status, 0) << pi4.result.err;
  EXPECT_EQ(pi4.result.out,
            "gpiochip0 [pinctrl-bcm2711] (58 lines)\n"
            "gpiochip1 [raspberrypi-exp-gpio] (8 lines)\n");
  const KernelRun pi5 = run("gpiodetect", {}, "pi5");
  EXPECT_EQ(pi5.result.status, 0) << pi5.result.err;
  EXPECT_EQ(pi5.result.out,
            "gpiochip0 [pinctrl-rp1] (54 lines)\n"
            "gpiochip10 [gpio-brcmstb@107d508500] (32 lines)\n"
            "gpiochip11 [gpio-brcmstb@107d508520] (4 lines)\n"
            "gpiochip12 [gpio-brcmstb@107d517c00] (17 lines)\n"
            "gpiochip13 [gpio-brcmstb@107d517c20] (6 lines)\n");
  const KernelRun pi3 = run("gpiodetect", {}, "pi3b");
  EXPECT_EQ(pi3.result.out,
            "gpiochip0 [pinctrl-bcm2835] (54 lines)\n"
            "gpiochip1 [brcmvirt-gpio] (2 lines)\n"
            "gpiochip2 [raspberrypi-exp-gpio] (8 lines)\n");
}

// The device tree's names, the SPI driver's chip selects in use, the rest unused inputs.
TEST_F(GpiodTools, GpioinfoDescribesTheLines) {
  const KernelRun r = run("gpioinfo", {"gpiochip0"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  const std::vector<std::string> lines = lines_of(r.result.out);
  ASSERT_EQ(lines.size(), 59u) << r.result.out;
  EXPECT_EQ(lines[0], "gpiochip0 - 58 lines:");
  EXPECT_EQ(lines[1], "\tline   0:     \"ID_SDA\"       unused   input  active-high ");
  EXPECT_EQ(lines[8], "\tline   7:      \"GPIO7\"   \"spi0 CS1\"  output   active-low [used]");
  EXPECT_EQ(lines[9], "\tline   8:      \"GPIO8\"   \"spi0 CS0\"  output   active-low [used]");
  EXPECT_EQ(lines[26], "\tline  25:     \"GPIO25\"       unused   input  active-high ");
  EXPECT_EQ(lines[58], "\tline  57: \"RGMII_TXD3\"       unused   input  active-high ");
  const KernelRun expander = run("gpioinfo", {"gpiochip1"});
  EXPECT_EQ(lines_of(expander.result.out).at(1), "\tline   0:      \"BT_ON\"       unused  output  active-high ");
}

TEST_F(GpiodTools, GpiofindFindsALineByItsName) {
  for (const char *board : {"pi4b", "pi5"}) {
    const KernelRun r = run("gpiofind", {"GPIO25"}, board);
    EXPECT_EQ(r.result.status, 0) << board << r.result.err;
    EXPECT_EQ(r.result.out, "gpiochip0 25\n") << board;
  }
}

// What an undriven line reads: the panel module holds its reset input high, DC is pulled down.
TEST_F(GpiodTools, GpiogetReadsTheLevels) {
  const KernelRun r = run("gpioget", {"gpiochip0", "27", "25"});
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.out, "1 0\n");
  EXPECT_EQ(kerneltest::state_number(r, "protocol_errors"), 0);
}

// gpioset drives the backlight and leaves it on when it lets the line go (a Raspberry Pi
// kernel keeps released outputs); a line the SPI driver holds is refused with EBUSY.
TEST_F(GpiodTools, GpiosetDrivesALineAndIsRefusedOneInUse) {
  const KernelRun on = run("gpioset", {"gpiochip0", "18=1"});
  EXPECT_EQ(on.result.status, 0) << on.result.err;
  EXPECT_EQ(on.state.at("gpio 18"), "fsel 1 level 1");
  EXPECT_EQ(on.state.at("backlight"), "1");
  const std::vector<std::string> expected = {"request gpiochip0 18 gpioset", "release gpiochip0 18"};
  std::vector<std::string> devices;
  for (const std::string &line : on.trace)
    if (line.rfind("request", 0) == 0 || line.rfind("release", 0) == 0) devices.push_back(line);
  EXPECT_EQ(devices, expected);

  const KernelRun busy = run("gpioset", {"gpiochip0", "8=1"});
  EXPECT_EQ(busy.result.status, 1);
  // The tool names itself as it was started.
  EXPECT_EQ(busy.result.err,
            kerneltest::gpiod_tools_dir() + "/gpioset: error setting the GPIO line values: Device or resource busy\n"
            "bcm2835-emu: GPIO_GET_LINEHANDLE_IOCTL: gpiochip0 line 8 (GPIO8) is held by \"spi0 CS0\" (EBUSY)\n");
  EXPECT_EQ(busy.state.at("gpio 8"), "fsel 1 level 1") << "the chip select is left as the SPI driver has it";
}

}  // namespace

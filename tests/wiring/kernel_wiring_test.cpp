// lcd_demo_kernel on the emulated Pi with a configuration: refused before any device is opened,
// or opening the configured SPI device and holding the configured lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "kernel_run.h"

namespace {

kerneltest::KernelRun run_with(const std::string &conf, const testsupport::TempDir &dir) {
  const std::string path = dir.file("lcd2inch.conf");
  EXPECT_TRUE(testsupport::write_file(path, conf));
  kerneltest::KernelRunOptions opts;
  opts.env = {"LCD2INCH_CONFIG=" + path};
  return kerneltest::run_with_kernel_front("lcd_demo_kernel", {}, opts);
}

TEST(KernelWiring, ARefusedConfigurationOpensNothing) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with("dc = 25\nbl = 9\n", dir);
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out, "");
  EXPECT_EQ(r.result.err, "lcd_demo_kernel: wiring: bl on GPIO 9: GPIO 9 is a line of SPI bus 0\n");
  EXPECT_EQ(kerneltest::device_lines(r), std::vector<std::string>{});
  // Not a file opened, not a line asked for: the trace has nothing to say.
  EXPECT_EQ(r.trace, std::vector<std::string>{});
}

TEST(KernelWiring, OpensTheConfiguredDeviceAndHoldsOnlyTheWiredLines) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with("spi = 0.1\ndc = 24\nrst = none\nbl = 13\nspi-hz = 32000000\n", dir);
  ASSERT_TRUE(r.result.exited);
  const std::vector<std::string> want = {"open /dev/spidev0.1", "request gpiochip0 24 13 lcd2inch",
                                         "release gpiochip0 24 13", "close /dev/spidev0.1"};
  EXPECT_EQ(kerneltest::device_lines(r), want);
  EXPECT_NE(r.result.err.find("SPI device /dev/spidev0.1: mode 0, 8-bit words, MSB first, "
                              "32000000 Hz"),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("GPIO 24 and 13 held as lcd2inch"), std::string::npos)
      << r.result.err;
  EXPECT_EQ(r.state.at("gpio 13"), "fsel 1 level 1");
  // The emulated module is wired the same way, from the same file: it took every byte.
  EXPECT_EQ(r.result.err.find("bcm2835-emu"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.state.at("display_on"), "1");
  EXPECT_EQ(r.state.at("backlight"), "1");
  EXPECT_EQ(r.frames.size(), 3u);
}

// The kernel backend turns the backlight on or off: a brightness between is full on, said once.
TEST(KernelWiring, BrightnessIsOnOrOffAndSaidSo) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun half = run_with("brightness = 50\n", dir);
  EXPECT_EQ(half.result.status, 0);
  const std::string said =
      "lcd2inch: brightness 50 %: this device layer turns the backlight on or off only, so it "
      "is full on (lcd_demo, as root, dims it through PWM)\n";
  const size_t at = half.result.err.find(said);
  EXPECT_NE(at, std::string::npos) << half.result.err;
  EXPECT_EQ(half.result.err.find(said, at + 1), std::string::npos) << half.result.err;
  EXPECT_EQ(half.state.at("backlight"), "1");
  const kerneltest::KernelRun dark = run_with("brightness = 0\n", dir);
  EXPECT_EQ(dark.result.status, 0);
  EXPECT_EQ(dark.result.err.find("brightness"), std::string::npos) << dark.result.err;
  EXPECT_EQ(dark.state.at("backlight"), "0");
}

}  // namespace

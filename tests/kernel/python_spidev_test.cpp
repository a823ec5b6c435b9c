// A Python program on the emulated Pi's spidev, through Debian's python3-spidev (the py-spidev
// module every Pi tutorial uses) with the kernel front preloaded into the interpreter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kernel_run.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";

bool has_spidev_module() {
  if (access(kPython, X_OK) != 0) return false;
  const testsupport::RunResult r = testsupport::run_program(kPython, {"-c", "import spidev"});
  return r.status == 0;
}

// The rate a program asked for is gone once it has closed the device: reopened, spidev answers
// with the device tree's 125 MHz again (the module reads the rate back when it opens).
TEST(PythonSpidev, ReopenedTheDeviceIsBackAtTheDeviceTreesRate) {
  if (!has_spidev_module()) GTEST_SKIP() << "/usr/bin/python3 with python3-spidev is needed (apt-get install python3-spidev)";
  kerneltest::KernelRunOptions opts;
  opts.host_program = true;
  const kerneltest::KernelRun r = kerneltest::run_with_kernel_front(
      kPython,
      {"-c",
       "import spidev\n"
       "s = spidev.SpiDev()\n"
       "s.open(0, 0)\n"
       "print(s.max_speed_hz)\n"
       "s.max_speed_hz = 62500000\n"
       "s.writebytes([0x00])\n"
       "print(s.max_speed_hz)\n"
       "s.close()\n"
       "s.open(0, 0)\n"
       "print(s.max_speed_hz)\n"
       "s.close()\n"},
      opts);
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.out, "125000000\n62500000\n125000000\n");
  EXPECT_EQ(kerneltest::device_lines(r),
            (std::vector<std::string>{"open /dev/spidev0.0", "close /dev/spidev0.0", "open /dev/spidev0.0",
                                      "close /dev/spidev0.0"}));
}

}  // namespace

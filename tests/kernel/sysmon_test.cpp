// sysmon over the kernel's devices, on the emulated Pi through the emulator's kernel front: the
// same program as on the other backends, started, updated and stopped, the panel dark at the end.
#include <gtest/gtest.h>

#include <string>

#include "kernel_run.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::state_number;

bool all_black(const testsupport::RgbImage &image) {
  for (const uint8_t v : image.rgb)
    if (v != 0) return false;
  return !image.empty();
}

TEST(KernelSysmon, UpdatesAndStopsWithThePanelDark) {
  const KernelRun r = kerneltest::run_with_kernel_front("sysmon_kernel", {"--updates", "2"});
  ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.err, kerneltest::start_err("pinctrl-bcm2711"));
  // The clear, the first update's whole frame, the second update's rectangles, the last clear.
  ASSERT_GE(r.frames.size(), 3u);
  EXPECT_TRUE(all_black(r.frames.front()));
  EXPECT_FALSE(all_black(r.frames[1])) << "the status screen never showed";
  EXPECT_TRUE(all_black(r.frames.back()));
  EXPECT_EQ(state_number(r, "full_frames"), 3);
  EXPECT_EQ(state_number(r, "protocol_errors"), 0);
  EXPECT_LE(state_number(r, "longest_transfer"), 4096);
  // The backlight switched off before the lines were let go; a Raspberry Pi kernel keeps it so.
  EXPECT_EQ(r.state.at("gpio 18"), "fsel 1 level 0");
  EXPECT_EQ(r.state.at("backlight"), "0");
  EXPECT_EQ(kerneltest::device_lines(r).back(), "close /dev/spidev0.0");
}

}  // namespace

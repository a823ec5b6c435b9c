// A build without SDL2 has no live window: asking for it is said once, and the program runs on
// with every other output as it was.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {

TEST(ViewAbsent, AskingForTheWindowIsSaidOnce) {
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_VIEW=window", "BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=" + dir.file("panel.png")};
  opts.unset = {"BCM2835_EMU_TRACE", "BCM2835_EMU_STATE", "BCM2835_EMU_BOARD", "BCM2835_EMU_STRICT"};
  const testsupport::RunResult r = testsupport::run_program("user_program", {}, opts);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "bcm2835-emu: BCM2835_EMU_VIEW=window: the live window is not built in (the build found no SDL2)\n");
  EXPECT_FALSE(testsupport::read_png(dir.file("panel.png")).empty());
}

}  // namespace

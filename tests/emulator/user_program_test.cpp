// A user's own program written on the bcm2835 API runs on the emulated Pi as the demonstration
// does: it reads the board's files and its panel ends up as the program drew it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {

TEST(UserProgram, RunsOnTheEmulatedPiAndPaintsItsSquare) {
  for (const char *board : {"pi4b", "zerow"}) {
    SCOPED_TRACE(board);
    testsupport::TempDir dir;
    testsupport::RunOptions opts;
    opts.env = {"BCM2835_EMU_FAST=1", std::string("BCM2835_EMU_BOARD=") + board,
                "BCM2835_EMU_PNG=" + dir.file("panel.png"), "BCM2835_EMU_STATE=" + dir.file("state"),
                "BCM2835_EMU_STRICT=1"};
    opts.unset = {"BCM2835_EMU_FAIL", "BCM2835_EMU_TRACE", "BCM2835_EMU_REPORT", "BCM2835_EMU_CORE_HZ",
                  "BCM2835_EMU_VIEW", "BCM2835_EMU_PNG_ROTATE", "BCM2835_EMU_PNG_SCALE"};
    const testsupport::RunResult r = testsupport::run_program("user_program", {}, opts);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << "strict mode: no protocol error";
    EXPECT_EQ(r.err, "");
    const std::string model = std::string(board) == "pi4b" ? "Raspberry Pi 4 Model B Rev 1.4"
                                                           : "Raspberry Pi Zero W Rev 1.1";
    EXPECT_EQ(r.out, "model: " + model + "\n");

    const std::vector<uint8_t> rgb = testsupport::read_png(dir.file("panel.png")).rgb;
    ASSERT_EQ(rgb.size(), 240u * 320u * 3u);
    for (unsigned y = 0; y < 320; ++y)
      for (unsigned x = 0; x < 240; ++x) {
        const bool inside = x >= 10 && x < 20 && y >= 20 && y < 30;
        const uint8_t *p = &rgb[3 * (240 * y + x)];
        ASSERT_EQ(p[0], inside ? 255 : 0) << x << "," << y;
        ASSERT_EQ(p[1], 0) << x << "," << y;
        ASSERT_EQ(p[2], 0) << x << "," << y;
      }
    EXPECT_NE(testsupport::read_file(dir.file("state")).find("\nprotocol_errors 0\n"), std::string::npos);
  }
}

// Where a program's picture went is said on standard error when the user did not choose the
// place; a place that cannot be written is said with the reason and the variable to change.
TEST(UserProgram, SaysWhereItsPictureWent) {
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.cwd = dir.path();
  opts.env = {"BCM2835_EMU_FAST=1"};
  opts.unset = {"BCM2835_EMU_PNG", "BCM2835_EMU_FAIL", "BCM2835_EMU_TRACE", "BCM2835_EMU_REPORT",
                "BCM2835_EMU_VIEW", "BCM2835_EMU_STATE", "BCM2835_EMU_STRICT", "BCM2835_EMU_BOARD"};
  const testsupport::RunResult chosen_by_default = testsupport::run_program("user_program", {}, opts);
  EXPECT_EQ(chosen_by_default.status, 0);
  EXPECT_EQ(chosen_by_default.err,
            "bcm2835-emu: the panel's last picture: " + dir.file("emulated-panel.png") + "\n");
  EXPECT_FALSE(testsupport::read_png(dir.file("emulated-panel.png")).empty());

  opts.env.push_back("BCM2835_EMU_PNG=" + dir.file("no-such-folder/panel.png"));
  const testsupport::RunResult unwritable = testsupport::run_program("user_program", {}, opts);
  EXPECT_EQ(unwritable.status, 0);
  EXPECT_EQ(unwritable.err, "bcm2835-emu: cannot write the panel picture to " +
                                dir.file("no-such-folder/panel.png") +
                                ": No such file or directory (BCM2835_EMU_PNG names it; give a file "
                                "in a folder you may write, or empty for none)\n");
}

}  // namespace

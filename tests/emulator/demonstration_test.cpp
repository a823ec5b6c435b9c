// The emulator's development tools on the demonstration itself: its trace, line by line, with
// the CRC-32 of every frame it sent; the bytes level beneath; strict mode passing the program
// as it is and failing it on a protocol error, however it ends.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

std::string bin_dir() {
  const std::string program = testsupport::program_path("lcd_demo_emu");
  return program.substr(0, program.rfind('/'));
}

RunResult run_demo(std::vector<std::string> env, const RunOptions &base = {}) {
  RunOptions opts = base;
  opts.cwd = bin_dir();
  opts.env = std::move(env);
  opts.unset = {"BCM2835_EMU_FAIL", "BCM2835_EMU_BOARD", "BCM2835_EMU_CORE_HZ", "BCM2835_EMU_ISSUE",
                "BCM2835_EMU_REPORT", "BCM2835_EMU_VIEW", "BCM2835_EMU_PNG_FRAMES", "BCM2835_EMU_APNG",
                "BCM2835_EMU_PNG_ROTATE", "BCM2835_EMU_PNG_SCALE", "BCM2835_EMU_TRACE_LEVEL"};
  return testsupport::run_program("lcd_demo_emu", {}, opts);
}

// The CRC-32 of a frame as the panel received it: RGB565 high byte first, which truncating the
// glass's colours gives back (inversion on: the glass shows memory as it is).
std::string frame_crc(const testsupport::RgbImage &glass) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < glass.rgb.size(); i += 3) {
    const uint16_t v = uint16_t((glass.rgb[i] >> 3) << 11 | (glass.rgb[i + 1] >> 2) << 5 | glass.rgb[i + 2] >> 3);
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), uInt(bytes.size())));
  return text;
}

std::string reference(const char *name) {
  return testsupport::source_dir() + "/tests/demo/reference/" + name;
}

TEST(Demonstration, TraceNamesEveryCommandInOrderAndSumsUpEveryFrame) {
  TempDir dir;
  const RunResult r = run_demo({"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=", "BCM2835_EMU_TRACE=" + dir.file("trace")});
  ASSERT_EQ(r.status, 0) << r.err;
  testsupport::RgbImage white;
  white.rgb.assign(240 * 320 * 3, 0xFF);
  const std::string frame = " RAMWR window 0 239 0 319 pixels 76800 crc32 ";
  const std::string whole = " CASET 00 00 00 ef\n", rows = " RASET 00 00 01 3f\n";
  // Each line at the time its command took effect: the bus's time moves the clock on, 0.145 us
  // a byte at 55 MHz, so that a frame's 153,600 bytes take 22.342 ms and the next window's
  // commands follow at once.
  const std::string expected =
      "0.000 init\n0.000 reset held\n0.000 backlight on\n200.000 reset released\n"
      "300.000 MADCTL 00\n300.000 COLMOD 05\n300.000 INVON\n300.001 CASET 00 00 01 3f\n"
      "300.002 RASET 00 00 00 ef\n300.003 PORCTRL 0c 0c 00 33 33\n300.003 GCTRL 35\n300.003 VCOMS 1f\n"
      "300.003 LCMCTRL 2c\n300.004 VDVVRHEN 01\n300.004 VRHS 12\n300.004 VDVS 20\n300.005 FRCTRL2 0f\n"
      "300.005 PWCTRL1 a4 a1\n"
      "300.007 PVGAMCTRL d0 08 11 08 0c 15 39 33 50 36 13 14 29 2d\n"
      "300.009 NVGAMCTRL d0 08 10 08 06 06 39 44 51 0b 16 14 2f 31\n"
      "300.010 INVON\n300.010 SLPOUT\n305.010 DISPON\n"
      "305.011" + whole + "305.011" + rows + "327.353" + frame + frame_crc(white) + "\n" +
      "327.354" + whole + "327.355" + rows + "349.697" + frame +
      frame_crc(testsupport::read_png(reference("frame-scene.png"))) + "\n" +
      "2349.697" + whole + "2349.698" + rows + "2372.040" + frame +
      frame_crc(testsupport::read_png(reference("frame-picture.png"))) + "\n" +
      "2372.040 close\n";
  EXPECT_EQ(testsupport::read_file(dir.file("trace")), expected);
}

// The bytes level keeps every byte the program sent, among the lines of the commands level.
TEST(Demonstration, BytesLevelHoldsEveryByteAndEveryCommand) {
  TempDir dir;
  const RunResult r = run_demo({"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=", "BCM2835_EMU_TRACE=" + dir.file("bytes"),
                                "BCM2835_EMU_TRACE_LEVEL=bytes", "BCM2835_EMU_STATE=" + dir.file("state")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(testsupport::read_file(dir.file("bytes")));
  size_t bytes = 0;
  std::string commands;
  for (std::string line; std::getline(in, line);) {
    const std::string event = line.substr(line.find(' ') + 1);
    if (event.rfind("byte ", 0) == 0) ++bytes;
    if (event.rfind("RAMWR", 0) == 0 || event.rfind("SLPOUT", 0) == 0 || event.rfind("DISPON", 0) == 0)
      commands += event.substr(0, event.find(' ')) + " ";
  }
  const std::string state = testsupport::read_file(dir.file("state"));
  EXPECT_NE(state.find("\nbytes " + std::to_string(bytes) + "\n"), std::string::npos) << bytes;
  EXPECT_EQ(commands, "SLPOUT DISPON RAMWR RAMWR RAMWR ");
}

struct StrictRun {
  const char *name;
  bool strict;
  std::vector<std::string> env;
  std::string sigint_after;   // Ctrl-C shortly after this output ("": none)
  int status;
  std::string err;
};

// The emulated Pi 4's core at 1 GHz: divider 10 clocks the panel at 100 MHz, a protocol error.
const std::string kOverclocked =
    "bcm2835-emu: bytes clocked at 100.000 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)\n";
const std::string kStrictFailure = "bcm2835-emu: strict mode: 1 protocol error, exit status 3\n";

const StrictRun kStrictRuns[] = {
    {"Demonstration", true, {"BCM2835_EMU_FAST=1"}, "", 0, ""},
    {"ProtocolError", true, {"BCM2835_EMU_FAST=1", "BCM2835_EMU_CORE_HZ=1000000000"}, "", 3,
     kOverclocked + kStrictFailure},
    {"ProtocolErrorThenCtrlC", true, {"BCM2835_EMU_CORE_HZ=1000000000"}, "Set image Rotate 270", 3,
     kOverclocked + kStrictFailure},
    {"ProtocolErrorNotStrict", false, {"BCM2835_EMU_FAST=1", "BCM2835_EMU_CORE_HZ=1000000000"}, "", 0,
     kOverclocked},
};

// Named, not dumped byte by byte: the padding between the fields is never written.
void PrintTo(const StrictRun &c, std::ostream *os) { *os << c.name; }

class StrictDemonstration : public ::testing::TestWithParam<StrictRun> {};

TEST_P(StrictDemonstration, EndsAsTheRunDeserves) {
  const StrictRun &c = GetParam();
  TempDir dir;
  std::vector<std::string> env = c.env;
  env.push_back(std::string("BCM2835_EMU_STRICT=") + (c.strict ? "1" : "0"));
  env.push_back("BCM2835_EMU_PNG=" + dir.file("panel.png"));
  env.push_back("BCM2835_EMU_STATE=" + dir.file("state"));
  RunOptions opts;
  opts.sigint_after_output = c.sigint_after;
  if (!c.sigint_after.empty()) opts.sigint_delay_ms = 300;
  const RunResult r = run_demo(env, opts);
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  // The outputs were written before the process ended.
  EXPECT_FALSE(testsupport::read_png(dir.file("panel.png")).empty());
  EXPECT_NE(testsupport::read_file(dir.file("state")).find("\nmapped 0\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Handler:exit") != std::string::npos, !c.sigint_after.empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, StrictDemonstration, testing::ValuesIn(kStrictRuns),
                         [](const testing::TestParamInfo<StrictRun> &i) { return i.param.name; });

}  // namespace

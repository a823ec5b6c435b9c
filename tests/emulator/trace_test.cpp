// The trace at its commands level: what the panel made of the bytes, one line each, led by the
// virtual time; memory writes summed up by window, pixel count and the CRC-32 of their bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bus.h"
#include "files.h"
#include "subprocess.h"

namespace {
using namespace emutest;

// The CRC-32 of pixel bytes as zlib computes it, in the trace's lower-case hex.
std::string crc_of(const std::vector<uint8_t> &bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), uInt(bytes.size())));
  return text;
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::Options o = quiet_options();
    o.trace_path = dir.file("trace");
    emu::reset(o);
  }
  void TearDown() override { emu::reset(quiet_options()); }
  std::string trace() {
    emu::reset(quiet_options());   // closes the trace
    return testsupport::read_file(dir.file("trace"));
  }
  testsupport::TempDir dir;
};

TEST_F(Trace, CommandsLevelSaysWhatThePanelDecoded) {
  const std::vector<uint8_t> four = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const std::vector<uint8_t> three = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
  const std::vector<uint8_t> two = {0xF8, 0x00, 0x07, 0xE0};
  start();
  hardware_reset();
  command(0xC2, {0x01});                   // a count that varies: said where it ends
  command(0x3A, {0x05});
  window(10, 20, 11, 21);                  // 2 x 2: filled by four pixels
  data(four);
  command(0x2C);
  data(three);                             // ended short by the next command, 7 ms on
  bcm2835_delay(7);
  command(0xFF);
  command(0x2A, {0x00});                   // too few parameters
  command(0x29);
  bcm2835_gpio_write(emu::kPinBacklight, LOW);
  command(0x2C);
  data(two);                               // still open when the library is closed
  bcm2835_close();

  // Each line at the end of the byte that made it: 0.145 us a byte at 55 MHz (the 14th byte,
  // RASET's last, ends at 2.036 us).
  EXPECT_EQ(trace(),
            "0.000 init\n"
            "0.000 reset held\n"
            "0.000 backlight on\n"
            "200.000 reset released\n"
            "300.000 VDVVRHEN 01\n"
            "300.000 COLMOD 05\n"
            "300.001 CASET 00 0a 00 0b\n"
            "300.002 RASET 00 14 00 15\n"
            "300.003 RAMWR window 10 11 20 21 pixels 4 crc32 " + crc_of(four) + "\n"
            "307.004 RAMWR window 10 11 20 21 pixels 3 crc32 " + crc_of(three) + "\n"
            "307.004 unknown ff\n"
            "307.004 error unknown command 0xff\n"
            "307.004 CASET 00\n"
            "307.004 error too few parameters for CASET (0x2a): 1 of 4 before command DISPON (0x29)\n"
            "307.004 DISPON\n"
            "307.004 backlight off\n"
            "307.005 RAMWR window 10 11 20 21 pixels 2 crc32 " + crc_of(two) + "\n"
            "307.005 close\n");
}

// A write that goes on past its window says each fill; one that writes nothing is said too.
TEST_F(Trace, EveryCompletionOfAMemoryWriteIsALine) {
  const std::vector<uint8_t> fill(2 * 6, 0xAB);
  start();
  init_panel();
  window(0, 0, 2, 1);   // 3 x 2
  std::vector<uint8_t> twice = fill;
  twice.insert(twice.end(), fill.begin(), fill.end());
  data(twice);
  window(0, 0, 2, 1);
  command(0x00);
  const std::string text = trace();
  // Both fills at the end of the one transfer that made them.
  const std::string tail =
      "305.015 RAMWR window 0 2 0 1 pixels 6 crc32 " + crc_of(fill) + "\n"
      "305.015 error more pixel data than the window holds (columns 0-2, rows 0-1): the write "
      "wrapped to the window's start\n"
      "305.015 RAMWR window 0 2 0 1 pixels 6 crc32 " + crc_of(fill) + "\n"
      "305.016 CASET 00 00 00 02\n"
      "305.016 RASET 00 00 00 01\n"
      "305.017 RAMWR window 0 2 0 1 pixels 0 crc32 00000000\n"
      "305.017 NOP\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Trace, UnknownLevelIsSaidAndCommandsKept) {
  testsupport::RunResult r = testsupport::run_in_child([this] {
    setenv("BCM2835_EMU_TRACE", dir.file("env-trace").c_str(), 1);
    setenv("BCM2835_EMU_TRACE_LEVEL", "pixels", 1);
    emu::reset();
    _exit(emu::options().trace_level == emu::TraceLevel::Commands ? 0 : 1);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "bcm2835-emu: BCM2835_EMU_TRACE_LEVEL=pixels: takes commands or bytes; ignored\n");
}

}  // namespace

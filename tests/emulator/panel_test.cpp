// The controller model: command decoding, reset state, windows and memory access control into
// frame memory, and every kind of protocol error it records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bus.h"

namespace {
using namespace emutest;

// Each colour is sent high byte first, so 0xF800 becomes 0xF8, 0x00. That is the order in which
// the model joins two bytes into a pixel.
std::vector<uint8_t> pixels(std::initializer_list<uint16_t> colours) {
  std::vector<uint8_t> bytes;
  for (uint16_t c : colours) {
    bytes.push_back(uint8_t(c >> 8));
    bytes.push_back(uint8_t(c));
  }
  return bytes;
}

class Panel : public ::testing::Test {
 protected:
  // The panel is started and initialised through the same helpers the tests use. Dropping the
  // logged commands at the end lets a test index emu::commands() from its own first command, while
  // the register values set by the sequence stay.
  void SetUp() override {
    emu::reset(quiet_options());
    start();
    init_panel();
    emu::clear_commands();
  }
  // The emulator's state is global to the process, so it is reset here to keep one test's panel
  // out of the next.
  void TearDown() override { emu::reset(quiet_options()); }
  static std::vector<std::string> errors() { return emu::protocol_errors(); }
};

TEST_F(Panel, InitialisationSequenceIsDecodedWithItsParameters) {
  // SetUp has already discarded the log of its own initialisation, so the sequence is run again to
  // have it recorded.
  emu::reset(quiet_options());
  start();
  init_panel();
  const auto &cmds = emu::commands();
  const std::vector<uint8_t> codes = {0x36, 0x3A, 0x21, 0x2A, 0x2B, 0xB2, 0xB7, 0xBB, 0xC0, 0xC2,
                                      0xC3, 0xC4, 0xC6, 0xD0, 0xE0, 0xE1, 0x21, 0x11, 0x29};
  // The sizes must match before the loop, which would otherwise index past the end of cmds.
  ASSERT_EQ(cmds.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(cmds[i].code, codes[i]) << i;
  // Addresses are pairs of bytes, high byte first: start 0x0000 and end 0x013F, which is 1 * 256 +
  // 63 = 319.
  EXPECT_EQ(cmds[3].params, (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x3F}));
  EXPECT_EQ(cmds[14].params.size(), 14u);
  EXPECT_EQ(cmds[14].data_bytes, 14u);
  const emu::PanelState s = emu::panel_state();
  EXPECT_FALSE(s.sleeping);
  EXPECT_TRUE(s.display_on);
  EXPECT_TRUE(s.inverted);
  EXPECT_EQ(s.colmod, 0x05);
  EXPECT_EQ(s.madctl, 0x00);
  EXPECT_EQ(s.col_end, 319) << "the sequence's own range, replaced by every window";
  EXPECT_EQ(errors(), std::vector<std::string>{}) << "DISPON right after SLPOUT is accepted";
}

TEST_F(Panel, HardwareResetRestoresRegistersAndKeepsFrameMemory) {
  fill_frame(0x4321);
  // Initialisation leaves MADCTL at 0x00, the same as its reset value, so another value is set
  // first to make the restore visible.
  command(0x36, {0xC8});
  hardware_reset();
  const emu::PanelState s = emu::panel_state();
  EXPECT_TRUE(s.sleeping);
  EXPECT_FALSE(s.display_on);
  EXPECT_FALSE(s.inverted);
  // Reset puts the pixel format back to 0x06, not the 0x05 that initialisation chose. Tests that
  // write pixels after a hardware reset must therefore send COLMOD again or expect an error.
  EXPECT_EQ(s.colmod, 0x06);
  EXPECT_EQ(s.madctl, 0x00);
  EXPECT_EQ(s.col_start, 0);
  EXPECT_EQ(s.col_end, 239);
  EXPECT_EQ(s.row_start, 0);
  EXPECT_EQ(s.row_end, 319);
  EXPECT_EQ(emu::pixel(17, 200), 0x4321);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The datasheet's reset timing: a low pulse on RST shorter than 5 us is noise and changes
// nothing, one of 10 us or more resets, one in between may or may not (said as an error; the
// model resets).
TEST_F(Panel, AResetPulseIsNoiseBelow5UsAndResetsFrom10Us) {
  struct Pulse {
    uint64_t us;
    bool resets;
    std::vector<std::string> errors;
  };
  const Pulse pulses[] = {
      {0, false, {}},
      {4, false, {}},
      {7, true, {"reset pulse of 7 us: the controller may or may not reset; it needs RST low for at least 10 us"}},
      {10, true, {}},
  };
  for (const Pulse &p : pulses) {
    SCOPED_TRACE(p.us);
    emu::reset(quiet_options());
    start();
    init_panel();
    // The non-zero MADCTL tells the outcomes apart: 0x40 survives a pulse taken as noise, and 0x00
    // shows a reset.
    command(0x36, {0x40});
    bcm2835_gpio_write(emu::kPinReset, LOW);
    if (p.us > 0) bcm2835_delayMicroseconds(p.us);
    bcm2835_gpio_write(emu::kPinReset, HIGH);
    const emu::PanelState s = emu::panel_state();
    EXPECT_EQ(s.sleeping, p.resets);
    EXPECT_EQ(s.display_on, !p.resets);
    EXPECT_EQ(s.madctl, p.resets ? 0x00 : 0x40);
    EXPECT_FALSE(s.in_reset);
    EXPECT_EQ(errors(), p.errors);
    // After a reset the controller waits 5 ms before it takes a command; after noise it never
    // stopped taking them.
    command(0x29);
    // The early DISPON adds one error only if the pulse reset the controller, so the totals are 0
    // for 0 and 4 us, 2 for 7 us and 1 for 10 us.
    EXPECT_EQ(errors().size(), p.errors.size() + (p.resets ? 1 : 0)) << testing::PrintToString(errors());
  }
}

// Held low, the controller is in reset at once for what it takes, and its registers are back at
// their reset values once the pulse is no longer noise, also for a program that only looks.
TEST_F(Panel, AResetHeldIsInEffectBeforeItIsReleased) {
  command(0x36, {0x40});
  bcm2835_gpio_write(emu::kPinReset, LOW);
  // No delay has passed since RST fell, so this covers the immediate part. The registers are
  // checked only after 10 us, with RST still low.
  EXPECT_TRUE(emu::panel_state().in_reset);
  bcm2835_delayMicroseconds(10);
  const emu::PanelState s = emu::panel_state();
  EXPECT_TRUE(s.in_reset);
  EXPECT_TRUE(s.sleeping);
  EXPECT_EQ(s.madctl, 0x00);
}

TEST_F(Panel, SoftwareResetRestoresRegistersToo) {
  command(0x36, {0x40});
  command(0x01);
  bcm2835_delay(5);
  EXPECT_TRUE(emu::panel_state().sleeping);
  EXPECT_EQ(emu::panel_state().madctl, 0x00);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(Panel, MemoryWriteFillsTheWindowRowByRowAndWrapsToItsStart) {
  // Both corners are inclusive: columns 10 to 12 and rows 20 to 21, so six pixels fill the window
  // without wrapping.
  window(10, 20, 12, 21);   // 3 x 2
  data(pixels({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(errors(), std::vector<std::string>{}) << "exactly the window";
  const uint16_t want[2][3] = {{1, 2, 3}, {4, 5, 6}};
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(emu::pixel(10 + x, 20 + y), want[y][x]);
  EXPECT_EQ(emu::pixel(13, 20), 0) << "nothing beside the window";

  // No new window is set, so these pixels continue the same memory write. They land on the first
  // two positions, (12, 20) keeps its 3, and the two extra pixels together record one error.
  data(pixels({7, 8}));
  EXPECT_EQ(emu::pixel(10, 20), 7);
  EXPECT_EQ(emu::pixel(11, 20), 8);
  EXPECT_EQ(emu::pixel(12, 20), 3);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "more pixel data than the window holds (columns 10-12, rows 20-21): the "
                         "write wrapped to the window's start");
}

TEST_F(Panel, PixelsSplitAcrossTransfersAndContinuedWritesJoinUp) {
  window(0, 0, 3, 0);
  // The transfer ends in the middle of a pixel: 0x56 must be held until 0x78 arrives in the next
  // one to give 0x5678.
  data({0x12, 0x34, 0x56});
  data({0x78});
  command(0x3C);   // RAMWRC goes on where the write stopped
  data(pixels({0x9ABC}));
  EXPECT_EQ(emu::pixel(0, 0), 0x1234);
  EXPECT_EQ(emu::pixel(1, 0), 0x5678);
  EXPECT_EQ(emu::pixel(2, 0), 0x9ABC);
  // The window helper accounts for three commands, CASET, RASET and RAMWR, and 0x3C is the fourth.
  // Index 2 is thus RAMWR, which is credited with the four bytes of both transfers but not with
  // those after 0x3C.
  ASSERT_EQ(emu::commands().size(), 4u);
  EXPECT_EQ(emu::commands()[2].data_bytes, 4u);
  EXPECT_EQ(emu::commands()[2].params, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Where the four pixels of a 2 x 2 window at the origin land under each memory order.
struct OrderCase {
  uint8_t madctl;
  unsigned at[4][2];   // (x, y) of pixels 1 to 4 in frame memory
};

TEST_F(Panel, MemoryAccessControlMirrorsAndExchangesRowsAndColumns) {
  // For example, under 0x60 the second pixel is at window column 1, row 0. MV exchanges these to x
  // 0, y 1, and MX then mirrors x to 239 - 0, giving (239, 1).
  const OrderCase cases[] = {
      {0x00, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {0x40, {{239, 0}, {238, 0}, {239, 1}, {238, 1}}},       // MX
      {0x80, {{0, 319}, {1, 319}, {0, 318}, {1, 318}}},       // MY
      {0xC0, {{239, 319}, {238, 319}, {239, 318}, {238, 318}}},
      {0x20, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},               // MV
      {0x60, {{239, 0}, {239, 1}, {238, 0}, {238, 1}}},       // MV MX: turned a quarter right
      {0xA0, {{0, 319}, {0, 318}, {1, 319}, {1, 318}}},       // MV MY: a quarter left
      {0xE0, {{239, 319}, {239, 318}, {238, 319}, {238, 318}}},
  };
  for (const OrderCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "MADCTL 0x" << std::hex << int(c.madctl));
    emu::reset(quiet_options());
    start();
    init_panel();
    command(0x36, {c.madctl});
    window(0, 0, 1, 1);
    data(pixels({0x1111, 0x2222, 0x3333, 0x4444}));
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(emu::pixel(c.at[i][0], c.at[i][1]), 0x1111 * (i + 1)) << i;
    // Counting the non-zero pixels shows that nothing landed elsewhere. This relies on emu::reset
    // leaving frame memory zero and on none of the four colours being zero.
    unsigned written = 0;
    for (unsigned i = 0; i < emu::kPanelWidth * emu::kPanelHeight; ++i) written += emu::frame_memory()[i] != 0;
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(errors(), std::vector<std::string>{});
  }
}

TEST_F(Panel, FullFramesAreCountedInEitherOrientation) {
  fill_frame(0xFFFF);
  EXPECT_EQ(emu::counters().full_frames, 1u);
  // With MV set the window is 320 columns by 240 rows, so each of the 240 transfers below carries
  // one row of 320 pixels, or 640 bytes.
  command(0x36, {0x60});
  window(0, 0, 319, 239);
  std::vector<uint8_t> row(640, 0x5A);
  for (int i = 0; i < 240; ++i) data(row);
  EXPECT_EQ(emu::counters().full_frames, 2u);
  window(0, 0, 9, 9);
  data(std::vector<uint8_t>(200, 1));
  EXPECT_EQ(emu::counters().full_frames, 2u) << "a partial window is no frame";
  EXPECT_EQ(emu::pixel(239, 319), 0x5A5A);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(Panel, AWindowBeyondTheMemoryIsFineWhileNoPixelLandsOutside) {
  window(0, 0, 319, 319);
  // Column 239 is the last one inside the memory, so one more pixel would be an error even though
  // the window allows it.
  data(std::vector<uint8_t>(480, 0x77));   // the first 240 columns of row 0 only
  EXPECT_EQ(emu::pixel(239, 0), 0x7777);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Each case starts from a panel that is reset, initialised and idle, and must yield exactly
// the one error given (the start of its text).
struct ErrorCase {
  const char *error;
  std::function<void()> stream;
};

TEST_F(Panel, EachProtocolFaultIsRecordedOnce) {
  const ErrorCase cases[] = {
      {"data byte 0x12 with no command before it", [] {
         // The reset leaves no command in progress for these bytes to belong to. Both are stray,
         // yet only the first is reported.
         hardware_reset();
         data({0x12, 0x34});
       }},
      {"memory write before any column or row address set since reset", [] {
         hardware_reset();
         // Reset also changed the pixel format, so it is set back to 0x05 to leave the missing
         // window as the only fault.
         command(0x3A, {0x05});
         command(0x2C);
         data(pixels({0xF800}));
       }},
      {"memory write in pixel format 0x06 (COLMOD): 16-bit pixels need format 0x05", [] {
         hardware_reset();
         window(0, 0, 0, 0);
         data(pixels({0xF800}));
       }},
      {"too few parameters for CASET (0x2a): 2 of 4 before command RASET (0x2b)", [] {
         // The shortage shows only when the next command arrives, so RASET is needed to bring it
         // out.
         command(0x2A, {0x00, 0x00});
         command(0x2B, {0x00, 0x00, 0x00, 0x01});
       }},
      {"too many parameters for MADCTL (0x36): it takes 1, byte 0x00 is one more", [] {
         command(0x36, {0x00, 0x00, 0x00});
       }},
      {"more pixel data than the window holds (columns 5-5, rows 5-5)", [] {
         window(5, 5, 5, 5);
         data(pixels({1, 2, 3}));
       }},
      {"pixel outside frame memory: window column 240, row 3 (MADCTL 0x00, columns 238-241, rows 3-3)", [] {
         // Columns 238 and 239 still fit. The third pixel is the first one outside, and the fourth
         // adds no second error.
         window(238, 3, 241, 3);
         data(pixels({1, 2, 3, 4}));
       }},
      {"pixel outside frame memory: window column 0, row 240 (MADCTL 0x20", [] {
         // MV makes the window row the x position in memory, so row 239 is the last that fits and
         // the second pixel falls outside.
         command(0x36, {0x20});
         window(0, 239, 0, 240);
         data(pixels({1, 2}));
       }},
      {"memory write into an empty window (columns 9-8, rows 0-0)", [] {
         window(9, 0, 8, 0);
         data(pixels({1}));
       }},
      {"odd trailing byte 0x56 at the end of RAMWR (0x2c): half a pixel", [] {
         window(0, 0, 9, 0);
         data({0x12, 0x34, 0x56});
         // Half a pixel could still be completed by more data, so it becomes an error only when
         // another command ends the write.
         command(0x00);
       }},
      {"byte 0x29 (DC 0) sent while the controller is held in reset", [] {
         bcm2835_gpio_write(emu::kPinReset, LOW);
         command(0x29);
         command(0x21);
       }},
      {"command DISPON (0x29) sent 1.000 ms after reset: the controller needs 5 ms", [] {
         bcm2835_gpio_write(emu::kPinReset, LOW);
         // A low time of 1 ms is well over 10 us, so the pulse itself is valid and only the early
         // command is at fault.
         bcm2835_delay(1);
         bcm2835_gpio_write(emu::kPinReset, HIGH);
         bcm2835_delay(1);
         command(0x29);
         command(0x21);
       }},
      {"unknown command 0xff", [] {
         command(0xFF, {0x01, 0x02});
       }},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.error);
    emu::reset(quiet_options());
    start();
    init_panel();
    ASSERT_EQ(errors(), std::vector<std::string>{});
    c.stream();
    ASSERT_EQ(errors().size(), 1u) << testing::PrintToString(errors());
    EXPECT_EQ(errors()[0].substr(0, std::string(c.error).size()), c.error);
    // The counter stays at 1 too, even where a stream repeats its fault, so repeats are not
    // counted.
    EXPECT_EQ(emu::protocol_error_count(), 1u);
  }
}

TEST_F(Panel, WritesThatAreRefusedLeaveFrameMemoryAlone) {
  hardware_reset();   // pixel format back to 18 bits
  window(0, 0, 0, 0);
  data(pixels({0xF800}));
  EXPECT_EQ(emu::pixel(0, 0), 0);
  // RST stays low for the rest of the test, so the next write is refused for the reset and not for
  // the pixel format.
  bcm2835_gpio_write(emu::kPinReset, LOW);
  command(0x2C);
  data(pixels({0xF800}));
  EXPECT_EQ(emu::pixel(0, 0), 0);
  // The three are the CASET, RASET and RAMWR of the window above; the 0x2C sent during reset is
  // not logged.
  EXPECT_EQ(emu::commands().size(), 3u) << "nothing decoded while in reset";
}

}  // namespace

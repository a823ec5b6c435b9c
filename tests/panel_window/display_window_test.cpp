// LCD_DisplayWindow against the emulated controller: the window it opens, how the rows go over
// the wire, what lands in frame memory, and what it does with windows that are empty or reach
// past the panel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835_emu.h"

namespace emu = bcm2835_emu;

namespace {

constexpr unsigned kW = 240, kH = 320;
constexpr uint16_t kBackground = 0x0841;

struct Window {
  unsigned x0, y0, x1, y1;   // ends exclusive
};

struct WindowCase {
  const char *name;
  uint16_t xs, ys, xe, ye;          // as passed
  std::optional<Window> sent;       // the window the controller should see; none: nothing sent
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

const WindowCase kCases[] = {
    {"Inside", 10, 20, 30, 40, Window{10, 20, 30, 40}},
    {"WholePanel", 0, 0, 240, 320, Window{0, 0, 240, 320}},
    {"LastPixel", 239, 319, 240, 320, Window{239, 319, 240, 320}},
    {"OneRow", 0, 100, 240, 101, Window{0, 100, 240, 101}},
    {"OneColumn", 7, 0, 8, 320, Window{7, 0, 8, 320}},
    {"ClippedRightAndBottom", 200, 300, 300, 400, Window{200, 300, 240, 320}},
    {"ClippedAtTheLargestEnds", 230, 310, 0xFFFF, 0xFFFF, Window{230, 310, 240, 320}},
    {"NoColumns", 10, 20, 10, 40, std::nullopt},
    {"NoRows", 10, 20, 30, 20, std::nullopt},
    {"ReversedColumns", 30, 20, 10, 40, std::nullopt},
    {"ReversedRows", 10, 40, 30, 20, std::nullopt},
    {"StartsRightOfThePanel", 240, 0, 250, 10, std::nullopt},
    {"StartsBelowThePanel", 0, 320, 10, 330, std::nullopt},
};

// A frame in which every pixel differs from its neighbours and from the background.
std::vector<uint8_t> pattern_frame() {
  std::vector<uint8_t> frame(kW * kH * 2);
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) {
      const auto v = static_cast<uint16_t>(0x8000u | (y * kW + x) % 0x7FFF);
      frame[2 * (y * kW + x)] = static_cast<uint8_t>(v >> 8);
      frame[2 * (y * kW + x) + 1] = static_cast<uint8_t>(v & 0xFF);
    }
  return frame;
}

uint16_t frame_pixel(const std::vector<uint8_t> &frame, unsigned x, unsigned y) {
  const size_t at = 2 * (static_cast<size_t>(y) * kW + x);
  return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

std::vector<uint8_t> be16(unsigned first, unsigned last) {
  return {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first & 0xFF),
          static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last & 0xFF)};
}

class DisplayWindow : public testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    unsetenv("BCM2835_EMU_ISSUE");
    emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    emu::reset(o);
    ASSERT_EQ(DEV_ModuleInit(), 0);
    LCD_Init();
    LCD_Clear(kBackground);
    emu::clear_events();
    emu::clear_commands();
    emu::clear_protocol_errors();
  }
  void TearDown() override {
    if (emu::peripherals_mapped()) DEV_ModuleExit();
  }
};

TEST_P(DisplayWindow, SendsTheWindowRowsStraightFromTheFrame) {
  const WindowCase &c = GetParam();
  const std::vector<uint8_t> frame = pattern_frame();
  const emu::Counters before = emu::counters();

  LCD_DisplayWindow(frame.data(), c.xs, c.ys, c.xe, c.ye);

  const emu::Counters after = emu::counters();
  EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
  if (!c.sent) {
    EXPECT_TRUE(emu::events().empty()) << emu::events().size() << " events";
    EXPECT_TRUE(emu::commands().empty());
    EXPECT_EQ(after.bytes, before.bytes);
    for (unsigned i = 0; i < kW * kH; ++i) ASSERT_EQ(emu::frame_memory()[i], kBackground) << i;
    return;
  }
  const Window w = *c.sent;
  const unsigned cols = w.x1 - w.x0, rows = w.y1 - w.y0;

  // The controller saw one window and one memory write of exactly its pixels.
  const std::vector<emu::Command> &cmds = emu::commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].code, 0x2A);
  EXPECT_EQ(cmds[0].params, be16(w.x0, w.x1 - 1));
  EXPECT_EQ(cmds[1].code, 0x2B);
  EXPECT_EQ(cmds[1].params, be16(w.y0, w.y1 - 1));
  EXPECT_EQ(cmds[2].code, 0x2C);
  EXPECT_EQ(cmds[2].data_bytes, 2ull * cols * rows);
  EXPECT_EQ(after.bytes_to_panel - before.bytes_to_panel, 11ull + 2ull * cols * rows);
  EXPECT_EQ(after.full_frames - before.full_frames, cols == kW && rows == kH ? 1u : 0u);

  // After the memory write: DC raised once and nothing else on the pins, then one block per
  // window row, its bytes those of the frame's row within the window, all sampled as data.
  bool after_write = false;
  std::vector<std::string> pins;
  std::vector<uint32_t> blocks;
  std::vector<uint8_t> sent;
  for (const emu::Event &e : emu::events()) {
    if (e.kind == emu::EventKind::Byte && !e.dc && e.value == 0x2C) {
      after_write = true;
      continue;
    }
    if (!after_write) continue;
    if (e.kind == emu::EventKind::PinWrite) pins.push_back(std::to_string(e.pin) + "=" + std::to_string(e.value));
    if (e.kind == emu::EventKind::TransferBegin) blocks.push_back(e.value);
    if (e.kind == emu::EventKind::Byte) {
      ASSERT_TRUE(e.dc && e.selected);
      sent.push_back(static_cast<uint8_t>(e.value));
    }
  }
  EXPECT_EQ(pins, std::vector<std::string>{"25=1"});
  EXPECT_EQ(blocks, std::vector<uint32_t>(rows, 2 * cols));
  EXPECT_EQ(after.transfernb_calls - before.transfernb_calls, rows);
  std::vector<uint8_t> expected;
  for (unsigned y = w.y0; y < w.y1; ++y) {
    const auto row = frame.begin() + 2 * (static_cast<ptrdiff_t>(y) * kW + w.x0);
    expected.insert(expected.end(), row, row + 2 * cols);
  }
  EXPECT_TRUE(sent == expected) << "the pixel stream is not the window's rows of the frame";

  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) {
      const bool inside = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
      ASSERT_EQ(emu::pixel(x, y), inside ? frame_pixel(frame, x, y) : kBackground) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayWindow, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WindowCase> &i) { return i.param.name; });

// Rectangles pushed one after another leave the panel showing the frame: the address window
// each opens replaces the last one, whatever size that had.
TEST_F(DisplayWindow, RectanglesTogetherShowTheWholeFrame) {
  const std::vector<uint8_t> frame = pattern_frame();
  const uint64_t bytes_before = emu::counters().bytes_to_panel;
  LCD_DisplayWindow(frame.data(), 0, 0, 240, 100);
  LCD_DisplayWindow(frame.data(), 0, 100, 17, 320);
  LCD_DisplayWindow(frame.data(), 17, 100, 240, 320);
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) ASSERT_EQ(emu::pixel(x, y), frame_pixel(frame, x, y)) << x << "," << y;
  EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
  EXPECT_EQ(emu::counters().bytes_to_panel - bytes_before, 3u * 11u + kW * kH * 2u);
}

}  // namespace

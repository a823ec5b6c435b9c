// The panel driver against the emulated controller: what went over the wire, with which DC
// level, and what landed in the frame memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835_emu.h"

namespace emu = bcm2835_emu;

namespace {

constexpr uint8_t kRamWrite = 0x2C;
constexpr size_t kFrameBytes = 240 * 320 * 2;

std::string hex(uint32_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02X", v);
  return s;
}

// "2A 00 00 00 EF" for a command and its parameters; "2C +n" for a memory write of n bytes.
std::vector<std::string> decoded_commands() {
  std::vector<std::string> out;
  for (const emu::Command &c : emu::commands()) {
    std::string s = hex(c.code);
    if (c.code == kRamWrite) {
      s.append(" +").append(std::to_string(c.data_bytes));
    } else {
      for (const uint8_t p : c.params) s.append(" ").append(hex(p));
    }
    out.push_back(s);
  }
  return out;
}

// The lines as the driver moved them and the bytes as the panel sampled them:
// "cs0", "dc1", "rst0", "wait100", "c:2A" (command byte), "d:00" (data byte).
std::vector<std::string> wire_events() {
  std::vector<std::string> out;
  for (const emu::Event &e : emu::events()) {
    switch (e.kind) {
      case emu::EventKind::PinWrite:
        if (e.pin == emu::kPinCe0) out.push_back("cs" + std::to_string(e.value));
        if (e.pin == emu::kPinDc) out.push_back("dc" + std::to_string(e.value));
        if (e.pin == emu::kPinReset) out.push_back("rst" + std::to_string(e.value));
        break;
      case emu::EventKind::Delay:
        out.push_back("wait" + std::to_string(e.value));
        break;
      case emu::EventKind::Byte:
        out.push_back(std::string(e.selected ? "" : "unselected ") + (e.dc ? "d:" : "c:") +
                      hex(e.value));
        break;
      default:
        break;
    }
  }
  return out;
}

// The framing every command and parameter byte must have.
void expect_command(std::vector<std::string> &w, uint8_t code) {
  w.insert(w.end(), {"cs0", "dc0", "c:" + hex(code)});
}
void expect_data(std::vector<std::string> &w, uint8_t byte) {
  w.insert(w.end(), {"cs0", "dc1", "d:" + hex(byte), "cs1"});
}

std::vector<uint8_t> parse_hex(const std::string &line) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < line.size(); i += 3)
    bytes.push_back(static_cast<uint8_t>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// The controller's initialisation, one command and its parameters a line.
const std::vector<std::string> kInitSequence = {
    "36 00",
    "3A 05",
    "21",
    "2A 00 00 01 3F",
    "2B 00 00 00 EF",
    "B2 0C 0C 00 33 33",
    "B7 35",
    "BB 1F",
    "C0 2C",
    "C2 01",
    "C3 12",
    "C4 20",
    "C6 0F",
    "D0 A4 A1",
    "E0 D0 08 11 08 0C 15 39 33 50 36 13 14 29 2D",
    "E1 D0 08 10 08 06 06 39 44 51 0B 16 14 2F 31",
    "21",
    "11",
    "29",
};

class Panel : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BCM2835_EMU_ISSUE");
    emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    emu::reset(o);
    ASSERT_EQ(DEV_ModuleInit(), 0);
    emu::clear_events();
    emu::clear_commands();
  }
  void TearDown() override {
    if (emu::peripherals_mapped()) DEV_ModuleExit();
  }
};

// A panel that has been through LCD_Init, with the logs cleared.
class InitialisedPanel : public Panel {
 protected:
  void SetUp() override {
    Panel::SetUp();
    LCD_Init();
    emu::clear_events();
    emu::clear_commands();
    emu::clear_protocol_errors();
  }
};

TEST_F(Panel, InitResetsThenSendsTheSequenceWithDcLowForCommandsOnly) {
  const uint64_t waited_before = emu::delay_total_ms();
  LCD_Init();

  std::vector<std::string> expected = {"cs1", "wait100", "rst0", "wait100", "rst1", "wait100"};
  for (const std::string &line : kInitSequence) {
    const std::vector<uint8_t> bytes = parse_hex(line);
    expect_command(expected, bytes[0]);
    for (size_t i = 1; i < bytes.size(); ++i) expect_data(expected, bytes[i]);
    if (bytes[0] == 0x11) expected.push_back("wait5");   // no command for 5 ms after sleep out
  }
  EXPECT_EQ(wire_events(), expected);
  EXPECT_EQ(decoded_commands(), kInitSequence);
  EXPECT_EQ(emu::delay_total_ms() - waited_before, 305u);

  const emu::PanelState s = emu::panel_state();
  EXPECT_FALSE(s.in_reset);
  EXPECT_FALSE(s.sleeping);
  EXPECT_TRUE(s.display_on);
  EXPECT_TRUE(s.inverted);
  EXPECT_EQ(s.colmod, 0x05);
  EXPECT_EQ(s.madctl, 0x00);
  EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
}

struct WindowCase {
  const char *name;
  std::function<void()> call;
  std::vector<std::string> commands;
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

const WindowCase kWindowCases[] = {
    {"FullPanel", [] { LCD_SetWindow(0, 0, 240, 320); },
     {"2A 00 00 00 EF", "2B 00 00 01 3F", "2C +0"}},
    {"EndsWrapBelowZero", [] { LCD_SetWindow(0, 0, 0, 0); },
     {"2A 00 00 FF FF", "2B 00 00 FF FF", "2C +0"}},
    {"Cursor", [] { LCD_SetCursor(5, 300); }, {"2A 00 05 00 05", "2B 01 2C 01 2C", "2C +0"}},
    {"ClearWindow", [] { LCD_ClearWindow(10, 20, 30, 40, 0x1234); },
     {"2A 00 0A 00 1D", "2B 00 14 00 27", "2C +800"}},
    {"ClearWindowNoColumns", [] { LCD_ClearWindow(30, 20, 30, 40, 0x1234); },
     {"2A 00 1E 00 1D", "2B 00 14 00 27", "2C +0"}},
    {"ClearWindowReversedColumns", [] { LCD_ClearWindow(30, 20, 10, 40, 0x1234); },
     {"2A 00 1E 00 09", "2B 00 14 00 27", "2C +0"}},
    {"ClearWindowNoRows", [] { LCD_ClearWindow(10, 40, 30, 40, 0x1234); },
     {"2A 00 0A 00 1D", "2B 00 28 00 27", "2C +0"}},
    {"DrawPaint", [] { LCD_DrawPaint(5, 300, 0xBEEF); },
     {"2A 00 05 00 05", "2B 01 2C 01 2C", "2C +2"}},
};

class Windows : public InitialisedPanel, public testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, SendTheAddressSetsThenTheMemoryWrite) {
  GetParam().call();
  EXPECT_EQ(decoded_commands(), GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Cases, Windows, testing::ValuesIn(kWindowCases),
                         [](const testing::TestParamInfo<WindowCase> &i) { return i.param.name; });

TEST_F(InitialisedPanel, ClearWindowFramesEveryPixelAndFillsOnlyTheWindow) {
  LCD_Clear(0x0000);
  emu::clear_events();
  const emu::Counters before = emu::counters();

  LCD_ClearWindow(10, 20, 30, 40, 0xA55A);

  std::vector<std::string> expected;
  const uint8_t window[][5] = {{0x2A, 0x00, 0x0A, 0x00, 0x1D}, {0x2B, 0x00, 0x14, 0x00, 0x27}};
  for (const auto &w : window) {
    expect_command(expected, w[0]);
    for (int i = 1; i < 5; ++i) expect_data(expected, w[i]);
  }
  expect_command(expected, kRamWrite);
  for (int i = 0; i < 400; ++i)
    expected.insert(expected.end(), {"cs0", "dc1", "d:A5", "d:5A", "cs1"});
  EXPECT_EQ(wire_events(), expected);
  EXPECT_EQ(emu::counters().transfer_calls - before.transfer_calls, 11u + 800u);
  EXPECT_EQ(emu::counters().transfernb_calls, before.transfernb_calls);

  for (unsigned y = 0; y < 320; ++y)
    for (unsigned x = 0; x < 240; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
      ASSERT_EQ(emu::pixel(x, y), inside ? 0xA55A : 0x0000) << x << "," << y;
    }
  EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
}

TEST_F(InitialisedPanel, DrawPaintSetsOnePixelFramedAsAWord) {
  LCD_Clear(0x0000);
  LCD_DrawPaint(5, 300, 0xBEEF);
  const std::vector<std::string> w = wire_events();
  ASSERT_GE(w.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(w.end() - 5, w.end()),
            (std::vector<std::string>{"cs0", "dc1", "d:BE", "d:EF", "cs1"}));
  EXPECT_EQ(emu::pixel(5, 300), 0xBEEF);
  EXPECT_EQ(emu::pixel(6, 300), 0x0000);
}

// After the memory write of a full-panel window: DC raised once, CS untouched, then 320 block
// transfers of 480 bytes with every byte sampled as data.
void expect_full_frame_stream(const std::vector<uint8_t> &bytes) {
  std::vector<std::string> pins_after_write;
  std::vector<uint8_t> sent;
  uint32_t blocks = 0;
  bool after_write = false;
  for (const emu::Event &e : emu::events()) {
    if (e.kind == emu::EventKind::Byte && !e.dc && e.value == kRamWrite) {
      after_write = true;
      continue;
    }
    if (!after_write) continue;
    if (e.kind == emu::EventKind::PinWrite)
      pins_after_write.push_back(std::to_string(e.pin) + "=" + std::to_string(e.value));
    if (e.kind == emu::EventKind::TransferBegin) {
      ++blocks;
      EXPECT_EQ(e.value, 480u);
    }
    if (e.kind == emu::EventKind::Byte) {
      EXPECT_TRUE(e.dc && e.selected);
      sent.push_back(static_cast<uint8_t>(e.value));
    }
  }
  EXPECT_EQ(pins_after_write, std::vector<std::string>{"25=1"});
  EXPECT_EQ(blocks, 320u);
  EXPECT_TRUE(sent == bytes) << "the pixel stream differs from the expected bytes";
}

TEST_F(InitialisedPanel, ClearSendsOneRow320TimesAsBlocks) {
  const emu::Counters before = emu::counters();
  LCD_Clear(0xF800);

  EXPECT_EQ(decoded_commands(),
            (std::vector<std::string>{"2A 00 00 00 EF", "2B 00 00 01 3F", "2C +153600"}));
  std::vector<uint8_t> expected(kFrameBytes);
  for (size_t i = 0; i < kFrameBytes; i += 2) {
    expected[i] = 0xF8;
    expected[i + 1] = 0x00;
  }
  expect_full_frame_stream(expected);
  EXPECT_EQ(emu::counters().transfernb_calls - before.transfernb_calls, 320u);
  for (unsigned i = 0; i < 240 * 320; ++i) ASSERT_EQ(emu::frame_memory()[i], 0xF800) << i;
  EXPECT_EQ(emu::counters().full_frames - before.full_frames, 1u);
}

TEST_F(InitialisedPanel, DisplaySendsTheBufferAsItLies) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < kFrameBytes; ++i) frame[i] = static_cast<uint8_t>(i * 13 + i / 480);
  frame[0] = 0x12;
  frame[1] = 0x34;
  const std::vector<uint8_t> original = frame;
  const emu::Counters before = emu::counters();

  LCD_Display(frame.data());

  EXPECT_EQ(decoded_commands(),
            (std::vector<std::string>{"2A 00 00 00 EF", "2B 00 00 01 3F", "2C +153600"}));
  expect_full_frame_stream(original);
  EXPECT_EQ(emu::counters().transfernb_calls - before.transfernb_calls, 320u);
  EXPECT_EQ(emu::pixel(0, 0), 0x1234);
  for (unsigned y = 0; y < 320; ++y)
    for (unsigned x = 0; x < 240; ++x) {
      const size_t at = 2 * x + 480 * y;
      ASSERT_EQ(emu::pixel(x, y), (original[at] << 8) | original[at + 1]) << x << "," << y;
    }
  EXPECT_EQ(frame, original);
}

TEST_F(Panel, AWholeRunIsCleanProtocol) {
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  LCD_Init();
  LCD_Clear(0xFFFF);
  LCD_Display(frame.data());
  LCD_DrawPaint(239, 319, 0x0000);
  LCD_ClearWindow(0, 0, 240, 2, 0x07E0);
  DEV_ModuleExit();
  EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
  EXPECT_EQ(emu::counters().full_frames, 2u);
  EXPECT_EQ(emu::pixel(239, 319), 0x0000);
  EXPECT_EQ(emu::pixel(100, 1), 0x07E0);
  EXPECT_EQ(emu::pixel(100, 2), 0x5A5A);
}

}  // namespace

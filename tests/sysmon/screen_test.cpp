// The status screen on the emulated panel with fixed readings: the first frame against a
// committed reference, the second (one second later) against another, and what each update
// sent as the controller decoded it. LCD_UPDATE_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835_emu.h"
#include "png_compare.h"
#include "printers.h"
#include "subprocess.h"
#include "sysmon.h"

namespace emu = bcm2835_emu;
using testsupport::RgbImage;

namespace {

constexpr unsigned kW = 240, kH = 320;

sysmon::Readings fixed_readings() {
  sysmon::Readings r;
  r.time.Year = 2024;
  r.time.Month = 5;
  r.time.Day = 17;
  r.time.Hour = 12;
  r.time.Minute = 34;
  r.time.Second = 56;
  r.host = "raspberrypi";
  r.address = "192.168.1.23";
  r.cpu_percent = 37;
  r.temperature_mc = 48312;
  r.memory = sysmon::Memory{3884096, 2973124};
  return r;
}

std::string reference(const std::string &name) {
  return testsupport::source_dir() + "/tests/sysmon/reference/" + name;
}
bool updating_references() {
  const char *v = std::getenv("LCD_UPDATE_REFERENCES");
  return v != nullptr && std::string(v) == "1";
}

// The controller's frame memory as 8-bit RGB, each channel widened by repeating its top bits.
RgbImage frame_memory_image() {
  RgbImage image{kW, kH, std::vector<uint8_t>(kW * kH * 3)};
  for (unsigned i = 0; i < kW * kH; ++i) {
    const uint16_t v = emu::frame_memory()[i];
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    image.rgb[3 * i] = static_cast<uint8_t>(r << 3 | r >> 2);
    image.rgb[3 * i + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
    image.rgb[3 * i + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
  }
  return image;
}

void expect_reference(const std::string &name) {
  const RgbImage actual = frame_memory_image();
  if (updating_references()) {
    ASSERT_TRUE(testsupport::write_png(reference(name), actual)) << reference(name);
    return;
  }
  EXPECT_EQ(testsupport::compare_with_reference(actual, reference(name), std::filesystem::current_path(),
                                                std::filesystem::path(name).stem()),
            "");
}

// The smallest panel rectangle holding every pixel in which two pictures differ.
std::optional<sysmon::Rect> difference_box(const RgbImage &a, const RgbImage &b) {
  std::optional<sysmon::Rect> box;
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * kW + x);
      if (std::equal(&a.rgb[i], &a.rgb[i] + 3, &b.rgb[i])) continue;
      const auto x0 = static_cast<uint16_t>(x), y0 = static_cast<uint16_t>(y);
      if (!box) box = sysmon::Rect{x0, y0, static_cast<uint16_t>(x + 1), static_cast<uint16_t>(y + 1)};
      box->x0 = std::min(box->x0, x0);
      box->y0 = std::min(box->y0, y0);
      box->x1 = std::max(box->x1, static_cast<uint16_t>(x + 1));
      box->y1 = std::max(box->y1, static_cast<uint16_t>(y + 1));
    }
  return box;
}

std::vector<uint8_t> be16(unsigned first, unsigned last) {
  return {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first & 0xFF),
          static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last & 0xFF)};
}

// The panel started as the program starts it, cleared to the screen's background.
class OnThePanel : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BCM2835_EMU_ISSUE");
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    ASSERT_EQ(DEV_ModuleInit(), 0);
    LCD_Init();
    LCD_Clear(BLACK);
    emu::clear_commands();
    emu::clear_protocol_errors();
  }
  void TearDown() override {
    EXPECT_TRUE(emu::protocol_errors().empty()) << emu::protocol_errors().front();
    if (emu::peripherals_mapped()) DEV_ModuleExit();
  }
};

TEST_F(OnThePanel, FirstUpdateSendsTheWholeFrame) {
  sysmon::Screen screen;
  screen.draw(fixed_readings());
  const uint64_t frames_before = emu::counters().full_frames;
  EXPECT_EQ(screen.push(), (std::vector<sysmon::Rect>{{0, 0, 240, 320}}));

  EXPECT_EQ(emu::counters().full_frames - frames_before, 1u);
  ASSERT_EQ(emu::commands().size(), 3u);
  EXPECT_EQ(emu::commands()[2].data_bytes, kW * kH * 2u);
  expect_reference("first.png");
}

// One second later nothing but the clock's last digit has changed: the update sends exactly
// the rectangle in which the two reference frames differ, and the panel then shows the second.
TEST_F(OnThePanel, SecondUpdateSendsOnlyTheChangedRectangle) {
  sysmon::Screen screen;
  sysmon::Readings r = fixed_readings();
  screen.draw(r);
  screen.push();
  emu::clear_commands();
  const emu::Counters before = emu::counters();

  r.time.Second = 57;
  screen.draw(r);
  const std::vector<sysmon::Rect> sent = screen.push();
  expect_reference("second.png");
  if (updating_references()) return;

  const std::optional<sysmon::Rect> changed =
      difference_box(testsupport::read_png(reference("first.png")), testsupport::read_png(reference("second.png")));
  ASSERT_TRUE(changed.has_value()) << "the reference frames are equal";
  // The clock's last cell: landscape columns 110 to 126, lines 8 to 31 (Font24 from (8, 8)).
  EXPECT_GE(changed->x0, 8u);
  EXPECT_LE(changed->x1, 32u);
  EXPECT_GE(changed->y0, 319u - 126u);
  EXPECT_LE(changed->y1, 320u - 110u);
  EXPECT_EQ(sent, std::vector<sysmon::Rect>{*changed});

  const std::vector<emu::Command> &cmds = emu::commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].code, 0x2A);
  EXPECT_EQ(cmds[0].params, be16(changed->x0, changed->x1 - 1u));
  EXPECT_EQ(cmds[1].code, 0x2B);
  EXPECT_EQ(cmds[1].params, be16(changed->y0, changed->y1 - 1u));
  EXPECT_EQ(cmds[2].code, 0x2C);
  const uint64_t pixel_bytes = 2ull * (changed->x1 - changed->x0) * (changed->y1 - changed->y0);
  EXPECT_EQ(cmds[2].data_bytes, pixel_bytes);
  const emu::Counters after = emu::counters();
  EXPECT_EQ(after.bytes_to_panel - before.bytes_to_panel, 11u + pixel_bytes);
  EXPECT_EQ(after.full_frames, before.full_frames);
}

TEST_F(OnThePanel, AnUnchangedPictureSendsNothing) {
  sysmon::Screen screen;
  screen.draw(fixed_readings());
  screen.push();
  emu::clear_commands();
  const uint64_t bytes_before = emu::counters().bytes;

  screen.draw(fixed_readings());
  EXPECT_TRUE(screen.push().empty());
  EXPECT_TRUE(emu::commands().empty());
  EXPECT_EQ(emu::counters().bytes, bytes_before);
}

// Every reading changed at once, and some gone: the rectangles sent bring the panel to the
// new picture exactly, and no two of them overlap.
TEST_F(OnThePanel, ManyChangesLeaveThePanelShowingTheNewFrame) {
  sysmon::Screen screen;
  screen.draw(fixed_readings());
  screen.push();
  sysmon::Readings r;
  r.time.Hour = 23;
  r.time.Minute = 59;
  r.time.Second = 9;
  r.host = "a-much-longer-host-name-than-fits";
  r.cpu_percent = 100;
  r.memory = sysmon::Memory{1024 * 1024, 0};
  screen.draw(r);
  const std::vector<sysmon::Rect> sent = screen.push();

  ASSERT_GE(sent.size(), 2u);
  for (size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_LE(sent[i].x1, sent[i + 1].x0);
  const std::vector<uint8_t> &frame = screen.frame();
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x) {
      const size_t at = 2 * (static_cast<size_t>(y) * kW + x);
      ASSERT_EQ(emu::pixel(x, y), frame[at] << 8 | frame[at + 1]) << x << "," << y;
    }
}

// An ordinary minute: the clock ticks, the CPU load moves every second and the memory now and
// then. What the updates send stays a small part of what whole frames would be, and the panel
// shows the last picture exactly.
TEST_F(OnThePanel, AMinuteOfUpdatesSendsLittle) {
  constexpr unsigned kLoads[] = {37, 41, 39, 52, 12, 8, 95, 100, 63, 5, 37, 36};
  constexpr unsigned kUpdates = 60;
  sysmon::Screen screen;
  sysmon::Readings r = fixed_readings();
  screen.draw(r);
  screen.push();
  const emu::Counters before = emu::counters();
  for (unsigned i = 1; i <= kUpdates; ++i) {
    const unsigned seconds = 56 + i;
    r.time.Minute = static_cast<uint8_t>(34 + seconds / 60);
    r.time.Second = static_cast<uint8_t>(seconds % 60);
    r.cpu_percent = kLoads[i % std::size(kLoads)];
    if (i % 10 == 0) r.memory->available_kib -= 40000;
    screen.draw(r);
    screen.push();
  }
  const emu::Counters after = emu::counters();
  const uint64_t per_update = (after.bytes_to_panel - before.bytes_to_panel) / kUpdates;
  const uint64_t blocks_per_update = (after.transfernb_calls - before.transfernb_calls) / kUpdates;
  RecordProperty("bytes_per_update", std::to_string(per_update));
  RecordProperty("row_blocks_per_update", std::to_string(blocks_per_update));
  EXPECT_LT(per_update, kW * kH * 2u / 20u) << "bytes an update";
  EXPECT_EQ(after.full_frames, before.full_frames);
  const std::vector<uint8_t> &frame = screen.frame();
  for (unsigned i = 0; i < kW * kH; ++i) ASSERT_EQ(emu::frame_memory()[i], frame[2 * i] << 8 | frame[2 * i + 1]) << i;
}

}  // namespace

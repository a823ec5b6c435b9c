// The status screen's layout, its texts and how a changed picture reaches the panel.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "LCD_2inch.h"
#include "sysmon.h"

namespace sysmon {
namespace {

// The frame is the glass the panel driver was configured for (the module's 240 x 320 unless
// another panel is set up); the layout is the module's landscape, clipped on a smaller glass.
size_t frame_bytes() { return size_t{2} * LCD_Width() * LCD_Height(); }

// Landscape, turned the way the demonstration turns it, so the panel sits the same way up for
// both. The screen's lines (its logical rows) then run along the panel's columns.
constexpr uint16_t kRotation = ROTATE_270;
constexpr uint16_t kWidth = LCD_2IN_HEIGHT;   // logical, after the turn

constexpr uint16_t kBackground = BLACK;
constexpr uint16_t kGrey = 0x8410;
constexpr uint16_t kBarFrame = 0x4208;

// Where everything lies, in the landscape picture. Text draws transparent over the background,
// which the whole picture is cleared to first: the clock's colons overlap its digits.
constexpr uint16_t kMargin = 8;
constexpr uint16_t kClockY = 8;                 // Font24
constexpr uint16_t kHostY = 42;                 // Font20
constexpr uint16_t kAddressY = 70;              // Font16, after its label
constexpr uint16_t kAddressX = 44;
constexpr uint16_t kRuleY = 94;
constexpr uint16_t kCpuY = 106;                 // value Font20, label Font16 two lower, bar
constexpr uint16_t kTemperatureY = 140;
constexpr uint16_t kMemoryY = 174;
constexpr uint16_t kMemoryDetailY = 200;        // Font12, under the memory bar
constexpr uint16_t kValueX = 64;
constexpr uint16_t kBarX0 = 132, kBarX1 = kWidth - kMargin, kBarHeight = 20;

constexpr size_t kAddressChars = 15;   // 255.255.255.255

uint16_t level_colour(unsigned percent) { return percent < 60 ? GREEN : percent < 85 ? YELLOW : RED; }
uint16_t temperature_colour(int32_t mc) { return mc < 60000 ? GREEN : mc < 75000 ? YELLOW : RED; }

// Printable ASCII only (the fonts hold nothing else), cut to what fits on the line.
std::string fit(const std::string &text, size_t chars) {
  std::string out;
  for (const char c : text) {
    if (out.size() == chars) break;
    out += c >= 0x20 && c <= 0x7E ? c : '?';
  }
  return out.empty() ? "--" : out;
}

std::string percent_text(std::optional<unsigned> percent) {
  if (!percent) return "  --";
  char s[8];
  std::snprintf(s, sizeof s, "%3u%%", std::min(*percent, 100u));
  return s;
}

// In use: what is not available, however the two figures were rounded.
uint64_t used_kib(const Memory &m) { return m.total_kib - std::min(m.available_kib, m.total_kib); }

// A memory reading without a total is no reading.
std::optional<unsigned> memory_percent(const std::optional<Memory> &m) {
  if (!m || m->total_kib == 0) return std::nullopt;
  return static_cast<unsigned>((used_kib(*m) * 100 + m->total_kib / 2) / m->total_kib);
}

void draw_label(uint16_t y, const char *label) {
  Paint_DrawString_EN(kMargin, y, label, &Font16, FONT_BACKGROUND, kGrey);
}

// A frame with the share filled from the left, a pixel clear of the frame all round; nothing
// filled when the share is not known. Shapes of width 1 put the point (x, y) on the pixel
// (x - 1, y - 1), and a filled rectangle stops a row short of its end: the frame's pixels are
// columns kBarX0 - 1 to kBarX1 - 1, rows y - 1 to y + kBarHeight - 1.
void draw_bar(uint16_t y, std::optional<unsigned> percent) {
  Paint_DrawRectangle(kBarX0, y, kBarX1, y + kBarHeight, kBarFrame, FILL_EMPTY, 1);
  if (!percent) return;
  const unsigned p = std::min(*percent, 100u);
  const auto fill = static_cast<uint16_t>((kBarX1 - kBarX0 - 4) * p / 100);
  if (fill == 0) return;
  Paint_DrawRectangle(kBarX0 + 2, y + 2, kBarX0 + 2 + fill, y + kBarHeight - 1, level_colour(p), FILL_FULL, 1);
}

}  // namespace

Readings read(const Sources &sources) {
  Readings r;
  r.time = sources.clock();
  r.host = sources.host();
  r.address = sources.address();
  r.cpu_percent = sources.cpu_percent();
  r.temperature_mc = sources.temperature_mc();
  r.memory = sources.memory();
  return r;
}

Texts format(const Readings &r) {
  Texts t;
  t.host = fit(r.host, (kWidth - 2u * kMargin) / Font20.Width);
  t.address = fit(r.address, kAddressChars);
  t.cpu = percent_text(r.cpu_percent);
  if (r.temperature_mc) {
    // Tenths of a degree, rounded half away from zero.
    const int64_t mc = *r.temperature_mc;
    const int64_t tenths = (mc >= 0 ? mc + 50 : mc - 50) / 100;
    const char *sign = tenths < 0 ? "-" : "";
    const int64_t magnitude = tenths < 0 ? -tenths : tenths;
    char s[24];
    std::snprintf(s, sizeof s, "%s%" PRId64 ".%" PRId64 " C", sign, magnitude / 10, magnitude % 10);
    t.temperature = s;
  } else {
    t.temperature = "--";
  }
  const std::optional<unsigned> memory = memory_percent(r.memory);
  t.memory = percent_text(memory);
  if (memory) {
    char s[48];
    std::snprintf(s, sizeof s, "%" PRIu64 " / %" PRIu64 " MiB", used_kib(*r.memory) / 1024,
                  r.memory->total_kib / 1024);
    t.memory_detail = s;
  }
  return t;
}

Screen::Screen() : drawn_(frame_bytes()), shown_(frame_bytes()) {
  Paint_NewImage(drawn_.data(), LCD_Width(), LCD_Height(), kRotation, kBackground);
}

void Screen::draw(const Readings &r) {
  const Texts t = format(r);
  Paint_Clear(kBackground);

  Paint_DrawTime(kMargin, kClockY, &r.time, &Font24, FONT_BACKGROUND, WHITE);
  Paint_DrawString_EN(kMargin, kHostY, t.host.c_str(), &Font20, FONT_BACKGROUND, CYAN);
  draw_label(kAddressY, "IP");
  Paint_DrawString_EN(kAddressX, kAddressY, t.address.c_str(), &Font16, FONT_BACKGROUND, WHITE);
  Paint_DrawLine(kMargin, kRuleY, kWidth - kMargin, kRuleY, kBarFrame, LINE_SOLID, 1);

  draw_label(kCpuY + 2, "CPU");
  Paint_DrawString_EN(kValueX, kCpuY, t.cpu.c_str(), &Font20, FONT_BACKGROUND, WHITE);
  draw_bar(kCpuY, r.cpu_percent);

  draw_label(kTemperatureY + 2, "TEMP");
  Paint_DrawString_EN(kValueX, kTemperatureY, t.temperature.c_str(), &Font20, FONT_BACKGROUND,
                      r.temperature_mc ? temperature_colour(*r.temperature_mc) : WHITE);

  draw_label(kMemoryY + 2, "MEM");
  Paint_DrawString_EN(kValueX, kMemoryY, t.memory.c_str(), &Font20, FONT_BACKGROUND, WHITE);
  draw_bar(kMemoryY, memory_percent(r.memory));
  Paint_DrawString_EN(kBarX0, kMemoryDetailY, t.memory_detail.c_str(), &Font12, FONT_BACKGROUND, kGrey);
}

std::vector<Rect> Screen::push() {
  std::vector<Rect> sent;
  if (!pushed_) {
    LCD_Display(drawn_.data());
    sent.push_back({0, 0, LCD_Width(), LCD_Height()});
    pushed_ = true;
  } else {
    sent = changed_rects(drawn_, shown_, LCD_Width(), LCD_Height());
    for (const Rect &r : sent) LCD_DisplayWindow(drawn_.data(), r.x0, r.y0, r.x1, r.y1);
  }
  shown_ = drawn_;
  return sent;
}

std::vector<Rect> changed_rects(const std::vector<uint8_t> &now, const std::vector<uint8_t> &before,
                                uint16_t width, uint16_t height) {
  // Fewer unchanged columns than this between two changes keep them in one rectangle: the
  // screen's lines lie further apart than that, the strokes within one line of text closer.
  constexpr unsigned kMinGap = 8;

  // For each panel column, the first and one past the last row in which it changed.
  const size_t row_bytes = size_t{2} * width;
  std::vector<uint16_t> top(width, height), bottom(width, 0);
  for (uint16_t y = 0; y < height; ++y) {
    const uint8_t *a = now.data() + size_t{y} * row_bytes;
    const uint8_t *b = before.data() + size_t{y} * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    for (uint16_t x = 0; x < width; ++x) {
      if (a[2 * x] == b[2 * x] && a[2 * x + 1] == b[2 * x + 1]) continue;
      top[x] = std::min(top[x], y);
      bottom[x] = static_cast<uint16_t>(y + 1);
    }
  }

  std::vector<Rect> rects;
  unsigned gap = kMinGap;   // unchanged columns since the last change
  for (uint16_t x = 0; x < width; ++x) {
    if (bottom[x] == 0) {
      ++gap;
      continue;
    }
    if (gap >= kMinGap) {
      rects.push_back({x, top[x], static_cast<uint16_t>(x + 1), bottom[x]});
    } else {
      Rect &r = rects.back();
      r.x1 = static_cast<uint16_t>(x + 1);
      r.y0 = std::min(r.y0, top[x]);
      r.y1 = std::max(r.y1, bottom[x]);
    }
    gap = 0;
  }
  return rects;
}

}  // namespace sysmon

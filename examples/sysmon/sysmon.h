// The status screen: what it shows, where its readings come from, and how a change reaches the
// panel. The program drives it once a second with the system's own readings; tests drive it
// with fixed ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "LCD_2inch.h"

namespace sysmon {

struct Memory {
  uint64_t total_kib = 0;
  uint64_t available_kib = 0;
};

// What one update shows. An empty text or an absent value is shown as "--".
struct Readings {
  TimeRecord time{};                        // Hour, Minute and Second are shown
  std::string host;
  std::string address;                      // dotted IPv4
  std::optional<unsigned> cpu_percent;      // busy share of the CPU time since the last update
  std::optional<int32_t> temperature_mc;    // thousandths of a degree Celsius
  std::optional<Memory> memory;
};

// Where the readings come from; each is asked once an update.
struct Sources {
  std::function<TimeRecord()> clock;
  std::function<std::string()> host;
  std::function<std::string()> address;
  std::function<std::optional<unsigned>()> cpu_percent;
  std::function<std::optional<int32_t>()> temperature_mc;
  std::function<std::optional<Memory>()> memory;
};
Readings read(const Sources &sources);

// The system's own sources. root goes before the /proc and /sys paths: empty on a running
// system, a folder of fixture files in tests. The CPU's first reading is taken here, so that
// the first update already has an interval to measure.
Sources system_sources(const std::string &root = "");

// The pieces the system's sources are made of.
struct CpuTimes {
  uint64_t busy = 0;    // all but idle and waiting for I/O, in clock ticks since boot
  uint64_t total = 0;
};
std::optional<CpuTimes> read_cpu_times(const std::string &proc_stat_path);
// None when no time has passed between the two readings (or the counters went back).
std::optional<unsigned> cpu_percent(const CpuTimes &before, const CpuTimes &after);
std::optional<int32_t> read_temperature(const std::string &zone_temp_path);
std::optional<Memory> read_memory(const std::string &meminfo_path);
std::string host_name();
std::string first_ipv4_address();   // of the first interface that is up and not loopback
TimeRecord local_time();

// The texts the screen draws for these readings, exactly as drawn.
struct Texts {
  std::string host;
  std::string address;
  std::string cpu;              // "  7%"
  std::string temperature;      // "48.3 C"
  std::string memory;           // " 21%"
  std::string memory_detail;    // "812 / 3793 MiB"
};
Texts format(const Readings &readings);

// A rectangle of the panel, in its own columns and rows, ends exclusive.
struct Rect {
  uint16_t x0, y0, x1, y1;
  bool operator==(const Rect &) const = default;
};

// The status screen, landscape, drawn into a frame buffer of its own, and the frame the panel
// was last sent. It owns the paint library's canvas while it lives, so only one exists at a
// time; the device layer and the panel must be started before the first push.
class Screen {
 public:
  Screen();
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  void draw(const Readings &readings);
  // The first push sends the whole frame; every later one only the rectangles in which the
  // frame differs from the one sent before. Returns the rectangles it sent.
  std::vector<Rect> push();
  const std::vector<uint8_t> &frame() const { return drawn_; }

 private:
  std::vector<uint8_t> drawn_;
  std::vector<uint8_t> shown_;
  bool pushed_ = false;
};

// The rectangles that cover every pixel in which two frames differ: the panel's columns are cut
// into bands wherever enough unchanged columns lie between changes, and each band is sent as
// the rows its changes span. The frames are width x height pixels (the module's by default).
std::vector<Rect> changed_rects(const std::vector<uint8_t> &now, const std::vector<uint8_t> &before,
                                uint16_t width = LCD_2IN_WIDTH, uint16_t height = LCD_2IN_HEIGHT);

}  // namespace sysmon

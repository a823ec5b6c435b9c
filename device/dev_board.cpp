#include "dev_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

// The paint library's quiet switch, when the program links the paint library (the device
// layer builds without it): one switch for every line a program of its own did not ask for.
bool Paint_IsQuiet() __attribute__((weak));

namespace {

// A NUL-terminated text such as "Raspberry Pi 4 Model B Rev 1.4" (/proc/device-tree/model
// points to the same file).
constexpr char kModelFile[] = "/sys/firmware/devicetree/base/model";
constexpr char kPiPrefix[] = "Raspberry Pi";

constexpr uint32_t kCore250 = 250000000, kCore400 = 400000000, kCore550 = 550000000;

struct Family {
  bool rp1;
  uint32_t core_clock_hz;
};

// A Pi whose family is not known is taken at the highest core clock of any board the bcm2835
// library drives.
constexpr Family kOtherPi = {false, kCore550};

// The words that follow "Raspberry Pi " in each family's model, first match wins; a word only
// matches whole, so "400" is not a "4" and "Zero 2 W" is not a "Zero".
struct ModelFamily {
  const char *words;
  Family family;
};
constexpr ModelFamily kModelFamilies[] = {
    {"5", {true, 0}},
    {"500", {true, 0}},
    {"Compute Module 5", {true, 0}},
    {"4", {false, kCore550}},
    {"400", {false, kCore550}},
    {"Compute Module 4", {false, kCore550}},
    {"Compute Module 4S", {false, kCore550}},
    {"3", {false, kCore400}},
    {"Zero 2", {false, kCore400}},
    {"Compute Module 3", {false, kCore400}},
    {"2", {false, kCore250}},
    {"Model", {false, kCore250}},          // Pi 1: "Raspberry Pi Model B Rev 2"
    {"Zero", {false, kCore250}},
    {"Compute Module", {false, kCore250}},  // CM1: "Raspberry Pi Compute Module Rev 1.0"
};

bool begins_with_words(std::string_view text, std::string_view words) {
  return text.substr(0, words.size()) == words &&
         (text.size() == words.size() || text[words.size()] == ' ');
}

Family family_of(std::string_view rest) {
  if (rest.empty() || rest[0] != ' ') return kOtherPi;
  for (const ModelFamily &f : kModelFamilies)
    if (begins_with_words(rest.substr(1), f.words)) return f.family;
  return kOtherPi;
}

}  // namespace

DEV_Board DEV_Board_Read(void) {
  DEV_Board board{false, false, kCore550, {}};
  const int fd = open(kModelFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return board;
  size_t length = 0;
  while (length < sizeof board.model - 1) {
    const ssize_t got = read(fd, board.model + length, sizeof board.model - 1 - length);
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  const std::string_view text(board.model, length);
  const size_t end = std::min(text.find('\0'), length);
  std::fill(board.model + end, board.model + sizeof board.model, '\0');
  const std::string_view model(board.model, end);
  if (model.substr(0, sizeof kPiPrefix - 1) != kPiPrefix) return board;
  const Family family = family_of(model.substr(sizeof kPiPrefix - 1));
  board.pi = true;
  board.rp1 = family.rp1;
  board.core_clock_hz = family.core_clock_hz;
  return board;
}

void DEV_Assign_Pins(const LCD_Config &config) {
  DEV_RST_PIN = config.rst;
  DEV_DC_PIN = config.dc;
  DEV_CS_PIN = LCD_Config_ChipSelectLine(&config);
  DEV_BL_PIN = config.bl;
}

const LCD_Config *DEV_Configuration(void) { return LCD_Config_Current(nullptr); }

void DEV_Warn_Rate(uint32_t clock_hz) {
  static bool said = false;
  if (clock_hz <= DEV_PANEL_MAX_CLOCK_HZ || said) return;
  said = true;
  std::fprintf(stderr,
               "lcd2inch: SPI clock %u Hz exceeds the controller's rated %u Hz: the panel may "
               "misread what it is sent; ask for less with --spi-hz if the picture breaks up\n",
               unsigned(clock_hz), unsigned(DEV_PANEL_MAX_CLOCK_HZ));
}

uint8_t DEV_Backlight_Level(const LCD_Config &config, bool said) {
  static bool told = false;
  if (config.brightness > 0 && config.brightness < 100 && !said && !told) {
    told = true;
    std::fprintf(stderr,
                 "lcd2inch: brightness %u %%: GPIO %d has no hardware PWM (GPIO 12, 13, 18 "
                 "and 19 have), so the backlight is full on\n",
                 unsigned(config.brightness), int(config.bl));
  }
  const bool on = config.brightness > 0;
  return (on != (config.bl_active_low != 0)) ? 1 : 0;
}

bool DEV_Quiet(void) { return Paint_IsQuiet != nullptr && Paint_IsQuiet(); }

namespace {

// Our programs by the name they run under, each backend's build and installed name alike, and
// their kernel build.
struct Counterpart {
  std::string_view base, kernel;
};
constexpr Counterpart kCounterparts[] = {
    {"lcd_demo", "lcd_demo_kernel"},
    {"sysmon", "sysmon_kernel"},
    {"lcd2inch-demo", "lcd2inch-demo-kernel"},
    {"lcd2inch-sysmon", "lcd2inch-sysmon-kernel"},
    {"lcd2inch-show", "lcd2inch-show"},
};
constexpr std::string_view kBackendSuffixes[] = {"_kernel", "-kernel", "_emu", "-emu", "-bcm2835"};

std::string_view program_name() { return program_invocation_short_name; }

}  // namespace

std::string DEV_Kernel_Advice(void) {
  std::string_view name = program_name();
  for (const std::string_view suffix : kBackendSuffixes)
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
      break;
    }
  for (const Counterpart &c : kCounterparts)
    if (c.base == name) return "run " + std::string(c.kernel) + " instead";
  return "link " + std::string(program_name()) +
         " with the kernel backend instead (CMake lcd2inch::kernel, pkg-config lcd2inch-kernel)";
}

std::string DEV_Emulate_Advice(void) {
  // A program in a build folder's bin/ has the folder's CMakeCache.txt one level up, which
  // names the source tree whose tools/emulate.sh runs it.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, size_t(n));
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string build = dir.substr(0, dir.rfind('/'));
    if (FILE *cache = std::fopen((build + "/CMakeCache.txt").c_str(), "re")) {
      static constexpr std::string_view kHome = "CMAKE_HOME_DIRECTORY:INTERNAL=";
      char line[4096];
      std::string source;
      while (source.empty() && std::fgets(line, sizeof line, cache) != nullptr) {
        const std::string_view text(line);
        if (text.substr(0, kHome.size()) == kHome) {
          source = std::string(text.substr(kHome.size()));
          while (!source.empty() && (source.back() == '\n' || source.back() == '\r')) source.pop_back();
        }
      }
      std::fclose(cache);
      if (!source.empty()) return source + "/tools/emulate.sh " + path;
    }
  }
  return "lcd2inch-emulate " + std::string(program_name());
}

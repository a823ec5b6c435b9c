#include "lcd_config.h"

#ifndef LCD_CONFIG_NO_FILES
#include <ini.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The system-wide file; a test build names a file of its own.
#ifndef LCD_CONFIG_SYSTEM_FILE
#define LCD_CONFIG_SYSTEM_FILE "/etc/lcd2inch.conf"
#endif

namespace {

struct NamedProfile {
  const char *name;
  LCD_Profile profile;
};

// Every module here is an IPS glass on the same controller: its colours are right with
// inversion on, and its sub-pixels are in RGB order with MADCTL's BGR bit clear. The glass's
// columns are source lines and its rows gate lines of the controller's 240 x 320 memory;
// where the glass is smaller, the module maker centres it on the source and gate lines, so
// the offset is half the unused lines (rounded down where they are odd).
constexpr NamedProfile kProfiles[] = {
    // 2-inch: the glass is the whole memory.
    {"240x320", {240, 320, 0, 0, 1, 0, 0}},
    // 1.3" and 1.54": the glass is gate lines 0 to 239; the 80 unused rows lie after it, so
    // the row offset is 0 in memory order and 80 once the row order is flipped.
    {"240x240", {240, 240, 0, 0, 1, 0, 0}},
    // 1.14": 105 unused source lines, 52 before the glass and 53 after; 80 unused gate lines,
    // 40 on each side.
    {"135x240", {135, 240, 52, 40, 1, 0, 0}},
    // 1.47": 68 unused source lines, 34 on each side.
    {"172x320", {172, 320, 34, 0, 1, 0, 0}},
    // 1.9": 70 unused source lines, 35 on each side.
    {"170x320", {170, 320, 35, 0, 1, 0, 0}},
    // 1.69": 40 unused gate lines, 20 on each side.
    {"240x280", {240, 280, 0, 20, 1, 0, 0}},
};

constexpr bool fits_memory(const LCD_Profile &p) {
  return p.width > 0 && p.height > 0 && p.x_offset + p.width <= LCD_MEMORY_COLUMNS &&
         p.y_offset + p.height <= LCD_MEMORY_ROWS;
}

constexpr bool profiles_fit() {
  for (const NamedProfile &p : kProfiles)
    if (!fits_memory(p.profile)) return false;
  return true;
}
static_assert(profiles_fit(), "every built-in glass lies inside the controller's memory");

// The module's own wiring (BCM numbers): D/C 25, reset 27, backlight 18, SPI0 CE0.
constexpr LCD_Config kDefaults = {
    "240x320", kProfiles[0].profile, LCD_ROTATE_PROFILE, 25, 27, 18, 0, 0, 0, 0, 100};

// The Pi's GPIO controllers have 54 lines that a program may drive (the BCM2711's last four
// are the board's own).
constexpr int32_t kBoardLines = 54;

// The lines each SPI bus takes: data, clock and the chip selects that exist on it. The
// firmware's spi overlays claim every chip select of a bus they enable.
struct SpiBus {
  uint8_t bus;
  int32_t miso, mosi, sclk;
  int32_t ce[3];
  uint8_t chip_selects;
};
constexpr SpiBus kSpiBuses[] = {
    {0, 9, 10, 11, {8, 7, -1}, 2},     // dtparam=spi=on
    {1, 19, 20, 21, {18, 17, 16}, 3},  // spi1-1cs to spi1-3cs
    {3, 1, 2, 3, {0, 24, -1}, 2},      // Pi 4 and later: spi3-1cs, spi3-2cs
    {4, 5, 6, 7, {4, 25, -1}, 2},
    {5, 13, 14, 15, {12, 26, -1}, 2},
    {6, 19, 20, 21, {18, 27, -1}, 2},
};

const SpiBus *spi_bus(uint8_t bus) {
  for (const SpiBus &b : kSpiBuses)
    if (b.bus == bus) return &b;
  return nullptr;
}

void copy_text(char *to, size_t size, std::string_view text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

bool fail(LCD_ConfigError *error, std::string_view source, uint32_t line, std::string_view reason) {
  if (error != nullptr) {
    copy_text(error->source, sizeof error->source, source);
    error->line = line;
    copy_text(error->reason, sizeof error->reason, reason);
  }
  return false;
}

int refuse(LCD_ConfigError *error, std::string_view source, std::string_view reason) {
  fail(error, source, 0, reason);
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole decimal number within [low, high].
bool number(std::string_view text, long low, long high, long &out) {
  text = trim(text);
  if (text.empty()) return false;
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

// Built with append: GCC 12 warns falsely of overlapping copies (-Wrestrict) in "'" + text.
std::string quoted(std::string_view text) {
  std::string q(1, '\'');
  q.append(text).append(1, '\'');
  return q;
}

// NAME[,flag...] or WxH+X+Y[,flag...]; flags: invert, no-invert, rgb, bgr, rotate=N.
bool parse_panel(std::string_view text, LCD_Profile &out, std::string &why) {
  text = trim(text);
  const size_t comma = text.find(',');
  const std::string_view head = trim(text.substr(0, comma));
  LCD_Profile p{};
  if (LCD_Profile_Find(std::string(head).c_str(), &p) != 0) {
    long w = 0, h = 0, x = 0, y = 0;
    const size_t cross = head.find('x');
    const size_t plus1 = head.find('+');
    const size_t plus2 = plus1 == std::string_view::npos ? plus1 : head.find('+', plus1 + 1);
    if (cross == std::string_view::npos || plus2 == std::string_view::npos ||
        !number(head.substr(0, cross), 1, LCD_MEMORY_COLUMNS, w) ||
        !number(head.substr(cross + 1, plus1 - cross - 1), 1, LCD_MEMORY_ROWS, h) ||
        !number(head.substr(plus1 + 1, plus2 - plus1 - 1), 0, LCD_MEMORY_COLUMNS, x) ||
        !number(head.substr(plus2 + 1), 0, LCD_MEMORY_ROWS, y)) {
      why = "unknown panel " + quoted(head) +
            ": give a built-in one (240x320, 240x240, 135x240, 172x320, 170x320, 240x280) or "
            "WIDTHxHEIGHT+XOFFSET+YOFFSET";
      return false;
    }
    p = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint16_t>(x),
         static_cast<uint16_t>(y), 1, 0, 0};
    if (!fits_memory(p)) {
      why = "panel " + quoted(head) + " does not fit the controller's 240 x 320 memory";
      return false;
    }
  }
  std::string_view rest = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  while (comma != std::string_view::npos) {
    const size_t next = rest.find(',');
    const std::string_view flag = trim(rest.substr(0, next));
    long rotate = 0;
    if (flag == "invert") p.invert = 1;
    else if (flag == "no-invert") p.invert = 0;
    else if (flag == "rgb") p.bgr = 0;
    else if (flag == "bgr") p.bgr = 1;
    else if (flag.substr(0, 7) == "rotate=" && number(flag.substr(7), 0, 270, rotate) &&
             rotate % 90 == 0)
      p.rotate = static_cast<uint16_t>(rotate);
    else {
      why = "unknown panel setting " + quoted(flag) +
            " (invert, no-invert, rgb, bgr, rotate=0|90|180|270)";
      return false;
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  out = p;
  return true;
}

bool parse_pin(std::string_view text, bool optional, int32_t &pin, uint8_t *active_low,
               std::string &why) {
  text = trim(text);
  if (optional && text == "none") {
    pin = LCD_PIN_NONE;
    if (active_low != nullptr) *active_low = 0;
    return true;
  }
  uint8_t low = 0;
  if (active_low != nullptr) {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view level = trim(text.substr(colon + 1));
      if (level == "low") low = 1;
      else if (level != "high") {
        why = "bad backlight level " + quoted(level) + " (high or low)";
        return false;
      }
      text = text.substr(0, colon);
    }
  }
  long v = 0;
  if (!number(text, 0, 1000000, v)) {
    why = "bad GPIO number " + quoted(text) + (optional ? " (a number, or none)" : " (a number)");
    return false;
  }
  pin = static_cast<int32_t>(v);
  if (active_low != nullptr) *active_low = low;
  return true;
}

// Applies one key to *c; false with why set when the key or value is refused.
bool apply(LCD_Config &c, std::string_view key, std::string_view value, std::string &why) {
  long v = 0;
  if (key == "panel") {
    LCD_Profile p{};
    if (!parse_panel(value, p, why)) return false;
    c.profile = p;
    copy_text(c.panel, sizeof c.panel, trim(value));
  } else if (key == "rotate") {
    if (!number(value, 0, 270, v) || v % 90 != 0) {
      why = "bad rotation " + quoted(trim(value)) + " (0, 90, 180 or 270)";
      return false;
    }
    c.rotate = static_cast<int32_t>(v);
  } else if (key == "dc") {
    return parse_pin(value, false, c.dc, nullptr, why);
  } else if (key == "rst") {
    return parse_pin(value, true, c.rst, nullptr, why);
  } else if (key == "bl") {
    return parse_pin(value, true, c.bl, &c.bl_active_low, why);
  } else if (key == "spi") {
    const std::string_view t = trim(value);
    const size_t dot = t.find('.');
    long bus = 0, cs = 0;
    if (dot == std::string_view::npos || !number(t.substr(0, dot), 0, 255, bus) ||
        !number(t.substr(dot + 1), 0, 255, cs)) {
      why = "bad SPI device " + quoted(t) + " (BUS.CS, as in /dev/spidevBUS.CS: 0.0, 0.1, 1.0 ...)";
      return false;
    }
    c.spi_bus = static_cast<uint8_t>(bus);
    c.spi_cs = static_cast<uint8_t>(cs);
  } else if (key == "spi-hz") {
    if (!number(value, 1, 1000000000, v)) {
      why = "bad SPI rate " + quoted(trim(value)) + " (hertz, 1 to 1000000000)";
      return false;
    }
    c.spi_hz = static_cast<uint32_t>(v);
  } else if (key == "brightness") {
    std::string_view t = trim(value);
    if (!t.empty() && t.back() == '%') t.remove_suffix(1);
    if (!number(t, 0, 100, v)) {
      why = "bad brightness " + quoted(trim(value)) + " (0 to 100, in percent)";
      return false;
    }
    c.brightness = static_cast<uint8_t>(v);
  } else {
    why = "unknown key " + quoted(key) +
          " (panel, rotate, dc, rst, bl, spi, spi-hz, brightness)";
    return false;
  }
  return true;
}

#ifndef LCD_CONFIG_NO_FILES
struct FileParse {
  LCD_Config config;
  std::string why;  // the first refusal
  bool refused = false;
};

int on_entry(void *user, const char *section, const char *name, const char *value) {
  auto *parse = static_cast<FileParse *>(user);
  if (parse->refused) return 0;
  std::string why;
  if (section[0] != '\0')
    why = "unknown section " + quoted(std::string("[") + section + "]") + " (keys stand alone)";
  else if (apply(parse->config, name, value, why))
    return 1;
  parse->why = why;
  parse->refused = true;
  return 0;
}

#endif

// A file's settings over *c. A missing optional file is no error.
bool load_file(LCD_Config &c, const char *path, bool must_exist, LCD_ConfigError *error) {
  struct stat st {};
  if (stat(path, &st) != 0 && errno == ENOENT && !must_exist) return true;
#ifdef LCD_CONFIG_NO_FILES
  (void)c;
  return fail(error, path, 0,
              "this build reads no configuration files (built without inih: Debian "
              "libinih-dev); use the LCD2INCH_* variables or the options");
#else
  FileParse parse{c, {}, false};
  const int result = ini_parse(path, on_entry, &parse);
  if (result == -1)
    return fail(error, path, 0, std::string("cannot read the file: ") + std::strerror(errno));
  if (result != 0) {
    return fail(error, path, static_cast<uint32_t>(result),
                parse.refused ? parse.why : "not a line of the form key = value");
  }
  c = parse.config;
  return true;
#endif
}

struct Variable {
  const char *name;
  const char *key;
};
constexpr Variable kVariables[] = {
    {"LCD2INCH_PANEL", "panel"}, {"LCD2INCH_ROTATE", "rotate"}, {"LCD2INCH_DC", "dc"},
    {"LCD2INCH_RST", "rst"},     {"LCD2INCH_BL", "bl"},         {"LCD2INCH_SPI", "spi"},
    {"LCD2INCH_SPI_HZ", "spi-hz"}, {"LCD2INCH_BRIGHTNESS", "brightness"},
};

// The configuration handed over or loaded, for the device layer and the panel driver.
struct Current {
  bool ready = false;
  bool failed = false;
  LCD_Config config{};
  LCD_ConfigError error{};
};
Current &current() {
  static Current c;
  return c;
}

}  // namespace

void LCD_Config_Defaults(LCD_Config *config) { *config = kDefaults; }

int LCD_Profile_Find(const char *name, LCD_Profile *profile) {
  for (const NamedProfile &p : kProfiles)
    if (std::strcmp(p.name, name) == 0) {
      *profile = p.profile;
      return 0;
    }
  return -1;
}

uint16_t LCD_Config_Rotation(const LCD_Config *config) {
  return config->rotate == LCD_ROTATE_PROFILE ? config->profile.rotate
                                              : static_cast<uint16_t>(config->rotate);
}

int LCD_Config_Set(LCD_Config *config, const char *key, const char *value, const char *source,
                   LCD_ConfigError *error) {
  LCD_Config next = *config;
  std::string why;
  if (!apply(next, key, value, why)) return refuse(error, source, why);
  *config = next;
  return 0;
}

int LCD_Config_Check(const LCD_Config *config, LCD_ConfigError *error) {
  const char *source = "wiring";
  const SpiBus *bus = spi_bus(config->spi_bus);
  if (bus == nullptr)
    return refuse(error, source, "SPI bus " + std::to_string(config->spi_bus) +
                                      " does not exist (0, 1, or 3 to 6 on a Pi 4 or later)");
  if (config->spi_cs >= bus->chip_selects)
    return refuse(error, source, "SPI bus " + std::to_string(bus->bus) + " has no chip select " +
                                      std::to_string(config->spi_cs));
  struct Line {
    const char *name;
    int32_t pin;
  };
  const Line lines[] = {{"dc", config->dc}, {"rst", config->rst}, {"bl", config->bl}};
  for (size_t i = 0; i < std::size(lines); ++i) {
    const Line &l = lines[i];
    if (l.pin == LCD_PIN_NONE) continue;
    const std::string what = std::string(l.name) + " on GPIO " + std::to_string(l.pin);
    if (l.pin < 0 || l.pin >= kBoardLines)
      return refuse(error, source, what + ": the board has GPIO 0 to " +
                                        std::to_string(kBoardLines - 1) + " only");
    for (size_t j = 0; j < i; ++j)
      if (lines[j].pin == l.pin)
        return refuse(error, source, what + ": GPIO " + std::to_string(l.pin) +
                                          " is already " + lines[j].name);
    bool spi = l.pin == bus->miso || l.pin == bus->mosi || l.pin == bus->sclk;
    for (uint8_t cs = 0; cs < bus->chip_selects; ++cs) spi = spi || l.pin == bus->ce[cs];
    if (spi)
      return refuse(error, source, what + ": GPIO " + std::to_string(l.pin) +
                                        " is a line of SPI bus " + std::to_string(bus->bus));
  }
  return 0;
}

int LCD_Config_Load(LCD_Config *config, LCD_ConfigError *error) {
  LCD_Config c = kDefaults;
  if (!load_file(c, LCD_CONFIG_SYSTEM_FILE, false, error)) return -1;
  const char *named = std::getenv("LCD2INCH_CONFIG");
  if (named != nullptr && named[0] != '\0' && !load_file(c, named, true, error)) return -1;
  for (const Variable &v : kVariables) {
    const char *value = std::getenv(v.name);
    if (value != nullptr && LCD_Config_Set(&c, v.key, value, v.name, error) != 0) return -1;
  }
  *config = c;
  return 0;
}

int32_t LCD_Config_ChipSelectLine(const LCD_Config *config) {
  const SpiBus *bus = spi_bus(config->spi_bus);
  if (bus == nullptr || config->spi_cs >= bus->chip_selects) return -1;
  return bus->ce[config->spi_cs];
}

void LCD_Config_Describe(const LCD_ConfigError *error, char *text, size_t size) {
  if (size == 0) return;
  std::string line = error->source;
  if (error->line != 0) line.append(":").append(std::to_string(error->line));
  line += ": ";
  line += error->reason;
  copy_text(text, size, line);
}

void LCD_Config_Use(const LCD_Config *config) {
  Current &c = current();
  c.config = *config;
  c.ready = true;
  c.failed = false;
}

const LCD_Config *LCD_Config_Current(LCD_ConfigError *error) {
  Current &c = current();
  if (!c.ready && !c.failed) {
    LCD_Config loaded{};
    if (LCD_Config_Load(&loaded, &c.error) == 0 && LCD_Config_Check(&loaded, &c.error) == 0) {
      c.config = loaded;
      c.ready = true;
    } else {
      c.failed = true;
      char text[600];
      LCD_Config_Describe(&c.error, text, sizeof text);
      std::fprintf(stderr, "%s\n", text);
    }
  }
  if (c.failed) {
    if (error != nullptr) *error = c.error;
    return nullptr;
  }
  return &c.config;
}

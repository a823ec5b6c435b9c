#include "firmware.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "LCD_2inch_init.h"
#include "dev_board.h"

namespace mkpanel {

namespace {

constexpr uint8_t kMagic[15] = {'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I', 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kVersion = 1;
constexpr uint8_t kDelay = 0x00;

void add(std::vector<uint8_t> &file, uint8_t code, const uint8_t *params, size_t count) {
  file.push_back(code);
  file.push_back(static_cast<uint8_t>(count));
  file.insert(file.end(), params, params + count);
}

void add_wait(std::vector<uint8_t> &file, uint32_t ms) {
  // A wait is one byte of milliseconds: a longer one is several.
  while (ms > 0) {
    const uint8_t step = static_cast<uint8_t>(std::min<uint32_t>(ms, 255));
    add(file, kDelay, &step, 1);
    ms -= step;
  }
}

}  // namespace

std::vector<uint8_t> firmware_file(const LCD_Config &config) {
  std::vector<uint8_t> file(std::begin(kMagic), std::end(kMagic));
  file.push_back(kVersion);
  // The driver pulses the reset line itself when it has one; without one, the controller is
  // reset by command, as our own driver does.
  if (config.rst == LCD_PIN_NONE) {
    add(file, lcd_init::cmd::SWRESET, nullptr, 0);
    add_wait(file, lcd_init::kSoftwareResetWaitMs);
  }
  const lcd_init::Orientation o =
      lcd_init::orientation(config.profile, LCD_Config_Rotation(&config));
  for (const lcd_init::InitCommand &c : lcd_init::kInitSequence) {
    const lcd_init::InitCommand sent = lcd_init::for_panel(c, config.profile, o);
    add(file, sent.code, sent.params.data(), sent.count);
    add_wait(file, sent.wait_ms);
  }
  return file;
}

bool parse_firmware(const std::vector<uint8_t> &file, std::vector<FirmwareCommand> &commands,
                    std::string &why) {
  commands.clear();
  if (file.size() < sizeof kMagic + 1 || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    why = "no \"MIPI DBI\" magic: not a panel-mipi-dbi firmware file";
    return false;
  }
  if (file[sizeof kMagic] != kVersion) {
    why = "file format version " + std::to_string(file[sizeof kMagic]) + ", not 1";
    return false;
  }
  size_t at = sizeof kMagic + 1;
  if (at == file.size()) {
    why = "no commands";
    return false;
  }
  while (at < file.size()) {
    if (file.size() - at < 2) {
      why = "command at byte " + std::to_string(at) + " has no parameter count";
      return false;
    }
    const uint8_t code = file[at], count = file[at + 1];
    at += 2;
    if (file.size() - at < count) {
      why = "command at byte " + std::to_string(at - 2) + " is cut short";
      return false;
    }
    commands.push_back({code, std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at),
                                                   file.begin() + static_cast<ptrdiff_t>(at + count))});
    at += count;
  }
  return true;
}

namespace {

// The overlay's pwm-backlight: its brightness levels (of 255), which backlight-def-brightness
// picks by index (mipi-dbi-spi-overlay.dts).
constexpr uint8_t kBacklightLevels[] = {0, 6, 8, 12, 16, 24, 32, 40, 48, 64, 96, 128, 160, 192, 224, 255};

// The level nearest a brightness in percent; the lower of two as near.
unsigned backlight_level(unsigned percent) {
  unsigned best = 0;
  for (unsigned i = 1; i < std::size(kBacklightLevels); ++i)
    if (std::abs(int(kBacklightLevels[i]) * 100 - int(percent) * 255) <
        std::abs(int(kBacklightLevels[best]) * 100 - int(percent) * 255))
      best = i;
  return best;
}

// The backlight's lines: on or off through gpio-backlight; or, below full brightness on a line
// with hardware PWM, dimmed through the overlay's pwm-backlight, which the overlay drives
// active high only (a backlight lit by a low line stays on gpio-backlight; the program says so).
// Its channel on &pwm is the BCM2835's on a Pi 1 to 4 and the RP1's PWM0 on the Pi 5 family,
// which differ for GPIO 18 and 19: a [pi5] section gives the Pi 5's.
std::string backlight_lines(const LCD_Config &config) {
  uint8_t channel = 0, function = 0;
  if (config.brightness >= 100 || config.bl_active_low || !DEV_Pwm_Line(config.bl, &channel, &function))
    return "dtparam=backlight-gpio=" + std::to_string(config.bl) + "\n";
  std::string out = "dtparam=backlight-pwm,backlight-pwm-gpio=" + std::to_string(config.bl) +
                    ",backlight-pwm-func=" + std::to_string(function);
  if (channel != 0) out += ",backlight-pwm-chan=" + std::to_string(channel);
  out += ",backlight-def-brightness=" + std::to_string(backlight_level(config.brightness)) + "\n";
  const uint8_t rp1 = DEV_Rp1_Pwm_Channel(config.bl);
  if (rp1 != channel) out += "[pi5]\ndtparam=backlight-pwm-chan=" + std::to_string(rp1) + "\n[all]\n";
  return out;
}

}  // namespace

std::string backlight_unlike(const LCD_Config &config) {
  uint8_t channel = 0, function = 0;
  if (config.bl == LCD_PIN_NONE || config.brightness == 0 || config.brightness >= 100 ||
      DEV_Pwm_Line(config.bl, &channel, &function))
    return "";
  return "brightness " + std::to_string(config.brightness) + " %: GPIO " + std::to_string(config.bl) +
         " has no hardware PWM (GPIO 12, 13, 18 and 19 have), so the overlay turns the backlight "
         "on or off";
}

std::string config_txt(const LCD_Config &config, const std::string &firmware_name) {
  const lcd_init::Orientation o =
      lcd_init::orientation(config.profile, LCD_Config_Rotation(&config));
  const uint32_t hz = config.spi_hz != 0 ? config.spi_hz : 62500000;
  const std::string bus = std::to_string(config.spi_bus);
  std::string out;
  // SPI0 is the overlay's own; another bus is enabled with as many chip selects as the
  // panel's needs.
  if (config.spi_bus != 0)
    out += "dtoverlay=spi" + bus + "-" + std::to_string(config.spi_cs + 1) + "cs\n";
  // The module has no MISO line: nothing is read back.
  out += "dtoverlay=mipi-dbi-spi,spi" + bus + "-" + std::to_string(config.spi_cs) +
         ",speed=" + std::to_string(hz) + ",write-only\n";
  if (firmware_name != "panel")
    out += "dtparam=compatible=" + firmware_name + "\\0panel-mipi-dbi-spi\n";
  out += "dtparam=width=" + std::to_string(o.width) + ",height=" + std::to_string(o.height) +
         ",x-offset=" + std::to_string(o.x_offset) + ",y-offset=" + std::to_string(o.y_offset) +
         "\n";
  out += "dtparam=dc-gpio=" + std::to_string(config.dc);
  if (config.rst != LCD_PIN_NONE) out += ",reset-gpio=" + std::to_string(config.rst);
  out += "\n";
  if (config.bl != LCD_PIN_NONE) out += backlight_lines(config);
  return out;
}

}  // namespace mkpanel

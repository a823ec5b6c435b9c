/*
 * One table drives both halves of the command-line handling: registration binds each row's option
 * to an optional string, and loading replays the strings that were given, in table order, over the
 * loaded configuration. Values stay unparsed text until LCD_Config_Set judges them, so
 * registration and parsing must come before loading.
 */
#include "lcd_config_options.h"

#include <cstdio>
#include <utility>

namespace {

struct OptionKey {
  const char *option;
  const char *key;
  // An empty optional means the option was not given, so the value from the earlier sources
  // stands.
  std::optional<std::string> LCD_ConfigOptions::*value;
  const char *type;
  const char *help;
};

constexpr OptionKey kOptions[] = {
    {"--panel", "panel", &LCD_ConfigOptions::panel, "PROFILE",
     "Panel profile: 240x320 (default), 240x240, 135x240, 172x320, 170x320, 240x280, or "
     "WxH+X+Y[,invert|no-invert][,rgb|bgr][,rotate=N]"},
    {"--rotate", "rotate", &LCD_ConfigOptions::rotate, "DEGREES", "Rotation, clockwise: 0, 90, 180 or 270"},
    {"--dc", "dc", &LCD_ConfigOptions::dc, "GPIO", "GPIO of D/C (default 25)"},
    {"--rst", "rst", &LCD_ConfigOptions::rst, "GPIO|none", "GPIO of reset, or none (default 27)"},
    {"--bl", "bl", &LCD_ConfigOptions::bl, "GPIO[:low]|none", "GPIO of the backlight[:low], or none (default 18)"},
    {"--spi", "spi", &LCD_ConfigOptions::spi, "BUS.CS", "SPI device BUS.CS, as /dev/spidevBUS.CS (default 0.0)"},
    {"--spi-hz", "spi-hz", &LCD_ConfigOptions::spi_hz, "HZ",
     "SPI clock in Hz (default: the controller's rating)"},
    {"--brightness", "brightness", &LCD_ConfigOptions::brightness, "PERCENT", "Backlight, 0 to 100 %"},
};

}  // namespace

// CLI11 keeps references to the members of given, which must outlive the parsing.
void LCD_ConfigOptions_Add(CLI::App &app, LCD_ConfigOptions &given) {
  for (const OptionKey &o : kOptions) app.add_option(o.option, given.*(o.value), o.help)->type_name(o.type);
}

bool LCD_ConfigOptions_Load(const LCD_ConfigOptions &given, const char *program,
                            LCD_Config &config) {
  LCD_Config c{};
  LCD_ConfigError error{};
  bool ok = LCD_Config_Load(&c, &error) == 0;
  for (const OptionKey &o : kOptions) {
    // Stopping at the first refusal keeps its error from being overwritten.
    if (!ok) break;
    const std::optional<std::string> &value = given.*(o.value);
    if (value) ok = LCD_Config_Set(&c, o.key, value->c_str(), o.option, &error) == 0;
  }
  // Checked only once all options are in: with the default wiring, --dc 27 --rst 25 passes through
  // a state where both lines are 27.
  if (ok) ok = LCD_Config_Check(&c, &error) == 0;
  if (!ok) {
    // Room for the longest message: 255 + 1 + 10 + 2 + 255 characters and the NUL make 524.
    char text[600];
    LCD_Config_Describe(&error, text, sizeof text);
    std::fprintf(stderr, "%s: %s\n", program, text);
    return false;
  }
  // Reached only on success, so a refusal leaves the caller's config untouched.
  config = c;
  return true;
}

// lcd2inch-mkpanel: the panel through the kernel's own display driver. Writes the firmware
// command file of Linux's panel-mipi-dbi driver for the configured panel, rotation and wiring
// (the same initialisation our driver sends), and prints the config.txt lines of Raspberry
// Pi's mipi-dbi-spi overlay that load the driver with it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "firmware.h"
#include "lcd_config_options.h"
#include "program_options.h"

namespace {

constexpr char kProgram[] = "lcd2inch-mkpanel";

bool write_whole(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// The file's name without its folder and without ".bin": the compatible string the overlay
// must name for the driver to load it.
std::string firmware_name(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

int main(int argc, char **argv) {
  lcd::ProgramOptions options(
      "Writes the firmware command file of Linux's panel-mipi-dbi driver for the configured "
      "panel and prints the config.txt lines of Raspberry Pi's mipi-dbi-spi overlay for it. "
      "Copy the file to /lib/firmware/ and add the lines to /boot/firmware/config.txt.");
  std::string output = "panel.bin";
  options.app().add_option("-o,--output", output, "The firmware file to write (default panel.bin)")
      ->type_name("FILE");
  LCD_ConfigOptions given;
  LCD_ConfigOptions_Add(options.app(), given);
  if (const auto status = options.parse(argc, argv)) return *status;

  LCD_Config config{};
  if (!LCD_ConfigOptions_Load(given, kProgram, config)) return 1;
  if (firmware_name(output).empty() || output.back() == '/') {
    std::fprintf(stderr, "%s: %s: give a file name, such as panel.bin\n", kProgram, output.c_str());
    return 1;
  }
  if (!write_whole(output, mkpanel::firmware_file(config))) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, output.c_str(), std::strerror(errno));
    return 1;
  }
  if (config.bl != LCD_PIN_NONE && config.bl_active_low)
    std::fprintf(stderr,
                 "%s: the overlay drives the backlight active high: a backlight that is on with "
                 "GPIO %d low stays dark until it is rewired or left out (--bl none)\n",
                 kProgram, config.bl);
  const std::string unlit = mkpanel::backlight_unlike(config);
  if (!unlit.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, unlit.c_str());
  std::printf("%s", mkpanel::config_txt(config, firmware_name(output)).c_str());
  return 0;
}

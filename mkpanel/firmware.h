// The kernel's own route to the panel: the firmware command file that Linux's panel-mipi-dbi
// driver reads, and the config.txt lines of Raspberry Pi's mipi-dbi-spi overlay that load the
// driver with the same panel, rotation and wiring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lcd_config.h"

namespace mkpanel {

// One entry of the file: a command and its parameters; code 0 with one parameter is a wait
// of that many milliseconds.
struct FirmwareCommand {
  uint8_t code;
  std::vector<uint8_t> params;
};

// The file for this configuration: the 15-byte magic "MIPI DBI" padded with NULs, version 1,
// then the panel's initialisation, each command as code, parameter count, parameters.
std::vector<uint8_t> firmware_file(const LCD_Config &config);

// Reads a file back as the driver reads it; false with why set when the driver would refuse it.
bool parse_firmware(const std::vector<uint8_t> &file, std::vector<FirmwareCommand> &commands,
                    std::string &why);

// The config.txt lines; firmware_name is the file's name without ".bin" (the overlay loads
// /lib/firmware/panel.bin unless told another compatible).
std::string config_txt(const LCD_Config &config, const std::string &firmware_name);

// Where those lines give a backlight other than the configured one, why, in a sentence; empty
// where they give it: a brightness between 0 and 100 % on a line without hardware PWM (the
// overlay then turns it on or off).
std::string backlight_unlike(const LCD_Config &config);

}  // namespace mkpanel

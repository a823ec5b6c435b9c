// The board the program runs on, as the device tree names it, and what that means for the
// display module on its header. Both device-layer backends recognise the board here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "DEV_Config.h"
#include "lcd_config.h"

// The panel controller's rated serial clock: a write cycle of at least 16 ns.
constexpr uint32_t DEV_PANEL_MAX_CLOCK_HZ = 62500000;

// How the display module sits on the 40-pin header, in BCM GPIO numbers: the pin map every
// backend gives DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN and DEV_BL_PIN.
struct DEV_Pins {
  int32_t rst, dc, cs, bl;
};
constexpr DEV_Pins DEV_MODULE_PINS = {27, 25, 8, 18};
// Gives DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN and DEV_BL_PIN (DEV_Config.h) the configured
// wiring: the module's pins unless configured otherwise, LCD_PIN_NONE for a line left out.
// CS names the configured chip select's line (GPIO 8 for SPI0 CE0, 7 for CE1).
void DEV_Assign_Pins(const LCD_Config &config);

// The configuration the device layer starts with (lcd_config.h), its wiring checked; NULL
// when it is refused, the reason said in one line on standard error.
const LCD_Config *DEV_Configuration(void);

// The SPI clock a configured rate asks for, said once on standard error when it exceeds the
// controller's rating (the panel may then misread what it is sent).
void DEV_Warn_Rate(uint32_t clock_hz);

// The backlight line's level for a brightness: on or off. Unless the backend dims it or has
// said why it cannot (`said`), a brightness between 0 and 100 % is said once on standard
// error to be full on, the line having no hardware PWM.
uint8_t DEV_Backlight_Level(const LCD_Config &config, bool said);

// The PWM channel (0 or 1) and pin function that carry hardware PWM on a line: GPIO 12 and 13
// in ALT0, 18 and 19 in ALT5. False for any other line. (Inline: lcd2inch-mkpanel, which links
// no backend, names the same lines.)
constexpr bool DEV_Pwm_Line(int32_t pin, uint8_t *channel, uint8_t *function) {
  constexpr uint8_t kAlt0 = 4, kAlt5 = 2;   // BCM2835_GPIO_FSEL_ALT0, _ALT5
  if (pin != 12 && pin != 13 && pin != 18 && pin != 19) return false;
  *channel = uint8_t(pin & 1);
  *function = pin < 18 ? kAlt0 : kAlt5;
  return true;
}
// The channel of the RP1's PWM0 such a line carries in the same function (Pi 5, 500, CM5):
// GPIO 12, 13, 18 and 19 carry channels 0 to 3.
constexpr uint8_t DEV_Rp1_Pwm_Channel(int32_t pin) { return uint8_t(pin < 18 ? pin - 12 : pin - 16); }

struct DEV_Board {
  bool pi;                 // the model names a Raspberry Pi
  bool rp1;                // GPIO and SPI behind the RP1 chip (Pi 5, 500, CM5): no BCM2835 registers
  uint32_t core_clock_hz;  // the highest clock its firmware runs the core at by default, which
                           // SPI0's divider divides (0 on RP1 boards)
  char model[128];         // the model up to its NUL; empty on a machine without a device tree
};

// Reads /sys/firmware/devicetree/base/model. A machine without one is no board we know.
DEV_Board DEV_Board_Read(void);

// Whether the program asked for quiet (Paint_SetQuiet(1), when it links the paint library):
// the device layer then leaves out its start-up lines; what fails is still said.
bool DEV_Quiet(void);

// Where the program running cannot drive the panel, what fits instead: our kernel build of the
// same program ("run sysmon_kernel instead"), or for a program of one's own the backend to
// link it with.
std::string DEV_Kernel_Advice(void);

// How this program runs off a Pi, on the emulated one: under lcd2inch-emulate once installed,
// under tools/emulate.sh from the build folder of a source tree.
std::string DEV_Emulate_Advice(void);

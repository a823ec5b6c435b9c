// The board the program runs on, as the device tree names it, and what that means for the
// display module on its header. Both device-layer backends recognise the board here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DEV_Config.h"

// The panel controller's rated serial clock: a write cycle of at least 16 ns.
constexpr uint32_t DEV_PANEL_MAX_CLOCK_HZ = 62500000;

// How the display module sits on the 40-pin header, in BCM GPIO numbers: the pin map every
// backend gives DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN and DEV_BL_PIN.
struct DEV_Pins {
  int32_t rst, dc, cs, bl;
};
constexpr DEV_Pins DEV_MODULE_PINS = {27, 25, 8, 18};
// Gives DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN and DEV_BL_PIN (DEV_Config.h) the module's pins.
inline void DEV_Assign_Module_Pins(void) {
  DEV_RST_PIN = DEV_MODULE_PINS.rst;
  DEV_DC_PIN = DEV_MODULE_PINS.dc;
  DEV_CS_PIN = DEV_MODULE_PINS.cs;
  DEV_BL_PIN = DEV_MODULE_PINS.bl;
}

struct DEV_Board {
  bool pi;                 // the model names a Raspberry Pi
  bool rp1;                // GPIO and SPI behind the RP1 chip (Pi 5, 500, CM5): no BCM2835 registers
  uint32_t core_clock_hz;  // the highest clock its firmware runs the core at by default, which
                           // SPI0's divider divides (0 on RP1 boards)
  char model[128];         // the model up to its NUL; empty on a machine without a device tree
};

// Reads /sys/firmware/devicetree/base/model. A machine without one is no board we know.
DEV_Board DEV_Board_Read(void);

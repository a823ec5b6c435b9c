// The board the program runs on, as the device tree names it, and what that means for the
// display module on its header. Both device-layer backends recognise the board here.
#pragma once

#include <cstddef>
#include <cstdint>

// The panel controller's rated serial clock: a write cycle of at least 16 ns.
constexpr uint32_t DEV_PANEL_MAX_CLOCK_HZ = 62500000;

struct DEV_Board {
  bool pi;                 // the model names a Raspberry Pi
  bool rp1;                // GPIO and SPI behind the RP1 chip (Pi 5, 500, CM5): no BCM2835 registers
  uint32_t core_clock_hz;  // the highest clock its firmware runs the core at by default, which
                           // SPI0's divider divides (0 on RP1 boards)
  char model[128];         // the model up to its NUL; empty on a machine without a device tree
};

// Reads /sys/firmware/devicetree/base/model. A machine without one is no board we know.
DEV_Board DEV_Board_Read(void);

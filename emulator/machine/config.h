// The emulator's configuration as plain storage, so that the stop path never touches a
// std::string, and the one place that brings the emulated Pi to power-on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bcm2835_emu.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

constexpr size_t kModelMax = 128;

// How the display module is wired to the header, as the configuration says (lcd_config.h):
// the programs' own configuration files and variables, so that one setting wires both.
struct PanelWiring {
  int32_t dc, rst, bl;     // BCM GPIO numbers; -1: not wired (reset held inactive, backlight lit)
  bool bl_active_low;
  unsigned ce_pin;         // the SPI0 chip select the module sits on
};

// The module's glass, from the same configuration: where it lies in frame memory (memory
// order), how its sub-pixels are ordered and whether it shows memory right with INVON, and how
// the module is turned.
struct PanelGlass {
  unsigned x, y, width, height;
  bool right_inverted;    // an IPS glass: colours as stored with inversion on
  bool bgr;               // sub-pixels blue, green, red
  unsigned quarter_turns; // the configured rotation, clockwise
};

// The pwm or pwm-2chan overlay the Pi booted with (BCM2835_EMU_DTOVERLAY): its pins and their
// functions (BCM2835_GPIO_FSEL_*); count 0 without it.
struct PwmOverlay {
  unsigned count;
  uint8_t pin[2];
  uint8_t function[2];
};

struct Config {
  const Board *board;
  char model[kModelMax];   // the device-tree model served (without its NUL)
  size_t model_len;
  bool has_model;          // false: no device tree
  uint32_t core_clock_hz;  // the board's, or the override
  char png_path[kPathMax];
  bool png_by_default;     // BCM2835_EMU_PNG unset: the stop says where the picture went
  char frames_dir[kPathMax];
  unsigned png_turns;      // quarter turns clockwise
  unsigned png_scale;
  char apng_path[kPathMax];
  char state_path[kPathMax];
  char trace_path[kPathMax];
  bool trace_bytes;        // the trace goes down to pins and bytes
  Failure failure;
  Fault fault;
  uint64_t fault_after;
  bool skip_delays;
  bool record_events;
  bool report_frames;
  uint32_t spidev_bufsiz;
  char lines_held[512];
  PwmOverlay pwm_overlay;
  bool spi_driver_loaded;  // the kernel's SPI driver owns SPI0's pins (the kernel front, SPI on)
  bool strict;
  bool view;
  unsigned view_turns;
  unsigned view_scale;
  unsigned view_hold_s;
  PanelWiring wiring;
  PanelGlass glass;
};

extern Config cfg;

// Configures from the environment at the first call into the emulator in a process.
void ensure_configured();
// Whether that has happened (a call that must not configure, nor allocate, asks this).
bool is_configured();

}  // namespace bcm2835_emu::detail

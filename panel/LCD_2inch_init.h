// The controller's initialisation as data, and where a profile's glass lies at each rotation:
// one home for both, read by the panel driver, lcd2inch-mkpanel (the kernel driver's firmware
// file) and the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "lcd_config.h"

namespace lcd_init {

// ST7789 command set, as far as this stack uses it. The emulator's decoder keeps its own table
// of the whole set, from the datasheet, as the independent check these are tested by.
namespace cmd {
constexpr uint8_t SWRESET = 0x01;    // software reset
constexpr uint8_t SLPOUT = 0x11;     // sleep out
constexpr uint8_t INVOFF = 0x20;     // display inversion off
constexpr uint8_t INVON = 0x21;      // display inversion on
constexpr uint8_t DISPON = 0x29;     // display on
constexpr uint8_t CASET = 0x2A;      // column address set
constexpr uint8_t RASET = 0x2B;      // row address set
constexpr uint8_t RAMWR = 0x2C;      // memory write
constexpr uint8_t MADCTL = 0x36;     // memory data access control
constexpr uint8_t COLMOD = 0x3A;     // interface pixel format
constexpr uint8_t PORCTRL = 0xB2;    // porch setting
constexpr uint8_t GCTRL = 0xB7;      // gate control
constexpr uint8_t VCOMS = 0xBB;      // VCOM setting
constexpr uint8_t LCMCTRL = 0xC0;    // LCM control
constexpr uint8_t VDVVRHEN = 0xC2;   // VDV and VRH command enable
constexpr uint8_t VRHS = 0xC3;       // VRH set
constexpr uint8_t VDVS = 0xC4;       // VDV set
constexpr uint8_t FRCTRL2 = 0xC6;    // frame rate control in normal mode
constexpr uint8_t PWCTRL1 = 0xD0;    // power control 1
constexpr uint8_t PVGAMCTRL = 0xE0;  // positive voltage gamma control
constexpr uint8_t NVGAMCTRL = 0xE1;  // negative voltage gamma control
}  // namespace cmd

// MADCTL's bits: row order, column order, row/column exchange, BGR sub-pixel order.
constexpr uint8_t kMadctlMy = 0x80, kMadctlMx = 0x40, kMadctlMv = 0x20, kMadctlBgr = 0x08;

constexpr size_t kMaxParams = 14;  // the gamma tables

struct InitCommand {
  uint8_t code;
  uint8_t count;
  std::array<uint8_t, kMaxParams> params;
  uint32_t wait_ms;   // before the next command
};

// A parameter list longer than kMaxParams is not a constant expression and fails the build.
constexpr InitCommand command(uint8_t code, std::initializer_list<uint8_t> params = {},
                              uint32_t wait_ms = 0) {
  InitCommand c{code, static_cast<uint8_t>(params.size()), {}, wait_ms};
  size_t i = 0;
  for (const uint8_t p : params) c.params.at(i++) = p;
  return c;
}

// The controller takes no command for 5 ms after sleep out.
constexpr uint32_t kSleepOutWaitMs = 5;
// nor for 5 ms after a software reset, 120 ms if it was sleeping out: the longer covers both.
constexpr uint32_t kSoftwareResetWaitMs = 120;

// Sent in order after the hardware reset, each command followed by its parameters and, where
// the controller needs one, a wait. MADCTL and INVON are the module's; for another profile or
// rotation `for_panel` turns them into that panel's.
constexpr InitCommand kInitSequence[] = {
    command(cmd::MADCTL, {0x00}),   // rows and columns in memory order, RGB
    command(cmd::COLMOD, {0x05}),   // 16 bits per pixel
    command(cmd::INVON),
    // ODDITY: a 320 x 240 address range, replaced by every window the driver opens later; and
    // INVON goes out twice (here and below). Both cost nothing and the sequence is the module's
    // own. Pinned by Panel.InitResetsThenSendsTheSequenceWithDcLowForCommandsOnly.
    command(cmd::CASET, {0x00, 0x00, 0x01, 0x3F}),
    command(cmd::RASET, {0x00, 0x00, 0x00, 0xEF}),
    command(cmd::PORCTRL, {0x0C, 0x0C, 0x00, 0x33, 0x33}),
    command(cmd::GCTRL, {0x35}),
    command(cmd::VCOMS, {0x1F}),
    command(cmd::LCMCTRL, {0x2C}),
    command(cmd::VDVVRHEN, {0x01}),
    command(cmd::VRHS, {0x12}),
    command(cmd::VDVS, {0x20}),
    command(cmd::FRCTRL2, {0x0F}),  // 60 Hz
    command(cmd::PWCTRL1, {0xA4, 0xA1}),
    command(cmd::PVGAMCTRL, {0xD0, 0x08, 0x11, 0x08, 0x0C, 0x15, 0x39, 0x33, 0x50, 0x36, 0x13,
                             0x14, 0x29, 0x2D}),
    command(cmd::NVGAMCTRL, {0xD0, 0x08, 0x10, 0x08, 0x06, 0x06, 0x39, 0x44, 0x51, 0x0B, 0x16,
                             0x14, 0x2F, 0x31}),
    command(cmd::INVON),
    command(cmd::SLPOUT, {}, kSleepOutWaitMs),
    command(cmd::DISPON),
};

// The glass as the driver addresses it at one rotation: MADCTL, the canvas's size, and the
// first column and row of the glass in the address space that MADCTL gives.
struct Orientation {
  uint8_t madctl;
  uint16_t width, height;
  uint16_t x_offset, y_offset;
};

// Rotation turns the picture clockwise on the glass. With MV set the column address runs
// along memory rows; with MX or MY set an address counts from the memory's far end, so the
// offset is what lies beyond the glass on that side (memory size - glass size - offset), not
// the offset itself: the fault that shows a flipped 240 x 240 glass 80 rows off.
constexpr Orientation orientation(const LCD_Profile &p, uint16_t rotate) {
  const uint16_t beyond_x = static_cast<uint16_t>(LCD_MEMORY_COLUMNS - p.width - p.x_offset);
  const uint16_t beyond_y = static_cast<uint16_t>(LCD_MEMORY_ROWS - p.height - p.y_offset);
  const uint8_t bgr = p.bgr ? kMadctlBgr : 0;
  switch (rotate) {
    case 90:
      return {static_cast<uint8_t>(kMadctlMv | kMadctlMx | bgr), p.height, p.width, p.y_offset,
              beyond_x};
    case 180:
      return {static_cast<uint8_t>(kMadctlMx | kMadctlMy | bgr), p.width, p.height, beyond_x,
              beyond_y};
    case 270:
      return {static_cast<uint8_t>(kMadctlMv | kMadctlMy | bgr), p.height, p.width, beyond_y,
              p.x_offset};
    default:
      return {bgr, p.width, p.height, p.x_offset, p.y_offset};
  }
}

// One command of the sequence as a panel of this profile, at this orientation, needs it.
constexpr InitCommand for_panel(InitCommand c, const LCD_Profile &p, const Orientation &o) {
  if (c.code == cmd::MADCTL) c.params[0] = o.madctl;
  if (c.code == cmd::INVON && !p.invert) c.code = cmd::INVOFF;
  return c;
}

}  // namespace lcd_init

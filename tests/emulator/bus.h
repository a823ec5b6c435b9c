// Drives the emulated Pi through the bcm2835 API the way the display's device layer and panel
// driver do, so that each test states only what it is about.
#pragma once

#include <bcm2835.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bcm2835_emu.h"

namespace emutest {

namespace emu = bcm2835_emu;

inline emu::Options quiet_options() {
  emu::Options o;
  o.skip_delays = true;
  return o;
}

// Mapped, the module's pins outputs, backlight on, SPI0 set up as the system sets it up on the
// default board (a Pi 4 Model B: the rate that gives divider 10, 55 MHz from its 550 MHz core).
inline void start() {
  bcm2835_init();
  for (uint8_t pin : {27, 25, 8, 18}) bcm2835_gpio_fsel(pin, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_write(emu::kPinBacklight, HIGH);
  bcm2835_spi_begin();
  bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_MSBFIRST);
  bcm2835_spi_setDataMode(BCM2835_SPI_MODE0);
  bcm2835_spi_set_speed_hz(25000000);
  bcm2835_spi_chipSelect(BCM2835_SPI_CS0);
  bcm2835_spi_setChipSelectPolarity(BCM2835_SPI_CS0, LOW);
}

inline void hardware_reset() {
  bcm2835_gpio_write(emu::kPinCe0, HIGH);
  bcm2835_delay(100);
  bcm2835_gpio_write(emu::kPinReset, LOW);
  bcm2835_delay(100);
  bcm2835_gpio_write(emu::kPinReset, HIGH);
  bcm2835_delay(100);
}

// One command with its parameters, framed byte by byte as the panel driver frames them.
inline void command(uint8_t code, std::initializer_list<uint8_t> params = {}) {
  bcm2835_gpio_write(emu::kPinCe0, LOW);
  bcm2835_gpio_write(emu::kPinDc, LOW);
  bcm2835_spi_transfer(code);
  for (uint8_t p : params) {
    bcm2835_gpio_write(emu::kPinCe0, LOW);
    bcm2835_gpio_write(emu::kPinDc, HIGH);
    bcm2835_spi_transfer(p);
    bcm2835_gpio_write(emu::kPinCe0, HIGH);
  }
}

// Bulk data with DC high, one block transfer.
inline void data(std::vector<uint8_t> bytes) {
  bcm2835_gpio_write(emu::kPinDc, HIGH);
  std::vector<char> rx(bytes.size());
  bcm2835_spi_transfernb(reinterpret_cast<char *>(bytes.data()), rx.data(), uint32_t(bytes.size()));
}

inline void window(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye) {
  command(0x2A, {uint8_t(xs >> 8), uint8_t(xs), uint8_t(xe >> 8), uint8_t(xe)});
  command(0x2B, {uint8_t(ys >> 8), uint8_t(ys), uint8_t(ye >> 8), uint8_t(ye)});
  command(0x2C);
}

// Reset plus the system's initialisation sequence: awake, displaying, inverted, 16 bit.
inline void init_panel() {
  hardware_reset();
  command(0x36, {0x00});
  command(0x3A, {0x05});
  command(0x21);
  command(0x2A, {0x00, 0x00, 0x01, 0x3F});
  command(0x2B, {0x00, 0x00, 0x00, 0xEF});
  command(0xB2, {0x0C, 0x0C, 0x00, 0x33, 0x33});
  command(0xB7, {0x35});
  command(0xBB, {0x1F});
  command(0xC0, {0x2C});
  command(0xC2, {0x01});
  command(0xC3, {0x12});
  command(0xC4, {0x20});
  command(0xC6, {0x0F});
  command(0xD0, {0xA4, 0xA1});
  command(0xE0, {0xD0, 0x08, 0x11, 0x08, 0x0C, 0x15, 0x39, 0x33, 0x50, 0x36, 0x13, 0x14, 0x29, 0x2D});
  command(0xE1, {0xD0, 0x08, 0x10, 0x08, 0x06, 0x06, 0x39, 0x44, 0x51, 0x0B, 0x16, 0x14, 0x2F, 0x31});
  command(0x21);
  command(0x11);
  bcm2835_delay(5);   // no command for 5 ms after sleep out
  command(0x29);
}

// A picture with something different in every corner, as an RGB565 frame.
inline std::vector<char> test_frame() {
  std::vector<char> frame(480 * 320);
  for (unsigned y = 0; y < 320; ++y)
    for (unsigned x = 0; x < 240; ++x) {
      const uint16_t c = uint16_t((x * 0x3F / 239) << 5 | (y * 0x1F / 319) << 11 | ((x ^ y) & 0x1F));
      frame[480 * y + 2 * x] = char(c >> 8);
      frame[480 * y + 2 * x + 1] = char(c & 0xFF);
    }
  return frame;
}

// A whole frame, 320 rows of 480 bytes as the driver sends it.
inline void send(const std::vector<char> &frame) {
  window(0, 0, 239, 319);
  bcm2835_gpio_write(emu::kPinDc, HIGH);
  std::vector<char> rx(480);
  for (unsigned y = 0; y < 320; ++y)
    bcm2835_spi_transfernb(const_cast<char *>(frame.data()) + 480 * y, rx.data(), 480);
}

// A whole frame of one colour.
inline void fill_frame(uint16_t colour) {
  std::vector<char> frame(480 * 320);
  for (size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = char(colour >> 8);
    frame[i + 1] = char(colour & 0xFF);
  }
  send(frame);
}

}  // namespace emutest

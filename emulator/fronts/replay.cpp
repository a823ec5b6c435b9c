// The kernel's panel-mipi-dbi driver on the emulated Pi: its firmware command file read as the
// driver reads it (drivers/gpu/drm/tiny/panel-mipi-dbi.c: the 15-byte magic, version 1, then
// command, parameter count, parameters; command 0 with one parameter a delay in ms) and sent
// as the driver sends it, through SPI0 and the module's wired lines: the reset pulse first
// (mipi_dbi_hw_reset), then each command with D/C low and its parameters with D/C high. The
// file is read here as the kernel reads it, apart from lcd2inch-mkpanel's own writer and reader,
// so that the emulator checks them rather than repeating them.
#include <bcm2835.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bcm2835_emu.h"
#include "machine/config.h"

namespace bcm2835_emu {

namespace {

constexpr uint8_t kMagic[15] = {'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I', 0, 0, 0, 0, 0, 0, 0};

struct Entry {
  uint8_t code;
  std::vector<uint8_t> params;
};

bool read_entries(const std::vector<uint8_t> &file, std::vector<Entry> &entries, std::string &why) {
  if (file.size() < sizeof kMagic + 1 || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    why = "not a panel-mipi-dbi firmware file (no \"MIPI DBI\" magic)";
    return false;
  }
  if (file[sizeof kMagic] != 1) {
    why = "file format version " + std::to_string(file[sizeof kMagic]) + ", the driver reads 1";
    return false;
  }
  for (size_t at = sizeof kMagic + 1; at < file.size();) {
    if (file.size() - at < 2 || file.size() - at - 2 < file[at + 1]) {
      why = "command at byte " + std::to_string(at) + " is cut short";
      return false;
    }
    const auto first = file.begin() + ptrdiff_t(at + 2);
    entries.push_back({file[at], std::vector<uint8_t>(first, first + file[at + 1])});
    at += 2u + file[at + 1];
  }
  return true;
}

}  // namespace

bool replay_mipi_dbi(const std::string &path, std::string *why) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Entry> entries;
  std::string reason;
  if (!in.eof() && !in.good()) reason = "cannot read " + path;
  if (reason.empty() && read_entries(file, entries, reason)) {
    const detail::PanelWiring &w = detail::cfg.wiring;
    if (w.rst >= 0) {
      bcm2835_gpio_fsel(uint8_t(w.rst), BCM2835_GPIO_FSEL_OUTP);
      bcm2835_gpio_write(uint8_t(w.rst), LOW);
      bcm2835_delayMicroseconds(20);
      bcm2835_gpio_write(uint8_t(w.rst), HIGH);
      bcm2835_delay(120);
    }
    bcm2835_gpio_fsel(uint8_t(w.dc), BCM2835_GPIO_FSEL_OUTP);
    for (const Entry &e : entries) {
      if (e.code == 0x00 && e.params.size() == 1) {
        bcm2835_delay(e.params[0]);
        continue;
      }
      bcm2835_gpio_write(uint8_t(w.dc), LOW);
      bcm2835_spi_transfer(e.code);
      bcm2835_gpio_write(uint8_t(w.dc), HIGH);
      for (const uint8_t p : e.params) bcm2835_spi_transfer(p);
    }
    return true;
  }
  if (why != nullptr) *why = reason;
  return false;
}

}  // namespace bcm2835_emu

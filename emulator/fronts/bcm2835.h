// The bcm2835 API front: the library's own state (mapped or not, refused calls) on top of the
// SoC model. The library calls themselves are the extern "C" functions of bcm2835.cpp.
#pragma once

#include <bcm2835.h>

#include <cstddef>
#include <cstdint>

namespace bcm2835_emu::detail {

// The library's own state, as a part of the machine (machine/machine.h).
struct Bcm2835Library {
  bool mapped = false, spi_mapped = false;
  uint64_t transfer_calls = 0, transfernb_calls = 0;
  // The GPIO block's registers as bcm2835_gpio points to them: reads are answered from the SoC
  // model by bcm2835_peri_read, so the words here are only an address range.
  uint32_t gpio_block[BCM2835_BLOCK_SIZE / 4]{};
  // Refused calls are reported once per function until the mapping or SPI0 changes state: a
  // program that never looks at bcm2835_init's result would otherwise list every pin write.
  const char *refused[32]{};
  size_t refused_count = 0;
};

void front_power_on();
bool front_mapped();       // between a successful bcm2835_init and bcm2835_close
bool front_spi_mapped();   // and SPI0 mapped with it

}  // namespace bcm2835_emu::detail

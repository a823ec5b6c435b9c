// The bcm2835 API front: the library's own state (mapped or not, refused calls) on top of the
// SoC model. The library calls themselves are the extern "C" functions of bcm2835.cpp.
#pragma once

namespace bcm2835_emu::detail {

void front_power_on();
bool front_mapped();       // between a successful bcm2835_init and bcm2835_close
bool front_spi_mapped();   // and SPI0 mapped with it

}  // namespace bcm2835_emu::detail

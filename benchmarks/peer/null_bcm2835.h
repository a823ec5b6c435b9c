// What the bus-less bcm2835 stand-in has been asked to send since the program started.
#pragma once

#include <cstdint>

uint64_t null_bcm2835_bytes();
uint64_t null_bcm2835_transfers();

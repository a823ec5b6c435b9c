// The built-in 100 x 100 picture: RGB565, rows top first, two bytes a pixel, low byte first.
#pragma once

#include <cstdint>

extern const uint8_t gImage_100X100[20000];

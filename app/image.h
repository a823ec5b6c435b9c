// The built-in 100 x 100 picture: RGB565, rows top first, two bytes a pixel, low byte first.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t gImage_100X100[20000];

#ifdef __cplusplus
}
#endif

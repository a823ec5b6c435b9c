// The C library's calls the emulator takes over (libc.cpp).
#pragma once

#include <time.h>

namespace bcm2835_emu::detail {

// Called when the emulator is configured, so that every program linked with the emulator
// carries the takeover: no open of an emulated path, and no _exit, misses it.
void libc_linked();

// The host's clock_gettime, under the emulator's. Safe anywhere, also inside a sanitizer's
// allocator, which reads the monotonic clock: it looks nothing up and allocates nothing.
int host_clock_gettime(clockid_t clock, struct timespec *ts);

}  // namespace bcm2835_emu::detail

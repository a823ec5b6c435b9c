// The emulated Pi's files: the C library's open family (open, openat, their 64-bit and
// fortified forms, fopen) is taken over for the exact paths of one table, whose contents come
// from the board; every other path goes to the host untouched.
#pragma once

#include <cstddef>

namespace bcm2835_emu::detail {

// Called when the emulator is configured; it also keeps this module in every program linked
// with the library, so that no open of an emulated path misses it.
void files_configured();

// A read-only descriptor on these bytes (a sealed memfd), flags as the caller gave them; -errno.
int serve(const char *data, size_t len, int flags);

// Opens a path the emulated Pi answers for as open does (descriptor, or -1 and errno); false:
// the path is the host's.
bool take_open(const char *path, int flags, int *fd);

}  // namespace bcm2835_emu::detail

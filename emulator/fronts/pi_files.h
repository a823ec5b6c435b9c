// The emulated Pi's files: the C library's open family (open, openat, their 64-bit and
// fortified forms, fopen; fronts/libc.cpp) is taken over for the exact paths of one table,
// whose contents come from the board; every other path goes to the host untouched.
#pragma once

#include <cstddef>
#include <cstdio>

namespace bcm2835_emu::detail {

// A read-only descriptor on these bytes (a sealed memfd), flags as the caller gave them; -errno.
int serve(const char *data, size_t len, int flags);

// Opens a path the emulated Pi answers for as open does (descriptor, or -1 and errno); false:
// the path is the host's.
bool take_open(const char *path, int flags, int *fd);
// fopen of such a path: *file as fopen returns it; false: the path is the host's.
bool take_fopen(const char *path, const char *mode, FILE **file);

}  // namespace bcm2835_emu::detail

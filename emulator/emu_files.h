// The emulated Pi's files: the C library's open family (open, openat, their 64-bit and
// fortified forms, fopen) is taken over for the exact paths of one table, whose contents come
// from the board; every other path goes to the host untouched.
#pragma once

namespace bcm2835_emu::detail {

// Called when the emulator is configured; it also keeps this module in every program linked
// with the library, so that no open of an emulated path misses it.
void files_configured();

}  // namespace bcm2835_emu::detail

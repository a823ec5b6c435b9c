// The C library's calls the emulator takes over (libc.cpp).
#pragma once

namespace bcm2835_emu::detail {

// Called when the emulator is configured, so that every program linked with the emulator
// carries the takeover: no open of an emulated path, and no _exit, misses it.
void libc_linked();

}  // namespace bcm2835_emu::detail

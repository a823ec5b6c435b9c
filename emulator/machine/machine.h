// The emulated machine: one object in static storage holding everything a run changes, the
// SoC, the display module's panel wired to it, the bcm2835 library's own state, the kernel's
// devices and what the writers keep while the program runs. Plain data throughout, so that it
// is safe from a signal handler, and a power-on is a fresh value: renew() constructs one in
// place (the machine is about two megabytes, too much for a temporary on a stack).
//
// What stays outside, and why: the configuration a machine is built from (config.h, and the
// options as given, which hold strings); the compressor's scratch memory (png.cpp); the live
// window's copy of the glass, which its thread reads at any time through atomics (view.cpp,
// view_sdl.cpp); the in-memory logs of tests, on the heap (record.cpp, st7789.cpp, errors.cpp);
// which kinds of event the writers want (events.cpp); the listings of /dev a program has open
// and the C library's _exit, which belong to the process (paths.cpp, stop.cpp); and
// bcm2835_gpio, the library's own symbol.
#pragma once

#include "fronts/bcm2835.h"
#include "fronts/kernel/devices.h"
#include "machine/peripheral.h"
#include "machine/soc.h"
#include "machine/st7789.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

struct Machine {
  Soc soc{};
  Panel panel{};   // the display module's controller, wired to the header as configured
  Bcm2835Library library{};
  KernelDevices kernel{};
  Outputs outputs{};
  bool activity = false;   // something happened that the stop must save (stop.cpp)
};

extern Machine machine;


// The parts the modules name most.
inline constexpr Soc &soc = machine.soc;
inline constexpr Panel &panel = machine.panel;

// A fresh machine in place, everything at its initial value. What the writers and the kernel
// front hold outside it (open files, descriptors) is let go of first.
void renew_machine();
// Wires the devices to the SoC and powers them on (after soc_power_on): the display module as
// the configuration wires it. A second panel, on CE1 say, would be one more Panel here and one
// more soc_attach with its own wiring.
void wire_machine();

}  // namespace bcm2835_emu::detail

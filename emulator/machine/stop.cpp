// The stop and the exit path. A program stops the emulated Pi by closing the library (possibly
// from its SIGINT handler) or, without that, by exiting; either way the outputs are saved. The
// process then ends through exit, which runs the handler registered here, or through _exit
// from a signal handler, which the emulator stands in front of (fronts/libc.cpp). Both are where strict mode
// (BCM2835_EMU_STRICT=1) turns a successful exit status into kStrictExitStatus when a protocol
// error was recorded, after every output has been written.
//
// The handler is registered when the library is loaded, before the program's own static
// objects are made, so it runs after their destructors and after the program's own exit
// handlers: whatever they still do to the panel is saved. A strict failure ends the process
// there with _exit once the standard streams are flushed, skipping only what was registered
// before it (the C library's and the shared libraries' own finalisers).
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "machine/config.h"
#include "machine/machine.h"
#include "machine/events.h"
#include "outputs/png.h"
#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

using ExitFn = void (*)(int);
ExitFn g_next_exit = nullptr;   // the _exit this one stands in front of
constexpr bool &g_activity = machine.activity;   // this module's part of the machine

bool strict_fails() { return cfg.strict && error_total() > 0; }

}  // namespace

[[noreturn]] void end_process(int status) {
  if (status == 0 && strict_fails()) {
    Line<96> t;
    t.s("strict mode: ").u(error_total()).s(error_total() == 1 ? " protocol error" : " protocol errors")
        .s(", exit status ").u(kStrictExitStatus);
    say(t);
    status = kStrictExitStatus;
  }
  if (g_next_exit != nullptr) g_next_exit(status);
  syscall(SYS_exit_group, status);
  std::abort();
}

namespace {

void at_exit(int status, void *) {
  if (g_activity) stop();
  else trace_flush();
  emit(ModelEvent{What::Exit});
  if (status == 0 && strict_fails()) {
    std::fflush(nullptr);
    end_process(status);
  }
}

__attribute__((constructor)) void install_exit_path() {
  g_next_exit = reinterpret_cast<ExitFn>(dlsym(RTLD_NEXT, "_exit"));
  on_exit(at_exit, nullptr);
}

}  // namespace

void mark_activity() { g_activity = true; }
void clear_activity() { g_activity = false; }

void stop() {
  g_activity = false;
  emit(ModelEvent{What::Stop});
}

}  // namespace bcm2835_emu::detail

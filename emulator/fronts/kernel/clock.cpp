// The program's sleeps are the model's time: each moves the virtual clock on, and with
// BCM2835_EMU_FAST=1 returns at once. The monotonic clock the program reads is the virtual
// time too, so that a sleep skipped in fast mode has passed for the program as well; and the
// time the program spends between two reads of it (a busy wait on CLOCK_MONOTONIC, say)
// moves the virtual time on by as much as passed on the host, so that the model counts a wait
// made by watching the clock as it counts one made by sleeping.
#include <time.h>

#include <cstdint>

#include "fronts/kernel/kernel.h"
#include "fronts/libc.h"
#include "fronts/next.h"
#include "machine/config.h"
#include "machine/machine.h"
#include "machine/soc.h"

namespace bcm2835_emu::detail {

namespace {

int64_t ns_of(const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The program slept this long: the model's clock moves on, in milliseconds where it can.
void slept(int64_t ns) {
  if (ns <= 0) return;
  ensure_configured();
  if (ns % 1000000 == 0 && ns / 1000000 <= 0xFFFFFFFF) advance_time_ms(uint32_t(ns / 1000000), false);
  else advance_time_us(uint64_t((ns + 999) / 1000), false);
}

bool virtual_clock(clockid_t clock) { return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW; }

int64_t host_ns(clockid_t clock) {
  timespec t{};
  host_clock_gettime(clock, &t);
  return ns_of(t);
}

// The virtual time as the program's monotonic clock, after the host time that passed since the
// last read and that no sleep accounted for has been counted.
int64_t virtual_now_ns(clockid_t clock) {
  KernelDevices &k = machine.kernel;
  const int64_t host = host_ns(clock);
  if (!k.clock_read) {
    k.clock_read = true;
    k.clock_base_ns = host - int64_t(soc.now_us) * 1000;
  } else {
    const int64_t host_passed = host - k.clock_host_ns;
    const int64_t virtual_passed = int64_t(soc.now_us - k.clock_virtual_us) * 1000;
    if (host_passed > virtual_passed) pass_time_us(uint64_t(host_passed - virtual_passed) / 1000);
  }
  k.clock_host_ns = host;
  k.clock_virtual_us = soc.now_us;
  return k.clock_base_ns + int64_t(soc.now_us) * 1000;
}

}  // namespace

// Until the emulator is configured the program reads the host's clock: a read must not be what
// configures it, since the sanitizers read the clock inside their allocator.
bool kernel_clock_gettime(clockid_t clock, timespec *ts, int *result) {
  if (!virtual_clock(clock) || ts == nullptr || !is_configured()) return false;
  const int64_t ns = virtual_now_ns(clock);
  *ts = timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
  *result = 0;
  return true;
}

bool kernel_nanosleep(const timespec *req, timespec *rem, int *result) {
  EMU_NEXT(nanosleep, int (*)(const timespec *, timespec *));
  ensure_configured();
  if (req == nullptr || cfg.skip_delays) {
    if (req != nullptr) slept(ns_of(*req));
    if (rem != nullptr) *rem = timespec{0, 0};
    *result = 0;
    return true;
  }
  timespec left{};
  const int r = real_nanosleep(req, &left);
  slept(ns_of(*req) - (r == 0 ? 0 : ns_of(left)));
  if (rem != nullptr) *rem = left;
  *result = r;
  return true;
}

bool kernel_clock_nanosleep(clockid_t clock, int flags, const timespec *req, timespec *rem, int *result) {
  ensure_configured();
  if (req == nullptr) return false;
  EMU_NEXT(clock_nanosleep, int (*)(clockid_t, int, const timespec *, timespec *));
  int64_t wanted = ns_of(*req);
  const bool absolute = (flags & TIMER_ABSTIME) != 0;
  if (absolute) {
    timespec now{};
    clock_gettime(clock, &now);   // the program's clock: the virtual one where it is monotonic
    wanted -= ns_of(now);
  }
  if (cfg.skip_delays) {
    slept(wanted);
    if (rem != nullptr) *rem = timespec{0, 0};
    *result = 0;
    return true;
  }
  // A deadline on the virtual clock is slept on the host as the span it leaves.
  timespec left{};
  const timespec span{time_t((wanted > 0 ? wanted : 0) / 1000000000), long((wanted > 0 ? wanted : 0) % 1000000000)};
  const bool relative_on_host = absolute && virtual_clock(clock);
  const int r = relative_on_host ? real_clock_nanosleep(clock, 0, &span, &left)
                                 : real_clock_nanosleep(clock, flags, req, &left);
  slept(r == 0 || absolute ? wanted : wanted - ns_of(left));
  if (rem != nullptr) *rem = absolute ? timespec{0, 0} : left;
  *result = r;
  return true;
}

}  // namespace bcm2835_emu::detail

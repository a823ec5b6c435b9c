// The program's sleeps are the model's time: each moves the virtual clock on, and with
// BCM2835_EMU_FAST=1 returns at once.
#include <time.h>

#include <cstdint>

#include "fronts/kernel/kernel.h"
#include "fronts/next.h"
#include "machine/config.h"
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

}  // namespace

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
  if (flags & TIMER_ABSTIME) {
    timespec now{};
    clock_gettime(clock, &now);
    wanted -= ns_of(now);
  }
  if (cfg.skip_delays) {
    slept(wanted);
    if (rem != nullptr) *rem = timespec{0, 0};
    *result = 0;
    return true;
  }
  timespec left{};
  const int r = real_clock_nanosleep(clock, flags, req, &left);
  slept(r == 0 || (flags & TIMER_ABSTIME) ? wanted : wanted - ns_of(left));
  if (rem != nullptr) *rem = left;
  *result = r;
  return true;
}

}  // namespace bcm2835_emu::detail

// Preloaded into the program under test: the moment the program installs its own SIGINT
// handler, a one-shot timer is armed that delivers SIGINT a chosen time later. Timing from the
// installation, not from the start, means SIGINT never arrives while the default action would
// still kill the process, and the instant falls at the same point of the program's work
// whatever the start-up cost.
//
//   LCD_SIGINT_AFTER_NS=n     delay after the handler is installed; unset: no timer
//   LCD_SIGINT_REPORT=path    at process exit, write the nanoseconds spent since the handler
//                             was installed (used to spread the instants over a run)
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool armed = false;
timespec installed_at{};

// The host's time as the timer counts it: CLOCK_BOOTTIME runs with CLOCK_MONOTONIC (short of a
// suspend), and unlike it is not the program's virtual time under a preloaded emulator.
void host_now(timespec *t) { clock_gettime(CLOCK_BOOTTIME, t); }

int64_t ns_since(const timespec &then) {
  timespec now{};
  host_now(&now);
  return (now.tv_sec - then.tv_sec) * 1'000'000'000LL + (now.tv_nsec - then.tv_nsec);
}

template <typename Fn>
Fn next_symbol(const char *name) {
  void *sym = dlsym(RTLD_NEXT, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof sym);
  std::memcpy(&fn, &sym, sizeof fn);
  return fn;
}

void arm_once() {
  if (armed) return;
  armed = true;
  host_now(&installed_at);
  const char *after = std::getenv("LCD_SIGINT_AFTER_NS");
  if (after == nullptr || *after == '\0') return;
  long long ns = std::atoll(after);
  if (ns < 1) ns = 1;  // a zero expiry would disarm the timer
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGINT;
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    std::perror("sigint_timer: timer_create");
    std::_Exit(125);
  }
  itimerspec when{};
  when.it_value.tv_sec = ns / 1'000'000'000LL;
  when.it_value.tv_nsec = ns % 1'000'000'000LL;
  timer_settime(timer, 0, &when, nullptr);
}

bool is_handler(void (*h)(int)) { return h != SIG_DFL && h != SIG_IGN; }

__attribute__((destructor)) void report() {
  const char *path = std::getenv("LCD_SIGINT_REPORT");
  if (path == nullptr || !armed) return;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(ns_since(installed_at)));
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) != n) std::perror("sigint_timer: report");
  close(fd);
}

}  // namespace

extern "C" {

using SignalFn = __sighandler_t (*)(int, __sighandler_t);
using SigactionFn = int (*)(int, const struct sigaction *, struct sigaction *);

__sighandler_t signal(int sig, __sighandler_t handler) noexcept {
  static const SignalFn real_signal = next_symbol<SignalFn>("signal");
  auto previous = real_signal(sig, handler);
  if (sig == SIGINT && previous != SIG_ERR && is_handler(handler)) arm_once();
  return previous;
}

int sigaction(int sig, const struct sigaction *act, struct sigaction *old) noexcept {
  static const SigactionFn real_sigaction = next_symbol<SigactionFn>("sigaction");
  const int r = real_sigaction(sig, act, old);
  if (r == 0 && sig == SIGINT && act != nullptr &&
      ((act->sa_flags & SA_SIGINFO) != 0 || is_handler(act->sa_handler)))
    arm_once();
  return r;
}

}  // extern "C"

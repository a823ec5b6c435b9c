#include "syscall_standin.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>

// The system's own entry points, reached past the wrapping.
extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_open64(const char *path, int flags, ...);
int __real___open_2(const char *path, int flags);
int __real___open64_2(const char *path, int flags);
int __real_ioctl(int fd, unsigned long request, ...);
ssize_t __real_read(int fd, void *buf, size_t count);
ssize_t __real___read_chk(int fd, void *buf, size_t count, size_t size);
ssize_t __real_write(int fd, const void *buf, size_t count);
int __real_close(int fd);
#if STANDIN_WRAP_IOCTL_TIME64
int __real___ioctl_time64(int fd, unsigned long request, ...);
#endif
}

namespace standin {
namespace {

// Far above anything the test process opens itself.
constexpr int kFirstFd = 700;

struct DeviceState {
  Device behaviour;
  uint8_t mode = 0;
  uint8_t bits = 8;
  uint32_t speed = 0;
  unsigned long slave = 0;
  size_t next_reply = 0;

  uint8_t reply_byte() {
    if (behaviour.reply.empty()) return 0;
    return behaviour.reply[next_reply++ % behaviour.reply.size()];
  }
};

struct Failure {
  Call call;
  unsigned long request;
  int error;
  int times;
};

struct State {
  bool recording = false;
  std::map<std::string, DeviceState> devices;
  std::map<int, DeviceState *> open_files;
  int next_fd = kFirstFd;
  std::vector<Failure> failures;
  std::vector<Event> events;
};

// Never destroyed: calls may still arrive while the process ends.
State &state() {
  static State *const s = new State;
  return *s;
}

Event make_event(Call call) {
  Event event;
  event.call = call;
  return event;
}

void record(Event event) {
  if (state().recording) state().events.push_back(std::move(event));
}

// The error to fail this call with, or 0.
int planned_failure(Call call, unsigned long request = kAnyRequest) {
  for (Failure &f : state().failures) {
    if (f.call != call || f.times == 0) continue;
    if (f.request != kAnyRequest && f.request != request) continue;
    if (f.times > 0) --f.times;
    return f.error;
  }
  return 0;
}

bool served(int fd) { return fd >= kFirstFd; }

// Ends a served call: records it and sets errno the way the system would.
template <typename T>
T finish(Event &event, T result, int error = 0) {
  event.result = static_cast<long>(result);
  event.error = error;
  record(std::move(event));
  errno = error != 0 ? error : errno;
  return result;
}

template <typename T>
T passed_on(Event event, T result) {
  const int saved = errno;
  event.result = static_cast<long>(result);
  event.error = result < 0 ? saved : 0;
  record(std::move(event));
  errno = saved;
  return result;
}

template <typename T>
T passed_on(Call call, int fd, T result) {
  Event event = make_event(call);
  event.fd = fd;
  return passed_on(std::move(event), result);
}

template <typename Real>
int on_open(const char *path, int flags, Real real) {
  Event event = make_event(Call::Open);
  event.path = path;
  event.flags = flags;
  const auto device = state().devices.find(path);
  if (device == state().devices.end()) {
    const int fd = real();
    event.fd = fd;
    return passed_on(std::move(event), fd);
  }
  if (const int error = planned_failure(Call::Open)) return finish(event, -1, error);
  event.fd = state().next_fd++;
  state().open_files[event.fd] = &device->second;
  return finish(event, event.fd);
}

std::vector<uint8_t> bytes_at(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return {b, b + n};
}

bool is_spi_message(unsigned long request) {
  return _IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 &&
         _IOC_DIR(request) == _IOC_WRITE && _IOC_SIZE(request) % sizeof(spi_ioc_transfer) == 0;
}

// What the driver models do with a request; the result of the ioctl.
long drive(DeviceState &d, unsigned long request, unsigned long value, void *arg, int &error) {
  if (request == SPI_IOC_WR_MODE) {
    const uint8_t asked = *static_cast<uint8_t *>(arg);
    if ((asked & d.behaviour.refused_mode_bits) != 0) {
      error = EINVAL;
      return -1;
    }
    d.mode = asked;
  } else if (request == SPI_IOC_RD_MODE) {
    *static_cast<uint8_t *>(arg) = d.mode;
  } else if (request == SPI_IOC_WR_BITS_PER_WORD) {
    const uint8_t asked = *static_cast<uint8_t *>(arg);
    d.bits = d.behaviour.bits >= 0 ? static_cast<uint8_t>(d.behaviour.bits) : asked;
  } else if (request == SPI_IOC_RD_BITS_PER_WORD) {
    *static_cast<uint8_t *>(arg) = d.bits;
  } else if (request == SPI_IOC_WR_MAX_SPEED_HZ) {
    uint32_t asked = 0;
    std::memcpy(&asked, arg, sizeof asked);
    const uint32_t limit = d.behaviour.max_speed;
    d.speed = limit != 0 && asked > limit ? limit : asked;
  } else if (request == SPI_IOC_RD_MAX_SPEED_HZ) {
    std::memcpy(arg, &d.speed, sizeof d.speed);
  } else if (request == I2C_SLAVE) {
    d.slave = value;
  } else if (is_spi_message(request)) {
    long total = 0;
    const size_t count = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
    for (size_t i = 0; i < count; ++i) {
      spi_ioc_transfer t;
      std::memcpy(&t, static_cast<const char *>(arg) + i * sizeof t, sizeof t);
      auto *rx = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(t.rx_buf));
      for (uint32_t k = 0; rx != nullptr && k < t.len; ++k) rx[k] = d.reply_byte();
      total += t.len;
    }
    return total;
  } else {
    error = ENOTTY;
    return -1;
  }
  return 0;
}

template <typename Real>
int on_ioctl(int fd, unsigned long request, va_list args, Real real) {
  Event event = make_event(Call::Ioctl);
  event.fd = fd;
  event.request = request;
  // Requests that carry a record say its size; the others take a plain number.
  const size_t size = _IOC_SIZE(request);
  void *arg = nullptr;
  if (size == 0) {
    event.value = va_arg(args, unsigned long);
  } else {
    arg = va_arg(args, void *);
  }
  if (!served(fd)) {
    const int result = real(size == 0 ? event.value : reinterpret_cast<uintptr_t>(arg));
    return passed_on(std::move(event), result);
  }

  if (arg != nullptr) event.arg = bytes_at(arg, size);
  if (is_spi_message(request) && arg != nullptr) {
    for (size_t i = 0; i < size / sizeof(spi_ioc_transfer); ++i) {
      spi_ioc_transfer t;
      std::memcpy(&t, event.arg.data() + i * sizeof t, sizeof t);
      event.transfers.push_back(t);
      const auto *tx = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(t.tx_buf));
      if (tx != nullptr) event.data.insert(event.data.end(), tx, tx + t.len);
    }
  }
  const auto file = state().open_files.find(fd);
  if (file == state().open_files.end()) return finish(event, -1, EBADF);
  if (const int error = planned_failure(Call::Ioctl, request)) return finish(event, -1, error);
  int error = 0;
  const long result = drive(*file->second, request, event.value, arg, error);
  return finish(event, static_cast<int>(result), error);
}

ssize_t serve_read(int fd, void *buf, size_t count) {
  Event event = make_event(Call::Read);
  event.fd = fd;
  const auto file = state().open_files.find(fd);
  if (file == state().open_files.end()) return finish(event, ssize_t{-1}, EBADF);
  if (const int error = planned_failure(Call::Read)) return finish(event, ssize_t{-1}, error);
  DeviceState &d = *file->second;
  const size_t delivered = d.behaviour.reply.empty() ? 0 : count;
  auto *out = static_cast<uint8_t *>(buf);
  for (size_t i = 0; i < delivered; ++i) out[i] = d.reply_byte();
  event.data = bytes_at(buf, delivered);
  return finish(event, static_cast<ssize_t>(delivered));
}

ssize_t serve_write(int fd, const void *buf, size_t count) {
  Event event = make_event(Call::Write);
  event.fd = fd;
  event.data = bytes_at(buf, count);
  if (state().open_files.count(fd) == 0) return finish(event, ssize_t{-1}, EBADF);
  if (const int error = planned_failure(Call::Write)) return finish(event, ssize_t{-1}, error);
  return finish(event, static_cast<ssize_t>(count));
}

// Like Linux, the descriptor is gone even when closing reports an error.
int serve_close(int fd) {
  Event event = make_event(Call::Close);
  event.fd = fd;
  if (state().open_files.erase(fd) == 0) return finish(event, -1, EBADF);
  if (const int error = planned_failure(Call::Close)) return finish(event, -1, error);
  return finish(event, 0);
}

}  // namespace

void reset() {
  State &s = state();
  s.open_files.clear();
  s.devices.clear();
  s.failures.clear();
  s.events.clear();
  s.recording = true;
}

void clear_events() { state().events.clear(); }

Device &add_device(const std::string &path) {
  DeviceState &d = state().devices[path];
  d = DeviceState{};
  return d.behaviour;
}

void fail(Call call, int err, unsigned long request, int times) {
  state().failures.push_back({call, request, err, times});
}

const std::vector<Event> &events() { return state().events; }

std::vector<Event> events_of(Call call) {
  std::vector<Event> found;
  for (const Event &e : state().events)
    if (e.call == call) found.push_back(e);
  return found;
}

std::vector<uint32_t> values_sent(unsigned long request) {
  std::vector<uint32_t> values;
  for (const Event &e : state().events) {
    if (e.call != Call::Ioctl || e.request != request) continue;
    uint32_t v = 0;
    if (e.arg.size() == 1) v = e.arg[0];
    if (e.arg.size() == 2) {
      uint16_t h = 0;
      std::memcpy(&h, e.arg.data(), 2);
      v = h;
    }
    if (e.arg.size() == 4) std::memcpy(&v, e.arg.data(), 4);
    values.push_back(v);
  }
  return values;
}

int open_descriptors() { return static_cast<int>(state().open_files.size()); }

std::string perror_text(const std::string &message, int error) {
  return message + ": " + std::strerror(error) + "\n";
}

}  // namespace standin

using standin::Call;

namespace {

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

// open and ioctl have one entry point per flavour of glibc's headers, each wrapped alike. open
// passes a mode only when the flags ask for a file to be created.
#define STANDIN_WRAP_OPEN(name)                                                       \
  int __wrap_##name(const char *path, int flags, ...) {                               \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    const mode_t mode = mode_of(flags, args);                                         \
    va_end(args);                                                                     \
    return standin::on_open(path, flags, [&] { return __real_##name(path, flags, mode); }); \
  }                                                                                   \
  int __wrap___##name##_2(const char *path, int flags) {                              \
    return standin::on_open(path, flags, [&] { return __real___##name##_2(path, flags); }); \
  }

#define STANDIN_WRAP_IOCTL(name)                                                            \
  int __wrap_##name(int fd, unsigned long request, ...) {                                   \
    va_list args;                                                                           \
    va_start(args, request);                                                                \
    const int result = standin::on_ioctl(                                                   \
        fd, request, args, [&](unsigned long arg) { return __real_##name(fd, request, arg); }); \
    va_end(args);                                                                           \
    return result;                                                                          \
  }

extern "C" {

STANDIN_WRAP_OPEN(open)
STANDIN_WRAP_OPEN(open64)
STANDIN_WRAP_IOCTL(ioctl)
#if STANDIN_WRAP_IOCTL_TIME64
STANDIN_WRAP_IOCTL(__ioctl_time64)
#endif

ssize_t __wrap_read(int fd, void *buf, size_t count) {
  if (standin::served(fd)) return standin::serve_read(fd, buf, count);
  return standin::passed_on(Call::Read, fd, __real_read(fd, buf, count));
}

ssize_t __wrap___read_chk(int fd, void *buf, size_t count, size_t size) {
  if (standin::served(fd)) return standin::serve_read(fd, buf, count);
  return standin::passed_on(Call::Read, fd, __real___read_chk(fd, buf, count, size));
}

ssize_t __wrap_write(int fd, const void *buf, size_t count) {
  if (standin::served(fd)) return standin::serve_write(fd, buf, count);
  return standin::passed_on(Call::Write, fd, __real_write(fd, buf, count));
}

int __wrap_close(int fd) {
  if (standin::served(fd)) return standin::serve_close(fd);
  return standin::passed_on(Call::Close, fd, __real_close(fd));
}

}  // extern "C"

// The kernel front's descriptors. Opening /dev/spidev0.N or /dev/gpiochipN hands out a real
// kernel descriptor (an eventfd, which polls and reads as an idle device does), and the
// requests made on it (ioctl, read, write, close) go to spidev.cpp and gpiochip.cpp.
// Descriptors and open files are apart, as in the kernel: a copy of a descriptor (dup, dup2,
// dup3, fcntl's F_DUPFD) is a real copy of the eventfd and shares the device's open file, which
// the device lets go of when its last descriptor is closed (fput: the release comes with the
// file's last reference, not with each close).
//
// Everything here may run in a signal handler (a program closes its devices from one): static
// storage only, no locks. One thread at a time.
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fronts/kernel/kernel.h"
#include "fronts/next.h"
#include "machine/config.h"
#include "machine/events.h"
#include "machine/machine.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

// This module's part of the machine.
constexpr auto &g_fd_file = machine.kernel.fd_file;
constexpr auto &g_files = machine.kernel.files;
constexpr unsigned &g_panel_users = machine.kernel.panel_users;

using Open = OpenDevice;

Open *tracked(int fd) {
  return fd >= 0 && fd < kMaxFd && g_fd_file[fd] != 0 ? &g_files[g_fd_file[fd] - 1] : nullptr;
}

// `fd` refers to `file` (nullptr: to none of the devices') from now on. The open file it
// referred to until now loses a reference, and the last one to go releases the device; only
// after the new one is in place, as do_dup2 (fs/file.c) installs the new file before it closes
// the old one: a dup2 from one panel descriptor onto another never leaves the panel without a
// user in between.
void point(int fd, Open *file) {
  const uint16_t before = g_fd_file[fd];
  if (file != nullptr) ++file->refs;
  g_fd_file[fd] = file != nullptr ? uint16_t(file - g_files + 1) : 0;
  if (before == 0) return;
  Open &old = g_files[before - 1];
  if (--old.refs > 0) return;
  // The slot is free before the release runs: a release that stops the machine closes files
  // of its own, which come back here.
  const Open was = old;
  old.kind = Handle::None;
  if (was.kind == Handle::Spidev) spidev_release(was.index);
  else if (was.kind != Handle::Chip && was.kind != Handle::PwmAttr) gpio_request_release(was.index);
}

int too_high(int fd) {
  Line<96> t;
  t.s("descriptor ").u(fd).s(" for an emulated device: the emulator keeps those below ").u(kMaxFd);
  return refuse(EMFILE, t);
}

int device_ioctl(Open &o, unsigned long request, void *arg) {
  switch (o.kind) {
    case Handle::Spidev: return spidev_ioctl(o.index, request, arg);
    case Handle::Chip: return gpio_chip_ioctl(o.index, &o.watched, request, arg);
    case Handle::PwmAttr: return -ENOTTY;
    default: return gpio_request_ioctl(o.index, request, arg);
  }
}

// A stream on a device descriptor: what the C library writes and reads through it comes here,
// where the descriptor's own write() and read() go, not past the front into the eventfd under
// it. The C library buffers a device's stream by the st_blksize its fstat gives (4096), so
// each flush is one write() of at most that much, as on a Pi: the stream gets such a buffer.
struct Stream {
  int fd;
  char buffer[4096];
};

ssize_t stream_read(void *cookie, char *buf, size_t n) {
  ssize_t r = 0;
  return kernel_read(static_cast<Stream *>(cookie)->fd, buf, n, &r) ? r : -1;
}

ssize_t stream_write(void *cookie, const char *buf, size_t n) {
  ssize_t r = 0;
  return kernel_write(static_cast<Stream *>(cookie)->fd, buf, n, &r) ? r : -1;
}

// Called by fclose once the buffer is flushed; the C library does not touch it afterwards.
int stream_close(void *cookie) {
  Stream *s = static_cast<Stream *>(cookie);
  const int fd = s->fd;
  std::free(s);
  kernel_forget(fd);
  return real_close(fd);
}

}  // namespace

int real_close(int fd) {
  EMU_NEXT(close, int (*)(int));
  return real_close(fd);
}

bool kernel_front_carried() { return true; }

void kernel_power_on() {
  spidev_power_on();
  gpio_power_on();
  pwm_power_on();
}

void kernel_power_off() {
  for (int fd = 0; fd < kMaxFd; ++fd)
    if (g_fd_file[fd] != 0) {
      real_close(fd);
      g_fd_file[fd] = 0;
    }
  for (Open &o : g_files) o = Open{};
  g_panel_users = 0;
}

int kernel_adopt(Handle kind, unsigned index, bool cloexec, bool nonblock) {
  const int fd = eventfd(0, (cloexec ? EFD_CLOEXEC : 0) | (nonblock ? EFD_NONBLOCK : 0));
  if (fd < 0) return -errno;
  if (fd >= kMaxFd) {
    real_close(fd);
    return too_high(fd);
  }
  // A number the kernel hands out afresh was closed, past the front if it still refers to a
  // device (closefrom, or a close inside the C library): that reference goes first, which also
  // leaves a slot free.
  point(fd, nullptr);
  Open *file = g_files;
  while (file->refs != 0) ++file;
  *file = Open{kind, index, 0, 0};
  point(fd, file);
  mark_activity();
  return fd;
}

bool kernel_copy_refused(int fd, int to) {
  if (tracked(fd) == nullptr || to < kMaxFd) return false;
  errno = -too_high(to);
  return true;
}

int kernel_copied(int fd, int copy) {
  if (copy < 0 || copy == fd) return copy;
  Open *file = tracked(fd);
  if (copy >= kMaxFd) {
    if (file == nullptr) return copy;
    real_close(copy);
    errno = -too_high(copy);
    return -1;
  }
  // For dup and F_DUPFD the number is fresh, and what it still refers to was closed past the
  // front; for dup2 and dup3 it is the descriptor replaced.
  point(copy, file);
  return copy;
}

bool kernel_device_of(int fd, dev_t *rdev) {
  const Open *o = tracked(fd);
  if (o == nullptr || (o->kind != Handle::Spidev && o->kind != Handle::Chip)) return false;
  *rdev = o->kind == Handle::Spidev ? makedev(kSpidevMajor, o->index)
                                    : makedev(kGpioMajor, gpio_chip_number(o->index));
  return true;
}

void panel_user_joined() { ++g_panel_users; }

void panel_user_left() {
  if (g_panel_users > 0 && --g_panel_users == 0) {
    soc_stop_peripherals();
    stop();
  }
}

const char *errno_name(int err) {
  switch (err) {
    case EINVAL: return "EINVAL";
    case EBUSY: return "EBUSY";
    case EPERM: return "EPERM";
    case EMSGSIZE: return "EMSGSIZE";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case ENOTTY: return "ENOTTY";
    case EACCES: return "EACCES";
    case ENOENT: return "ENOENT";
    case ENOMEM: return "ENOMEM";
    case EMFILE: return "EMFILE";
    case ENODEV: return "ENODEV";
    case ERANGE: return "ERANGE";
    default: return "an error";
  }
}

int refuse(int err, const Text &what) {
  Line<320> t;
  t.s(what.data(), what.size()).s(" (").s(errno_name(err)).c(')');
  protocol_error(t);
  return -err;
}

bool kernel_ioctl(int fd, unsigned long request, void *arg, int *result) {
  Open *o = tracked(fd);
  if (o == nullptr) return false;
  const int r = device_ioctl(*o, request, arg);
  if (r < 0) errno = -r;
  *result = r >= 0 ? r : -1;
  return true;
}

// What a read of a device descriptor does before the kernel's own: spidev receives; the GPIO
// descriptors return events, of which there are none, so a read waits (or finds none at once).
bool kernel_read(int fd, void *buf, size_t n, ssize_t *result) {
  Open *o = tracked(fd);
  if (o == nullptr) return false;
  if (o->kind == Handle::Spidev) {
    *result = spidev_read(o->index, buf, n);
  } else if (o->kind == Handle::PwmAttr) {
    // A PWM attribute's open file keeps its offset where a chip's keeps its watched lines.
    *result = pwm_attr_read(o->index, &o->watched, buf, n);
  } else if (gpio_event_size(o->kind) == 0 || n < gpio_event_size(o->kind)) {
    *result = -EINVAL;
  } else {
    return false;
  }
  if (*result < 0) {
    errno = int(-*result);
    *result = -1;
  }
  return true;
}

// The GPIO descriptors take no write(); spidev sends; a PWM attribute stores.
bool kernel_write(int fd, const void *buf, size_t n, ssize_t *result) {
  Open *o = tracked(fd);
  if (o == nullptr) return false;
  const ssize_t r = o->kind == Handle::Spidev   ? spidev_write(o->index, buf, n)
                    : o->kind == Handle::PwmAttr ? pwm_attr_write(o->index, buf, n)
                                                 : -EINVAL;
  if (r < 0) errno = int(-r);
  *result = r >= 0 ? r : -1;
  return true;
}

FILE *kernel_stream(int fd, const char *mode) {
  if (tracked(fd) == nullptr) return nullptr;
  auto *stream = static_cast<Stream *>(std::malloc(sizeof(Stream)));
  if (stream == nullptr) return nullptr;
  stream->fd = fd;
  // No seek: spidev's files are streams (stream_open), the GPIO ones seek nowhere either.
  const cookie_io_functions_t io{stream_read, stream_write, nullptr, stream_close};
  FILE *f = fopencookie(stream, mode, io);
  if (f == nullptr) {
    std::free(stream);
    return nullptr;
  }
  setvbuf(f, stream->buffer, _IOFBF, sizeof stream->buffer);
  return f;
}

void kernel_forget(int fd) {
  if (tracked(fd) != nullptr) point(fd, nullptr);
}

}  // namespace bcm2835_emu::detail

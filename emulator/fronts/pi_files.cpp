// The emulated Pi's files. A program reads the real paths (/etc/issue, the device tree's model);
// the C library's open family (fronts/libc.cpp) asks here first, and the emulator serves those
// exact paths from the board; every other path goes to the host untouched.
#include "fronts/pi_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fronts/next.h"

#include "machine/config.h"
#include "machine/events.h"
#include "fronts/kernel/kernel.h"

namespace bcm2835_emu::detail {

namespace {

// The Raspbian that the demonstration was made for.
constexpr char kIssue[] = "Raspbian GNU/Linux 10 \\n \\l\n\n";

int open_real(const char *path, int flags, mode_t mode);

int open_issue(int flags) {
  const char *named = std::getenv("BCM2835_EMU_ISSUE");
  if (named != nullptr && named[0] != '\0') {
    const int fd = open_real(named, flags, 0);
    return fd >= 0 ? fd : -errno;
  }
  return serve(kIssue, sizeof kIssue - 1, flags);
}

int open_model(int flags) {
  if (!cfg.has_model) return -ENOENT;
  char text[kModelMax + 1];
  std::memcpy(text, cfg.model, cfg.model_len);
  text[cfg.model_len] = '\0';   // the device tree's strings keep their NUL
  return serve(text, cfg.model_len + 1, flags);
}

struct EmulatedPath {
  const char *path;
  int (*open)(int flags);   // a descriptor, or -errno
};

constexpr EmulatedPath kPaths[] = {
    {"/etc/issue", open_issue},
    {"/sys/firmware/devicetree/base/model", open_model},
    {"/proc/device-tree/model", open_model},
};

const EmulatedPath *emulated(const char *path) {
  for (const EmulatedPath &p : kPaths)
    if (std::strcmp(path, p.path) == 0) return &p;
  return nullptr;
}

bool read_only(int flags) {
  return (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0;
}

}  // namespace

// A read-only descriptor on these bytes, flags as the caller gave them (O_CLOEXEC is honoured).
int serve(const char *data, size_t len, int flags) {
  const int fd = memfd_create("bcm2835-emu", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -errno;
  if (!write_all(fd, data, len) || lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    close(fd);
    return -err;
  }
  // Sealed, so that a write through it fails as it would on the real file.
  fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  if ((flags & O_CLOEXEC) == 0) fcntl(fd, F_SETFD, 0);
  return fd;
}

// Opens a path the emulated Pi answers for, setting errno as open does; false: the path is
// the host's. Its files are read-only, as for an unprivileged program on a Pi; the kernel
// front's devices open as their permissions allow.
bool take_open(const char *path, int flags, int *fd) {
  if (path == nullptr) return false;
  const EmulatedPath *p = emulated(path);
  int result = 0;
  if (p != nullptr) {
    ensure_configured();
    mark_activity();
    result = read_only(flags) ? p->open(flags) : -EACCES;
  } else if (kernel_path_open(path, flags, &result)) {
  } else {
    return false;
  }
  *fd = result >= 0 ? result : -1;
  if (result < 0) errno = -result;
  return true;
}

namespace {

// fopen's mode as open flags; -1 for a mode that writes.
int fopen_flags(const char *mode) {
  if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) return -1;
  return O_RDONLY | (std::strchr(mode, 'e') != nullptr ? O_CLOEXEC : 0);
}

FILE *fdopen_stream(int fd, const char *mode) {
  FILE *f = fdopen(fd, mode);
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

int open_real(const char *path, int flags, mode_t mode) {
  EMU_NEXT(open, int (*)(const char *, int, ...));
  return real_open(path, flags, mode);
}

}  // namespace

bool take_fopen(const char *path, const char *mode, FILE **file) {
  const int flags = fopen_flags(mode);
  int fd = -1;
  if (!take_open(path, flags < 0 ? O_WRONLY : flags, &fd)) return false;
  *file = fd < 0 ? nullptr : fdopen_stream(fd, mode);
  return true;
}

}  // namespace bcm2835_emu::detail

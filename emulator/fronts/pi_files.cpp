// The emulated Pi's files. A program reads the real paths (/etc/issue, the device tree's model);
// the emulator defines the C library's open family itself, serves those exact paths from the
// board, and hands every other path to the next definition (the C library's, or a sanitizer's
// in between) untouched. Defined in the program, these functions also take the calls that the
// program's shared libraries make (an std::ifstream's fopen, say); calls inside the C library
// itself never reach them, which no program needs.
//
// The functions are defined under their symbol names through asm labels: the C library's
// headers may map open onto open64 or wrap it for fortified builds, and the definitions here
// must be exactly the symbols a program links against.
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

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);
using Open2Fn = int (*)(const char *, int);
using OpenAt2Fn = int (*)(int, const char *, int);
using FopenFn = FILE *(*)(const char *, const char *);

// The definition this one stands in front of, looked up once.
template <const char *Name, typename Fn>
Fn next() {
  static const Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, Name));
  return fn;
}

constexpr char kOpen[] = "open", kOpen64[] = "open64", kOpen2[] = "__open_2",
               kOpen64_2[] = "__open64_2", kOpenAt[] = "openat", kOpenAt64[] = "openat64",
               kOpenAt2[] = "__openat_2", kOpenAt64_2[] = "__openat64_2", kFopen[] = "fopen",
               kFopen64[] = "fopen64";

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int open_real(const char *path, int flags, mode_t mode) {
  return next<kOpen, OpenFn>()(path, flags, mode);
}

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

// fopen of a path the emulated Pi answers for; false: the path is the host's.
bool take_fopen(const char *path, const char *mode, FILE **file) {
  const int flags = fopen_flags(mode);
  int fd = -1;
  if (!take_open(path, flags < 0 ? O_WRONLY : flags, &fd)) return false;
  *file = fd < 0 ? nullptr : fdopen_stream(fd, mode);
  return true;
}


mode_t mode_arg(int flags, va_list ap) {
  return needs_mode(flags) ? mode_t(va_arg(ap, unsigned)) : 0;
}

}  // namespace

void files_configured() {}

}  // namespace bcm2835_emu::detail

using namespace bcm2835_emu::detail;

extern "C" {

int emu_open(const char *path, int flags, ...) __asm__("open");
int emu_open64(const char *path, int flags, ...) __asm__("open64");
int emu_open_2(const char *path, int flags) __asm__("__open_2");
int emu_open64_2(const char *path, int flags) __asm__("__open64_2");
int emu_openat(int dirfd, const char *path, int flags, ...) __asm__("openat");
int emu_openat64(int dirfd, const char *path, int flags, ...) __asm__("openat64");
int emu_openat_2(int dirfd, const char *path, int flags) __asm__("__openat_2");
int emu_openat64_2(int dirfd, const char *path, int flags) __asm__("__openat64_2");
FILE *emu_fopen(const char *path, const char *mode) __asm__("fopen");
FILE *emu_fopen64(const char *path, const char *mode) __asm__("fopen64");

int emu_open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpen, OpenFn>()(path, flags, mode);
}

int emu_open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpen64, OpenFn>()(path, flags, mode);
}

int emu_openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpenAt, OpenAtFn>()(dirfd, path, flags, mode);
}

int emu_openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpenAt64, OpenAtFn>()(dirfd, path, flags, mode);
}

int emu_open_2(const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpen2, Open2Fn>()(path, flags);
}

int emu_open64_2(const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpen64_2, Open2Fn>()(path, flags);
}

int emu_openat_2(int dirfd, const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpenAt2, OpenAt2Fn>()(dirfd, path, flags);
}

int emu_openat64_2(int dirfd, const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  return next<kOpenAt64_2, OpenAt2Fn>()(dirfd, path, flags);
}

FILE *emu_fopen(const char *path, const char *mode) {
  if (FILE *f; take_fopen(path, mode, &f)) return f;
  return next<kFopen, FopenFn>()(path, mode);
}

FILE *emu_fopen64(const char *path, const char *mode) {
  if (FILE *f; take_fopen(path, mode, &f)) return f;
  return next<kFopen64, FopenFn>()(path, mode);
}

}  // extern "C"

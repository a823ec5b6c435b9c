// Every C library symbol the emulator takes over, and nothing else: each asks the module that
// answers for the emulated Pi and otherwise hands the call, untouched, to the next definition
// (the C library's, or a sanitizer's in between). This is the whole of what a program carrying
// the emulator has intercepted:
//   the Pi's own files (fronts/pi_files.cpp)     open, open64, openat, openat64, their
//                                                fortified forms, fopen, fopen64
//   streams (fronts/kernel/descriptors.cpp)      fdopen, fclose
//   the stop and exit path (machine/stop.cpp)    _exit, _Exit
//   the kernel's devices (fronts/kernel/)        ioctl, close, read, write, dup, dup2, dup3,
//                                                fcntl (its copies: F_DUPFD, F_DUPFD_CLOEXEC),
//                                                fstat, stat, lstat,
//                                                fstatat and their 64-bit forms, access,
//                                                faccessat, opendir, readdir, readdir64,
//                                                closedir, rewinddir, scandir, scandir64,
//                                                nanosleep, clock_nanosleep, usleep, sleep,
//                                                clock_gettime
// The bcm2835 library carries no kernel front: there the kernel's modules answer none of their
// calls (fronts/kernel/absent.cpp), which go straight on.
//
// Defined in the program (or preloaded), these functions also take the calls that the
// program's shared libraries make (an std::ifstream's fopen, libgpiod's ioctl); calls inside
// the C library itself never reach them, which no program needs. They are defined under their
// symbol names through asm labels: the C library's headers may map open onto open64 or wrap it
// for fortified builds, and the definitions here must be exactly the symbols a program links
// against.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "fronts/kernel/kernel.h"
#include "fronts/libc.h"
#include "fronts/next.h"
#include "fronts/pi_files.h"
#include "machine/events.h"
#include "outputs/png.h"

using namespace bcm2835_emu::detail;

namespace {

bool needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t mode_arg(int flags, va_list ap) {
  return needs_mode(flags) ? mode_t(va_arg(ap, unsigned)) : 0;
}

bool absolute(const char *path) { return path != nullptr && path[0] == '/'; }

using Ioctl = int (*)(int, unsigned long, ...);

int ioctl_call(int fd, unsigned long request, void *arg, Ioctl real) {
  if (int r; kernel_ioctl(fd, request, arg, &r)) return r;
  return real(fd, request, arg);
}

using Fcntl = int (*)(int, int, ...);

// fcntl's argument is an int or a pointer by the command; read as a pointer, as the C library
// reads it, it is passed on whole. The copies' is the lowest number to take.
int fcntl_call(int fd, int cmd, void *arg, Fcntl real) {
  if (cmd != F_DUPFD && cmd != F_DUPFD_CLOEXEC) return real(fd, cmd, arg);
  return kernel_copied(fd, real(fd, cmd, int(reinterpret_cast<intptr_t>(arg))));
}

int dup_onto(int fd, int to, int flags) {
  if (kernel_copy_refused(fd, to)) return -1;
  EMU_NEXT(dup3, int (*)(int, int, int));
  EMU_NEXT(dup2, int (*)(int, int));
  return kernel_copied(fd, flags < 0 ? real_dup2(fd, to) : real_dup3(fd, to, flags));
}

}  // namespace

namespace bcm2835_emu::detail {

void libc_linked() {}

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec *);
ClockGettime g_next_clock_gettime = nullptr;   // looked up when the library is loaded

__attribute__((constructor)) void find_next_clock_gettime() {
  g_next_clock_gettime = next_definition<ClockGettime>("clock_gettime");
}

}  // namespace

int host_clock_gettime(clockid_t clock, struct timespec *ts) {
  // Before the library's constructors have run (a sanitizer starting up), the system call.
  if (g_next_clock_gettime == nullptr) return int(syscall(SYS_clock_gettime, clock, ts));
  return g_next_clock_gettime(clock, ts);
}

}  // namespace bcm2835_emu::detail

extern "C" {

// --- The Pi's own files ---------------------------------------------------------------------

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
  EMU_NEXT(open, int (*)(const char *, int, ...));
  return real_open(path, flags, mode);
}

int emu_open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(open64, int (*)(const char *, int, ...));
  return real_open64(path, flags, mode);
}

int emu_openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(openat, int (*)(int, const char *, int, ...));
  return real_openat(dirfd, path, flags, mode);
}

int emu_openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(openat64, int (*)(int, const char *, int, ...));
  return real_openat64(dirfd, path, flags, mode);
}

int emu_open_2(const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(__open_2, int (*)(const char *, int));
  return real___open_2(path, flags);
}

int emu_open64_2(const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(__open64_2, int (*)(const char *, int));
  return real___open64_2(path, flags);
}

int emu_openat_2(int dirfd, const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(__openat_2, int (*)(int, const char *, int));
  return real___openat_2(dirfd, path, flags);
}

int emu_openat64_2(int dirfd, const char *path, int flags) {
  if (int fd; take_open(path, flags, &fd)) return fd;
  EMU_NEXT(__openat64_2, int (*)(int, const char *, int));
  return real___openat64_2(dirfd, path, flags);
}

FILE *emu_fopen(const char *path, const char *mode) {
  if (FILE *f; take_fopen(path, mode, &f)) return f;
  EMU_NEXT(fopen, FILE *(*)(const char *, const char *));
  return real_fopen(path, mode);
}

FILE *emu_fopen64(const char *path, const char *mode) {
  if (FILE *f; take_fopen(path, mode, &f)) return f;
  EMU_NEXT(fopen64, FILE *(*)(const char *, const char *));
  return real_fopen64(path, mode);
}

// --- Streams: a device's streams go through the front, and a closed stream's descriptor is
// forgotten (the C library closes it inside, where close() is not seen) ----------------------

FILE *emu_fdopen(int fd, const char *mode) __asm__("fdopen");
int emu_fclose(FILE *f) __asm__("fclose");

FILE *emu_fdopen(int fd, const char *mode) {
  if (FILE *f = kernel_stream(fd, mode)) return f;
  EMU_NEXT(fdopen, FILE *(*)(int, const char *));
  return real_fdopen(fd, mode);
}

int emu_fclose(FILE *f) {
  if (f != nullptr) kernel_forget(fileno(f));
  EMU_NEXT(fclose, int (*)(FILE *));
  return real_fclose(f);
}

// --- The stop and exit path: async-signal-safe, as the C library's are -----------------------

void _exit(int status) {
  discard_partial_picture();
  end_process(status);
}

void _Exit(int status) { _exit(status); }

// --- The kernel's devices: descriptors -------------------------------------------------------

int emu_ioctl(int fd, unsigned long request, ...) __asm__("ioctl");
int emu_ioctl_time64(int fd, unsigned long request, ...) __asm__("__ioctl_time64");
int emu_close(int fd) __asm__("close");
ssize_t emu_read(int fd, void *buf, size_t n) __asm__("read");
ssize_t emu_read_chk(int fd, void *buf, size_t n, size_t buflen) __asm__("__read_chk");
ssize_t emu_write(int fd, const void *buf, size_t n) __asm__("write");

int emu_ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  EMU_NEXT(ioctl, Ioctl);
  return ioctl_call(fd, request, arg, real_ioctl);
}

// The 64-bit time entry of 32-bit systems; where the C library has none, its plain ioctl.
int emu_ioctl_time64(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  EMU_NEXT(ioctl, Ioctl);
  EMU_NEXT(__ioctl_time64, Ioctl);
  return ioctl_call(fd, request, arg, real___ioctl_time64 != nullptr ? real___ioctl_time64 : real_ioctl);
}

int emu_close(int fd) {
  kernel_forget(fd);
  EMU_NEXT(close, int (*)(int));
  return real_close(fd);
}

ssize_t emu_read(int fd, void *buf, size_t n) {
  if (ssize_t r; kernel_read(fd, buf, n, &r)) return r;
  EMU_NEXT(read, ssize_t (*)(int, void *, size_t));
  return real_read(fd, buf, n);
}

ssize_t emu_read_chk(int fd, void *buf, size_t n, size_t buflen) {
  if (n > buflen) std::abort();   // as the C library's buffer check
  return emu_read(fd, buf, n);
}

ssize_t emu_write(int fd, const void *buf, size_t n) {
  if (ssize_t r; kernel_write(fd, buf, n, &r)) return r;
  EMU_NEXT(write, ssize_t (*)(int, const void *, size_t));
  return real_write(fd, buf, n);
}

// --- The kernel's devices: copies of descriptors, which share the device's open file ----------
// Every name the C library exports for them: __dup2 and __fcntl are old aliases; fcntl64 is
// where <fcntl.h> sends fcntl with a 64-bit off_t, and __fcntl_time64 with a 64-bit time_t
// on 32-bit systems (where the C library has none, its fcntl64).

int emu_dup(int fd) __asm__("dup");
int emu_dup2(int fd, int to) __asm__("dup2");
int emu_dup2_alias(int fd, int to) __asm__("__dup2") __attribute__((alias("dup2")));
int emu_dup3(int fd, int to, int flags) __asm__("dup3");
int emu_fcntl(int fd, int cmd, ...) __asm__("fcntl");
int emu_fcntl_alias(int fd, int cmd, ...) __asm__("__fcntl") __attribute__((alias("fcntl")));
int emu_fcntl64(int fd, int cmd, ...) __asm__("fcntl64");
int emu_fcntl_time64(int fd, int cmd, ...) __asm__("__fcntl_time64");

int emu_dup(int fd) {
  EMU_NEXT(dup, int (*)(int));
  return kernel_copied(fd, real_dup(fd));
}

int emu_dup2(int fd, int to) { return dup_onto(fd, to, -1); }

int emu_dup3(int fd, int to, int flags) { return dup_onto(fd, to, flags); }

int emu_fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  EMU_NEXT(fcntl, Fcntl);
  return fcntl_call(fd, cmd, arg, real_fcntl);
}

int emu_fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  EMU_NEXT(fcntl64, Fcntl);
  return fcntl_call(fd, cmd, arg, real_fcntl64);
}

int emu_fcntl_time64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  EMU_NEXT(fcntl64, Fcntl);
  EMU_NEXT(__fcntl_time64, Fcntl);
  return fcntl_call(fd, cmd, arg, real___fcntl_time64 != nullptr ? real___fcntl_time64 : real_fcntl64);
}

// --- The kernel's devices: paths, stat and access --------------------------------------------

int emu_fstat(int fd, struct stat *st) __asm__("fstat");
int emu_fstat64(int fd, struct stat64 *st) __asm__("fstat64");
int emu_stat(const char *path, struct stat *st) __asm__("stat");
int emu_stat64(const char *path, struct stat64 *st) __asm__("stat64");
int emu_lstat(const char *path, struct stat *st) __asm__("lstat");
int emu_lstat64(const char *path, struct stat64 *st) __asm__("lstat64");
int emu_fstatat(int dirfd, const char *path, struct stat *st, int flags) __asm__("fstatat");
int emu_fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) __asm__("fstatat64");
int emu_access(const char *path, int mode) __asm__("access");
int emu_faccessat(int dirfd, const char *path, int mode, int flags) __asm__("faccessat");

int emu_fstat(int fd, struct stat *st) {
  if (kernel_fstat(fd, st)) return 0;
  EMU_NEXT(fstat, int (*)(int, struct stat *));
  return real_fstat(fd, st);
}

int emu_fstat64(int fd, struct stat64 *st) {
  if (kernel_fstat(fd, st)) return 0;
  EMU_NEXT(fstat64, int (*)(int, struct stat64 *));
  return real_fstat64(fd, st);
}

int emu_stat(const char *path, struct stat *st) {
  if (int r; kernel_stat(path, st, &r)) return r;
  EMU_NEXT(stat, int (*)(const char *, struct stat *));
  return real_stat(path, st);
}

int emu_stat64(const char *path, struct stat64 *st) {
  if (int r; kernel_stat(path, st, &r)) return r;
  EMU_NEXT(stat64, int (*)(const char *, struct stat64 *));
  return real_stat64(path, st);
}

// None of the emulated paths is a link.
int emu_lstat(const char *path, struct stat *st) {
  if (int r; kernel_stat(path, st, &r)) return r;
  EMU_NEXT(lstat, int (*)(const char *, struct stat *));
  return real_lstat(path, st);
}

int emu_lstat64(const char *path, struct stat64 *st) {
  if (int r; kernel_stat(path, st, &r)) return r;
  EMU_NEXT(lstat64, int (*)(const char *, struct stat64 *));
  return real_lstat64(path, st);
}

int emu_fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  if (absolute(path)) {
    if (int r; kernel_stat(path, st, &r)) return r;
  } else if ((flags & AT_EMPTY_PATH) && path != nullptr && path[0] == '\0' && kernel_fstat(dirfd, st)) {
    return 0;
  }
  EMU_NEXT(fstatat, int (*)(int, const char *, struct stat *, int));
  return real_fstatat(dirfd, path, st, flags);
}

int emu_fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
  if (absolute(path)) {
    if (int r; kernel_stat(path, st, &r)) return r;
  } else if ((flags & AT_EMPTY_PATH) && path != nullptr && path[0] == '\0' && kernel_fstat(dirfd, st)) {
    return 0;
  }
  EMU_NEXT(fstatat64, int (*)(int, const char *, struct stat64 *, int));
  return real_fstatat64(dirfd, path, st, flags);
}

int emu_access(const char *path, int mode) {
  if (int r; kernel_access(path, mode, &r)) return r;
  EMU_NEXT(access, int (*)(const char *, int));
  return real_access(path, mode);
}

int emu_faccessat(int dirfd, const char *path, int mode, int flags) {
  if (int r; absolute(path) && kernel_access(path, mode, &r)) return r;
  EMU_NEXT(faccessat, int (*)(int, const char *, int, int));
  return real_faccessat(dirfd, path, mode, flags);
}

// --- The kernel's devices: listings of /dev --------------------------------------------------

DIR *emu_opendir(const char *name) __asm__("opendir");
struct dirent *emu_readdir(DIR *dir) __asm__("readdir");
struct dirent64 *emu_readdir64(DIR *dir) __asm__("readdir64");
int emu_closedir(DIR *dir) __asm__("closedir");
void emu_rewinddir(DIR *dir) __asm__("rewinddir");
int emu_scandir(const char *dir, struct dirent ***list, int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **)) __asm__("scandir");
int emu_scandir64(const char *dir, struct dirent64 ***list, int (*filter)(const struct dirent64 *),
                  int (*compar)(const struct dirent64 **, const struct dirent64 **)) __asm__("scandir64");

DIR *emu_opendir(const char *name) {
  EMU_NEXT(opendir, DIR *(*)(const char *));
  DIR *dir = real_opendir(name);
  kernel_opened_dir(name, dir);
  return dir;
}

struct dirent *emu_readdir(DIR *dir) {
  if (struct dirent *e; kernel_readdir(dir, &e)) return e;
  EMU_NEXT(readdir, struct dirent *(*)(DIR *));
  return real_readdir(dir);
}

struct dirent64 *emu_readdir64(DIR *dir) {
  if (struct dirent64 *e; kernel_readdir(dir, &e)) return e;
  EMU_NEXT(readdir64, struct dirent64 *(*)(DIR *));
  return real_readdir64(dir);
}

int emu_closedir(DIR *dir) {
  kernel_closed_dir(dir);
  EMU_NEXT(closedir, int (*)(DIR *));
  return real_closedir(dir);
}

void emu_rewinddir(DIR *dir) {
  kernel_rewound_dir(dir);
  EMU_NEXT(rewinddir, void (*)(DIR *));
  real_rewinddir(dir);
}

int emu_scandir(const char *dir, struct dirent ***list, int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **)) {
  if (int r; kernel_scandir(dir, list, filter, compar, &r)) return r;
  EMU_NEXT(scandir, int (*)(const char *, struct dirent ***, int (*)(const struct dirent *),
                            int (*)(const struct dirent **, const struct dirent **)));
  return real_scandir(dir, list, filter, compar);
}

int emu_scandir64(const char *dir, struct dirent64 ***list, int (*filter)(const struct dirent64 *),
                  int (*compar)(const struct dirent64 **, const struct dirent64 **)) {
  if (int r; kernel_scandir(dir, list, filter, compar, &r)) return r;
  EMU_NEXT(scandir64, int (*)(const char *, struct dirent64 ***, int (*)(const struct dirent64 *),
                              int (*)(const struct dirent64 **, const struct dirent64 **)));
  return real_scandir64(dir, list, filter, compar);
}

// --- The kernel's devices: the program's sleeps ----------------------------------------------

int emu_nanosleep(const struct timespec *req, struct timespec *rem) __asm__("nanosleep");
int emu_clock_gettime(clockid_t clock, struct timespec *ts) __asm__("clock_gettime");
int emu_clock_nanosleep(clockid_t clock, int flags, const struct timespec *req,
                        struct timespec *rem) __asm__("clock_nanosleep");
int emu_usleep(useconds_t us) __asm__("usleep");
unsigned int emu_sleep(unsigned int s) __asm__("sleep");

int emu_clock_gettime(clockid_t clock, struct timespec *ts) {
  if (int r; kernel_clock_gettime(clock, ts, &r)) return r;
  return host_clock_gettime(clock, ts);
}

int emu_nanosleep(const struct timespec *req, struct timespec *rem) {
  if (int r; kernel_nanosleep(req, rem, &r)) return r;
  EMU_NEXT(nanosleep, int (*)(const struct timespec *, struct timespec *));
  return real_nanosleep(req, rem);
}

int emu_clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem) {
  if (int r; kernel_clock_nanosleep(clock, flags, req, rem, &r)) return r;
  EMU_NEXT(clock_nanosleep, int (*)(clockid_t, int, const struct timespec *, struct timespec *));
  return real_clock_nanosleep(clock, flags, req, rem);
}

int emu_usleep(useconds_t us) {
  const timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
  if (int r; kernel_nanosleep(&t, nullptr, &r)) return r;
  EMU_NEXT(usleep, int (*)(useconds_t));
  return real_usleep(us);
}

unsigned int emu_sleep(unsigned int s) {
  const timespec t{time_t(s), 0};
  timespec left{};
  if (int r; kernel_nanosleep(&t, &left, &r)) return r == 0 ? 0 : unsigned(left.tv_sec + (left.tv_nsec > 0 ? 1 : 0));
  EMU_NEXT(sleep, unsigned int (*)(unsigned int));
  return real_sleep(s);
}

}  // extern "C"

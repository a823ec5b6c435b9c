// The kernel front's way into a program: the C library's calls on the kernel's device files,
// taken over (this library is preloaded, or linked ahead of the C library) for the emulated
// paths and descriptors only. Opening /dev/spidev0.N or /dev/gpiochipN hands out a real kernel
// descriptor (an eventfd, which polls and reads as an idle device does), and the requests made
// on it (ioctl, read, write, close, fstat) go to spidev.cpp and gpiochip.cpp. stat, access and
// the listings of /dev say what a Pi's kernel has there, which is how libgpiod finds and checks
// a chip. The program's sleeps are the model's time: each moves the virtual clock on (and with
// BCM2835_EMU_FAST=1 returns at once).
//
// Everything here may run in a signal handler (a program closes its devices from one): static
// storage only, no locks. One thread at a time.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/config.h"
#include "machine/events.h"
#include "fronts/pi_files.h"
#include "fronts/kernel/kernel.h"
#include "machine/soc.h"
#include "machine/st7789.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

// The size of this array matters: dev_node skips `sizeof kDevDir` characters, the four of "/dev"
// plus the terminator's one, which lands just past the slash in "/dev/spidev0.0".
constexpr char kDevDir[] = "/dev";
constexpr char kSpidevPrefix[] = "/dev/spidev0.";
constexpr char kChipPrefix[] = "/dev/gpiochip";
constexpr char kBufsizFile[] = "/sys/module/spidev/parameters/bufsiz";
constexpr char kSysfsChips[] = "/sys/bus/gpio/devices/gpiochip";

// --- Descriptors ----------------------------------------------------------------------------

constexpr int kMaxFd = 1024;

// What the front knows of one descriptor it handed out. The meaning of index follows kind: the N
// of spidev0.N, the chip's position for Handle::Chip (not its number N), and the request's index
// for the other kinds. Handle::None marks the slot as not a device's.
struct Open {
  Handle kind;
  unsigned index;
  uint64_t watched;   // chips: the lines watched for info changes
};
// Indexed by the descriptor number itself, so a lookup needs no search and no allocation. The real
// descriptor stays open for as long as its slot is in use, which keeps the kernel from giving the
// same number to something else.
Open g_open[kMaxFd];
// Counted up by panel_user_joined and down by panel_user_left; the change from 1 to 0 is what
// stops the model.
unsigned g_panel_users = 0;

// The test that the descriptor calls below make first: null means the descriptor is not a device's
// and the call belongs to the C library. Negative numbers and those from kMaxFd up are ruled out
// before the table is indexed.
Open *tracked(int fd) {
  return fd >= 0 && fd < kMaxFd && g_open[fd].kind != Handle::None ? &g_open[fd] : nullptr;
}

// Finds the definition of name that comes after this library in the search order, so the caller
// gets the C library's function and not the replacement defined here. The result is null when
// there is no such symbol, which ioctl_call relies on for __ioctl_time64.
template <typename Fn>
Fn next(const char *name) {
  void *sym = dlsym(RTLD_NEXT, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof sym);
  // dlsym gives an object pointer; copying its bytes avoids a cast to a function pointer, which
  // C++ supports only conditionally. The assertion above makes sure that the two have the same
  // size.
  std::memcpy(&fn, &sym, sizeof fn);
  return fn;
}

// Declares a local static named real_ plus the call, so the lookup runs once for each place of
// use, at its first call.
#define NEXT(name, type) static const auto real_##name = next<type>(#name)

// Closes a descriptor without the device bookkeeping of emu_close. Inside the function the static
// made by NEXT has the function's own name and hides it, so the return line calls the C library's
// pointer and does not recurse.
int real_close(int fd) {
  NEXT(close, int (*)(int));
  return real_close(fd);
}

// --- Paths ----------------------------------------------------------------------------------

// The N of prefix + N, digits only and nothing after them.
bool number_after(const char *path, const char *prefix, unsigned *n) {
  // Writes *n once a number has been read, even when the result is then false because of what
  // follows it, so callers use *n only after true.
  const size_t len = std::strlen(prefix);
  if (std::strncmp(path, prefix, len) != 0) return false;
  const char *p = path + len;
  // A leading zero is taken only when it is the whole number: "spidev0.0" passes and "spidev0.01"
  // does not, just as no such node would exist.
  if (*p < '0' || *p > '9' || (*p == '0' && p[1] != '\0' && p[1] != '/')) return false;
  unsigned v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + unsigned(*p - '0');
  *n = v;
  // A slash may follow the number as well, because sysfs_file looks at paths that go on below it.
  // dev_node therefore checks for a further slash itself.
  return *p == '\0' || *p == '/';
}

// The device behind a path. For a chip, index is its position in the emulator's table while rdev's
// minor is its number N, and the two can differ.
struct Node {
  Handle kind;   // Spidev or Chip; None: not a device node
  unsigned index;
  dev_t rdev;
};

// Maps a path to its device node. The spidev answer depends on spidev_exists and the chip answer
// on gpio_chip_by_number, so callers run ensure_configured first.
Node dev_node(const char *path) {
  unsigned n = 0;
  if (number_after(path, kSpidevPrefix, &n) && std::strchr(path + sizeof kDevDir, '/') == nullptr &&
      n < kSpidevs && spidev_exists())
    return Node{Handle::Spidev, n, makedev(kSpidevMajor, n)};
  unsigned chip = 0;
  if (number_after(path, kChipPrefix, &n) && std::strchr(path + sizeof kDevDir, '/') == nullptr &&
      gpio_chip_by_number(n, &chip))
    return Node{Handle::Chip, chip, makedev(kGpioMajor, n)};
  return Node{Handle::None, 0, 0};
}

// The sysfs files around the devices: their contents, or false when the path is none of them.
bool sysfs_file(const char *path, Text &contents) {
  if (std::strcmp(path, kBufsizFile) == 0 && spidev_exists()) {
    contents.u(cfg.spidev_bufsiz).c('\n');
    return true;
  }
  unsigned n = 0, chip = 0;
  if (number_after(path, kSysfsChips, &n) && gpio_chip_by_number(n, &chip)) {
    // number_after accepts whatever comes after the slash, so the one valid path is built again
    // and compared whole: for chip 0 that is /sys/bus/gpio/devices/gpiochip0/dev. It holds the
    // major and minor number in the form "major:minor" and a newline.
    Line<64> expected;
    expected.s(kSysfsChips).u(n).s("/dev");
    if (std::strcmp(path, expected.c_str()) == 0) {
      contents.u(kGpioMajor).c(':').u(n).c('\n');
      return true;
    }
  }
  return false;
}

// Fills in the stat record of an emulated node; a template because struct stat and struct stat64
// are separate types. stat_call and fstat_call both end here, so a path and a descriptor opened
// from it describe the same device.
template <typename St>
void char_device_stat(St *st, dev_t rdev) {
  std::memset(st, 0, sizeof *st);
  st->st_dev = makedev(0, 5);   // devtmpfs
  // Made up from the device number so that different nodes get different inodes while minors stay
  // below 64: major 10 with minor 3 gives 1000 + 3 + 640 = 1643.
  st->st_ino = 1000 + minor(rdev) + 64 * major(rdev);
  st->st_mode = S_IFCHR | 0660;
  st->st_nlink = 1;
  st->st_rdev = rdev;
  st->st_blksize = 4096;
}

// stat of an emulated path: 1 done (0 or -1 with errno in *result), 0 not an emulated path.
template <typename St, typename Fstat>
bool emulated_stat(const char *path, St *st, Fstat fstat_real, int *result) {
  // A null path is left to the real call to judge.
  if (path == nullptr) return false;
  ensure_configured();
  const Node node = dev_node(path);
  if (node.kind != Handle::None) {
    char_device_stat(st, node.rdev);
    *result = 0;
    return true;
  }
  int fd = -1;
  // The emulated regular files have no stat record of their own, so the file is opened, the real
  // fstat reads its size from that descriptor, and the descriptor is closed again.
  if (!take_open(path, O_RDONLY | O_CLOEXEC, &fd)) return false;
  // The path is an emulated one but could not be opened: the call is answered with the failure and
  // is not passed on to the host's file of that name.
  if (fd < 0) {
    *result = -1;
    return true;
  }
  *result = fstat_real(fd, st);
  real_close(fd);
  // Whatever descriptor the contents were served from, the program is to see a plain read-only
  // file, which agrees with what emulated_access answers.
  st->st_mode = S_IFREG | 0444;
  return true;
}

// --- The panel's users and the stop ---------------------------------------------------------

void say_stop() {
  st7789_stop();
  stop();
}

// --- Listings of /dev -----------------------------------------------------------------------

bool is_dev_dir(const char *name) {
  return name != nullptr && (std::strcmp(name, "/dev") == 0 || std::strcmp(name, "/dev/") == 0);
}

// The emulated Pi's device nodes replace any of the host's.
bool hidden(const char *name) {
  return std::strncmp(name, "gpiochip", 8) == 0 || std::strncmp(name, "spidev", 6) == 0;
}

// Entry i of the nodes the emulated Pi adds to /dev; false past the last.
bool extra_entry(unsigned i, char *name, size_t cap) {
  // The added entries are numbered through: the chips first, then the spidev nodes. With two
  // chips, 0 and 1 are chips and 2 is spidev0.0. The subtraction below cannot wrap, since smaller
  // values of i have taken the first branch.
  Line<NAME_MAX + 1> t;
  if (i < gpio_chip_count()) {
    t.s("gpiochip").u(gpio_chip_number(i));
  } else if (spidev_exists() && i - gpio_chip_count() < kSpidevs) {
    t.s("spidev0.").u(i - gpio_chip_count());
  } else {
    return false;
  }
  std::snprintf(name, cap, "%s", t.c_str());
  return true;
}

// One open listing of /dev; a null dir marks a free slot. next counts the added entries already
// returned, and readdir and readdir64 share it. The two entry fields are the storage the returned
// pointers refer to, so an added entry stays valid until the next one is read from the same
// listing.
struct Listing {
  DIR *dir;
  unsigned next;
  dirent entry;
  dirent64 entry64;
};
Listing g_listings[8];

// The slot of a stream that emu_opendir registered, or null for other directories. The null test
// is needed because free slots hold a null dir and would otherwise match.
Listing *listing(DIR *dir) {
  for (Listing &l : g_listings)
    if (dir != nullptr && l.dir == dir) return &l;
  return nullptr;
}

// Passes on the host's entries first, without the hidden ones, and then the emulated nodes one per
// call. next moves on only when an entry is returned, so once the end is reached further calls
// stay at the end.
template <typename Entry>
Entry *read_listing(Listing &l, Entry *(*read_real)(DIR *), Entry &slot) {
  while (Entry *e = read_real(l.dir))
    if (!hidden(e->d_name)) return e;
  std::memset(&slot, 0, sizeof slot);
  if (!extra_entry(l.next, slot.d_name, sizeof slot.d_name)) return nullptr;
  slot.d_ino = 1000 + l.next;
  slot.d_type = DT_CHR;
  slot.d_reclen = sizeof slot;
  ++l.next;
  return &slot;
}

// scandir rebuilt on top of the functions taken over here, since the C library's own need not go
// through them and would then show the host's nodes. As with scandir, the caller frees the entries
// and the array.
template <typename Entry>
int scan_dev(const char *dir, Entry ***list, int (*filter)(const Entry *),
             int (*compar)(const Entry **, const Entry **), Entry *(*read_one)(DIR *)) {
  // This is the opendir defined below, which registers the listing; read_one adds the emulated
  // nodes only to a registered one.
  DIR *d = opendir(dir);
  if (d == nullptr) return -1;
  Entry **entries = nullptr;
  size_t count = 0, cap = 0;
  while (Entry *e = read_one(d)) {
    if (filter != nullptr && filter(e) == 0) continue;
    if (count == cap) {
      // The array doubles as it fills: 16, 32, 64 and so on.
      cap = cap == 0 ? 16 : cap * 2;
      auto **grown = static_cast<Entry **>(std::realloc(entries, cap * sizeof *entries));
      if (grown == nullptr) break;
      entries = grown;
    }
    // The entry is copied because the storage behind a readdir result may be reused by the next
    // read.
    auto *copy = static_cast<Entry *>(std::malloc(sizeof(Entry)));
    if (copy == nullptr) break;
    std::memcpy(copy, e, sizeof(Entry));
    entries[count++] = copy;
  }
  closedir(d);
  if (compar != nullptr && count > 1) {
    // qsort passes no context to its comparison and a lambda with a capture does not convert to a
    // function pointer, so the program's comparison is handed over in a static. It is set anew
    // before each sort.
    static int (*order)(const Entry **, const Entry **) = nullptr;
    order = compar;
    std::qsort(entries, count, sizeof *entries, [](const void *a, const void *b) {
      return order(const_cast<const Entry **>(static_cast<const Entry *const *>(a)),
                   const_cast<const Entry **>(static_cast<const Entry *const *>(b)));
    });
  }
  *list = entries;
  return int(count);
}

// --- Time -----------------------------------------------------------------------------------

int64_t ns_of(const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The program slept this long: the model's clock moves on, in milliseconds where it can.
void slept(int64_t ns) {
  // Zero and negative spans leave the clock alone, which covers an absolute deadline that has
  // already passed.
  if (ns <= 0) return;
  ensure_configured();
  // Whole milliseconds that fit in 32 bits go to the millisecond call; the rest goes in
  // microseconds, rounded up so that a short sleep still moves the clock. 2000000 ns is 2 ms;
  // 1500000 ns is 1500 us; 1 ns becomes 1 us.
  if (ns % 1000000 == 0 && ns / 1000000 <= 0xFFFFFFFF) advance_time_ms(uint32_t(ns / 1000000), false);
  else advance_time_us(uint64_t((ns + 999) / 1000), false);
}

timespec span(int64_t ns) { return timespec{time_t(ns / 1000000000), long(ns % 1000000000)}; }

}  // namespace

// --- What spidev.cpp and gpiochip.cpp use ---------------------------------------------------

int kernel_adopt(Handle kind, unsigned index, bool cloexec, bool nonblock) {
  // The eventfd starts at zero and nothing here writes to it, so it does not become readable: a
  // read waits, or fails with EAGAIN when nonblock was asked for.
  const int fd = eventfd(0, (cloexec ? EFD_CLOEXEC : 0) | (nonblock ? EFD_NONBLOCK : 0));
  if (fd < 0) return -errno;
  if (fd >= kMaxFd) {
    // The number has no slot in g_open, so it could not be recognised later; it is given back
    // before the refusal is reported.
    real_close(fd);
    Line<96> t;
    t.s("descriptor ").u(fd).s(" for an emulated device: the emulator keeps those below ").u(kMaxFd);
    return refuse(EMFILE, t);
  }
  g_open[fd] = Open{kind, index, 0};
  mark_activity();
  return fd;
}

void panel_user_joined() { ++g_panel_users; }

// The last user to leave stops the panel and the model. The test for zero comes first so that a
// call without a matching panel_user_joined neither wraps the count nor stops the model a second
// time.
void panel_user_left() {
  if (g_panel_users > 0 && --g_panel_users == 0) say_stop();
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
    default: return "an error";
  }
}

// Reports a refused request and gives the value to return for it: refuse(EMFILE, t) reports t
// followed by " (EMFILE)" and returns -EMFILE, so callers can write `return refuse(...)`. Codes
// that errno_name does not list read as "an error".
int refuse(int err, const Text &what) {
  Line<320> t;
  t.s(what.data(), what.size()).s(" (").s(errno_name(err)).c(')');
  protocol_error(t);
  return -err;
}

// Answers an open. False means that the path is not one of the front's and *result is untouched;
// true means that *result is the new descriptor or a negative errno.
bool kernel_path_open(const char *path, int flags, int *result) {
  ensure_configured();
  // A program on the real bcm2835 library would map this machine's memory: the front has no
  // register mapping to give, and says so.
  for (const char *mapping : {"/dev/mem", "/dev/gpiomem"})
    if (std::strcmp(path, mapping) == 0) {
      Line<200> t;
      t.s("open ").s(path).s(": the kernel front maps no registers; a program on the bcm2835 library "
                            "runs on the emulator library bcm2835_emu instead");
      *result = refuse(EACCES, t);
      return true;
    }
  const Node node = dev_node(path);
  if (node.kind != Handle::None) {
    mark_activity();
    *result = node.kind == Handle::Spidev ? spidev_open(node.index, flags)
                                          : gpio_chip_open(node.index, flags);
    return true;
  }
  Line<64> contents;
  if (!sysfs_file(path, contents)) return false;
  mark_activity();
  // O_CREAT and O_TRUNC count as writing even together with O_RDONLY, so such an open gets EACCES.
  const bool read_only = (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0;
  *result = read_only ? serve(contents.data(), contents.size(), flags) : -EACCES;
  return true;
}

bool kernel_front_carried() { return true; }

// Puts the front back to its state at power-on. Descriptors the program still has open are closed
// underneath it, and their numbers become free for the kernel to hand out again.
void kernel_power_on() {
  for (int fd = 0; fd < kMaxFd; ++fd)
    if (g_open[fd].kind != Handle::None) {
      // The plain close, so spidev_release and gpio_request_release do not run for these
      // descriptors. The count of panel users and the devices' own state are reset as a whole
      // after the loop instead.
      real_close(fd);
      g_open[fd].kind = Handle::None;
    }
  g_panel_users = 0;
  spidev_power_on();
  gpio_power_on();
}

}  // namespace bcm2835_emu::detail

using namespace bcm2835_emu::detail;

// --- The C library's calls ------------------------------------------------------------------

extern "C" int emu_ioctl(int fd, unsigned long request, ...) __asm__("ioctl");
// The assembler label is what makes a definition below replace the C library's symbol; the emu_
// name keeps it apart from the declaration in the system header. A replacement without its label
// here would be exported under its emu_ name and take over nothing. __ioctl_time64 is the name
// that 32-bit programs built with a 64-bit time_t call.
extern "C" int emu_ioctl_time64(int fd, unsigned long request, ...) __asm__("__ioctl_time64");
extern "C" int emu_close(int fd) __asm__("close");
extern "C" ssize_t emu_read(int fd, void *buf, size_t n) __asm__("read");
// Programs built with _FORTIFY_SOURCE may call this in place of read, with the size of the buffer
// as an extra argument.
extern "C" ssize_t emu_read_chk(int fd, void *buf, size_t n, size_t buflen) __asm__("__read_chk");
extern "C" ssize_t emu_write(int fd, const void *buf, size_t n) __asm__("write");
extern "C" int emu_fstat(int fd, struct stat *st) __asm__("fstat");
extern "C" int emu_fstat64(int fd, struct stat64 *st) __asm__("fstat64");
extern "C" int emu_stat(const char *path, struct stat *st) __asm__("stat");
extern "C" int emu_stat64(const char *path, struct stat64 *st) __asm__("stat64");
extern "C" int emu_lstat(const char *path, struct stat *st) __asm__("lstat");
extern "C" int emu_lstat64(const char *path, struct stat64 *st) __asm__("lstat64");
extern "C" int emu_fstatat(int dirfd, const char *path, struct stat *st, int flags) __asm__("fstatat");
extern "C" int emu_fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) __asm__("fstatat64");
extern "C" int emu_access(const char *path, int mode) __asm__("access");
extern "C" int emu_faccessat(int dirfd, const char *path, int mode, int flags) __asm__("faccessat");
extern "C" DIR *emu_opendir(const char *name) __asm__("opendir");
extern "C" struct dirent *emu_readdir(DIR *dir) __asm__("readdir");
extern "C" struct dirent64 *emu_readdir64(DIR *dir) __asm__("readdir64");
extern "C" int emu_closedir(DIR *dir) __asm__("closedir");
extern "C" void emu_rewinddir(DIR *dir) __asm__("rewinddir");
extern "C" int emu_scandir(const char *dir, struct dirent ***list, int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **)) __asm__("scandir");
extern "C" int emu_scandir64(const char *dir, struct dirent64 ***list, int (*filter)(const struct dirent64 *),
                  int (*compar)(const struct dirent64 **, const struct dirent64 **)) __asm__("scandir64");
extern "C" int emu_nanosleep(const struct timespec *req, struct timespec *rem) __asm__("nanosleep");
extern "C" int emu_clock_nanosleep(clockid_t clock, int flags, const struct timespec *req,
                        struct timespec *rem) __asm__("clock_nanosleep");
extern "C" int emu_usleep(useconds_t us) __asm__("usleep");
extern "C" unsigned int emu_sleep(unsigned int s) __asm__("sleep");

namespace {

// Sends a request to the device behind the descriptor. tracked has already ruled out Handle::None,
// so what reaches the default is a GPIO request. The lines watched on a chip belong to the
// descriptor, which is why a pointer into its slot goes along.
int device_ioctl(Open &o, unsigned long request, void *arg) {
  switch (o.kind) {
    case Handle::Spidev: return spidev_ioctl(o.index, request, arg);
    case Handle::Chip: return gpio_chip_ioctl(o.index, &o.watched, request, arg);
    default: return gpio_request_ioctl(o.index, request, arg);
  }
}

// Shared by both ioctl names. Device results are a value of zero or more, or a negative errno,
// which is turned here into -1 with errno set.
int ioctl_call(int fd, unsigned long request, void *arg, const char *name) {
  if (Open *o = tracked(fd)) {
    const int r = device_ioctl(*o, request, arg);
    if (r >= 0) return r;
    errno = -r;
    return -1;
  }
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real_ioctl = next<Ioctl>("ioctl");
  static const Ioctl real_time64 = next<Ioctl>("__ioctl_time64");
  // name tells which symbol the program called. A C library without __ioctl_time64 leaves that
  // pointer null, and the plain ioctl serves for both.
  const Ioctl real = std::strcmp(name, "ioctl") != 0 && real_time64 != nullptr ? real_time64 : real_ioctl;
  return real(fd, request, arg);
}

// What a read of a device descriptor does before the kernel's own: spidev receives; the GPIO
// descriptors return events, of which there are none, so a read waits (or finds none at once).
bool device_read(int fd, void *buf, size_t n, ssize_t *result) {
  // Returns true when the read has been answered here, with *result and errno as read() leaves
  // them, and false when the real read is to run.
  Open *o = tracked(fd);
  if (o == nullptr) return false;
  if (o->kind == Handle::Spidev) {
    *result = spidev_read(o->index, buf, n);
  } else if (gpio_event_size(o->kind) == 0 || n < gpio_event_size(o->kind)) {
    *result = -EINVAL;
  } else {
    // The buffer has room for an event, so the real read runs on the eventfd, which has nothing to
    // give: it blocks, or fails at once on a non-blocking descriptor.
    return false;
  }
  if (*result < 0) {
    errno = int(-*result);
    *result = -1;
  }
  return true;
}

}  // namespace

int emu_ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  // The optional argument is taken as a pointer whatever the request is; the device functions
  // interpret it.
  void *arg = va_arg(ap, void *);
  va_end(ap);
  return ioctl_call(fd, request, arg, "ioctl");
}

int emu_ioctl_time64(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  return ioctl_call(fd, request, arg, "__ioctl_time64");
}

int emu_close(int fd) {
  if (Open *o = tracked(fd)) {
    // The slot is cleared before the release, working from a copy, so that a close of the same
    // descriptor from a signal handler in between does not release the device twice. A chip
    // descriptor holds nothing to release. The real close comes last, which keeps the number from
    // being reused while the release still runs.
    const Open was = *o;
    o->kind = Handle::None;
    if (was.kind == Handle::Spidev) spidev_release(was.index);
    else if (was.kind != Handle::Chip) gpio_request_release(was.index);
  }
  return real_close(fd);
}

ssize_t emu_read(int fd, void *buf, size_t n) {
  if (ssize_t r; device_read(fd, buf, n, &r)) return r;
  NEXT(read, ssize_t (*)(int, void *, size_t));
  return real_read(fd, buf, n);
}

ssize_t emu_read_chk(int fd, void *buf, size_t n, size_t buflen) {
  if (n > buflen) std::abort();   // as the C library's buffer check
  return emu_read(fd, buf, n);
}

ssize_t emu_write(int fd, const void *buf, size_t n) {
  if (Open *o = tracked(fd)) {
    // The GPIO descriptors take no write(); spidev sends.
    const ssize_t r = o->kind == Handle::Spidev ? spidev_write(o->index, buf, n) : -EINVAL;
    if (r >= 0) return r;
    errno = int(-r);
    return -1;
  }
  NEXT(write, ssize_t (*)(int, const void *, size_t));
  return real_write(fd, buf, n);
}

namespace {

template <typename St>
int fstat_call(int fd, St *st, int (*real)(int, St *)) {
  // A descriptor of a GPIO request is no device node, so it falls through and shows what the
  // kernel says of its eventfd. For a chip the position is turned back into its number, to give
  // the same rdev as dev_node does for the path.
  if (const Open *o = tracked(fd); o != nullptr && (o->kind == Handle::Spidev || o->kind == Handle::Chip)) {
    const dev_t rdev = o->kind == Handle::Spidev ? makedev(kSpidevMajor, o->index)
                                                 : makedev(kGpioMajor, gpio_chip_number(o->index));
    char_device_stat(st, rdev);
    return 0;
  }
  return real(fd, st);
}

template <typename St>
int stat_call(const char *path, St *st, int (*real)(const char *, St *), int (*real_fstat)(int, St *)) {
  // r is set only when emulated_stat returns true, so it must not be read otherwise.
  if (int r; emulated_stat(path, st, real_fstat, &r)) return r;
  return real(path, st);
}

using Fstat = int (*)(int, struct stat *);
using Fstat64 = int (*)(int, struct stat64 *);
using Stat = int (*)(const char *, struct stat *);
using Stat64 = int (*)(const char *, struct stat64 *);

Fstat real_fstat() {
  static const Fstat fn = next<Fstat>("fstat");
  return fn;
}
Fstat64 real_fstat64() {
  static const Fstat64 fn = next<Fstat64>("fstat64");
  return fn;
}

// With an absolute path dirfd plays no part, so the *at calls can try the emulated paths; a
// relative path goes to the real call without being resolved.
bool absolute(const char *path) { return path != nullptr && path[0] == '/'; }

// access on an emulated path: the devices as their permissions allow, the files read-only.
bool emulated_access(const char *path, int mode, int *result) {
  // The stat decides both whether the path is emulated and whether it is a device or a file; on
  // failure its errno is left for the caller.
  struct stat st;
  int r = 0;
  if (!emulated_stat(path, &st, real_fstat(), &r)) return false;
  if (r != 0) {
    *result = -1;
    return true;
  }
  int err = 0;
  if (S_ISCHR(st.st_mode)) {
    // The configured failure denies reading and writing but not existence: with
    // Failure::SpidevDenied, R_OK on /dev/spidev0.0 gives EACCES while F_OK, whose mode is 0,
    // still succeeds.
    const bool denied = (major(st.st_rdev) == kSpidevMajor && cfg.failure == bcm2835_emu::Failure::SpidevDenied) ||
                        (major(st.st_rdev) == kGpioMajor && cfg.failure == bcm2835_emu::Failure::GpioDenied);
    if ((mode & X_OK) || (denied && (mode & (R_OK | W_OK)))) err = EACCES;
  } else if (mode & (W_OK | X_OK)) {
    err = EACCES;
  }
  if (err != 0) errno = err;
  *result = err != 0 ? -1 : 0;
  return true;
}

}  // namespace

int emu_fstat(int fd, struct stat *st) { return fstat_call(fd, st, real_fstat()); }
int emu_fstat64(int fd, struct stat64 *st) { return fstat_call(fd, st, real_fstat64()); }

int emu_stat(const char *path, struct stat *st) {
  static const Stat real = next<Stat>("stat");
  return stat_call(path, st, real, real_fstat());
}

int emu_stat64(const char *path, struct stat64 *st) {
  static const Stat64 real = next<Stat64>("stat64");
  return stat_call(path, st, real, real_fstat64());
}

// None of the emulated paths is a link.
int emu_lstat(const char *path, struct stat *st) {
  static const Stat real = next<Stat>("lstat");
  return stat_call(path, st, real, real_fstat());
}

int emu_lstat64(const char *path, struct stat64 *st) {
  static const Stat64 real = next<Stat64>("lstat64");
  return stat_call(path, st, real, real_fstat64());
}

int emu_fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  if (absolute(path)) {
    if (int r; emulated_stat(path, st, real_fstat(), &r)) return r;
  } else if ((flags & AT_EMPTY_PATH) && path != nullptr && path[0] == '\0' && tracked(dirfd)) {
    // An empty path with AT_EMPTY_PATH asks about dirfd itself, so for a device descriptor this is
    // the same question as fstat.
    return emu_fstat(dirfd, st);
  }
  NEXT(fstatat, int (*)(int, const char *, struct stat *, int));
  return real_fstatat(dirfd, path, st, flags);
}

int emu_fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
  if (absolute(path)) {
    if (int r; emulated_stat(path, st, real_fstat64(), &r)) return r;
  } else if ((flags & AT_EMPTY_PATH) && path != nullptr && path[0] == '\0' && tracked(dirfd)) {
    return emu_fstat64(dirfd, st);
  }
  NEXT(fstatat64, int (*)(int, const char *, struct stat64 *, int));
  return real_fstatat64(dirfd, path, st, flags);
}

int emu_access(const char *path, int mode) {
  if (int r; emulated_access(path, mode, &r)) return r;
  NEXT(access, int (*)(const char *, int));
  return real_access(path, mode);
}

int emu_faccessat(int dirfd, const char *path, int mode, int flags) {
  if (int r; absolute(path) && emulated_access(path, mode, &r)) return r;
  NEXT(faccessat, int (*)(int, const char *, int, int));
  return real_faccessat(dirfd, path, mode, flags);
}

DIR *emu_opendir(const char *name) {
  NEXT(opendir, DIR *(*)(const char *));
  DIR *dir = real_opendir(name);
  if (dir == nullptr || !is_dev_dir(name)) return dir;
  // Which nodes read_listing adds depends on the configuration, so it must be in place before the
  // first read.
  ensure_configured();
  // The host's directory is opened in every case and the slot only marks it for read_listing. When
  // the slots are all taken, the stream is returned unmarked and reads as the host's.
  for (Listing &l : g_listings)
    if (l.dir == nullptr) {
      l.dir = dir;
      l.next = 0;
      break;
    }
  return dir;
}

struct dirent *emu_readdir(DIR *dir) {
  NEXT(readdir, struct dirent *(*)(DIR *));
  if (Listing *l = listing(dir)) return read_listing(*l, real_readdir, l->entry);
  return real_readdir(dir);
}

struct dirent64 *emu_readdir64(DIR *dir) {
  NEXT(readdir64, struct dirent64 *(*)(DIR *));
  if (Listing *l = listing(dir)) return read_listing(*l, real_readdir64, l->entry64);
  return real_readdir64(dir);
}

int emu_closedir(DIR *dir) {
  // The slot is given up before the real close frees the stream: a later opendir may get the same
  // address, and a slot left behind would take that directory for /dev.
  if (Listing *l = listing(dir)) l->dir = nullptr;
  NEXT(closedir, int (*)(DIR *));
  return real_closedir(dir);
}

void emu_rewinddir(DIR *dir) {
  // The added nodes start over together with the host's entries; otherwise a second pass would
  // lack those already returned.
  if (Listing *l = listing(dir)) l->next = 0;
  NEXT(rewinddir, void (*)(DIR *));
  real_rewinddir(dir);
}

int emu_scandir(const char *dir, struct dirent ***list, int (*filter)(const struct dirent *),
                int (*compar)(const struct dirent **, const struct dirent **)) {
  if (is_dev_dir(dir)) return scan_dev(dir, list, filter, compar, emu_readdir);
  NEXT(scandir, int (*)(const char *, struct dirent ***, int (*)(const struct dirent *),
                        int (*)(const struct dirent **, const struct dirent **)));
  return real_scandir(dir, list, filter, compar);
}

int emu_scandir64(const char *dir, struct dirent64 ***list, int (*filter)(const struct dirent64 *),
                  int (*compar)(const struct dirent64 **, const struct dirent64 **)) {
  if (is_dev_dir(dir)) return scan_dev(dir, list, filter, compar, emu_readdir64);
  NEXT(scandir64, int (*)(const char *, struct dirent64 ***, int (*)(const struct dirent64 *),
                          int (*)(const struct dirent64 **, const struct dirent64 **)));
  return real_scandir64(dir, list, filter, compar);
}

int emu_nanosleep(const struct timespec *req, struct timespec *rem) {
  NEXT(nanosleep, int (*)(const struct timespec *, struct timespec *));
  ensure_configured();
  // With delays skipped, the virtual clock moves on by the full time asked for and the call
  // returns at once, reporting nothing left.
  if (req == nullptr || cfg.skip_delays) {
    if (req != nullptr) slept(ns_of(*req));
    if (rem != nullptr) *rem = timespec{0, 0};
    return 0;
  }
  timespec left{};
  const int r = real_nanosleep(req, &left);
  // A sleep cut short by a signal counts for the time it lasted: 10 ms asked for with 4 ms left
  // moves the clock by 6 ms. left is a local because the program may pass a null rem.
  slept(ns_of(*req) - (r == 0 ? 0 : ns_of(left)));
  if (rem != nullptr) *rem = left;
  return r;
}

int emu_clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem) {
  NEXT(clock_nanosleep, int (*)(clockid_t, int, const struct timespec *, struct timespec *));
  ensure_configured();
  if (req == nullptr) return real_clock_nanosleep(clock, flags, req, rem);
  int64_t wanted = ns_of(*req);
  // An absolute deadline becomes a span from now on the same clock: a deadline of 12.5 s read at
  // 12.0 s is 500 ms.
  if (flags & TIMER_ABSTIME) {
    timespec now{};
    clock_gettime(clock, &now);
    wanted -= ns_of(now);
  }
  if (cfg.skip_delays) {
    slept(wanted);
    if (rem != nullptr) *rem = timespec{0, 0};
    return 0;
  }
  timespec left{};
  // Unlike nanosleep, this call returns the error number itself and not -1, and r is passed on in
  // that form.
  const int r = real_clock_nanosleep(clock, flags, req, &left);
  slept(r == 0 || (flags & TIMER_ABSTIME) ? wanted : wanted - ns_of(left));
  if (rem != nullptr) *rem = left;
  return r;
}

int emu_usleep(useconds_t us) {
  // Widened before the multiplication, since 5000000 us is 5000000000 ns and does not fit in 32
  // bits.
  const timespec t = span(int64_t(us) * 1000);
  return emu_nanosleep(&t, nullptr);
}

unsigned int emu_sleep(unsigned int s) {
  const timespec t{time_t(s), 0};
  timespec left{};
  if (emu_nanosleep(&t, &left) == 0) return 0;
  // A part of a second left counts as a whole one: 2.3 s left returns 3, and 0.3 s returns 1,
  // where 0 would tell the program that the sleep had run its full time.
  return unsigned(left.tv_sec + (left.tv_nsec > 0 ? 1 : 0));
}


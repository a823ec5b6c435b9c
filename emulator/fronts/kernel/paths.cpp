// The kernel front's view of the file system: the device nodes /dev/spidev0.N and
// /dev/gpiochipN, the sysfs files around them, what stat and access say of them, and the
// listings of /dev, which is how libgpiod finds and checks a chip. Every other path is the
// host's.
//
// Everything here may run in a signal handler: static storage only, no locks. One thread at a
// time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "fronts/kernel/kernel.h"
#include "fronts/next.h"
#include "fronts/pi_files.h"
#include "machine/config.h"
#include "machine/events.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

constexpr char kDevDir[] = "/dev";
constexpr char kSpidevPrefix[] = "/dev/spidev0.";
constexpr char kChipPrefix[] = "/dev/gpiochip";
constexpr char kBufsizFile[] = "/sys/module/spidev/parameters/bufsiz";
constexpr char kSysfsChips[] = "/sys/bus/gpio/devices/gpiochip";

// --- Paths ----------------------------------------------------------------------------------

// The N of prefix + N, digits only and nothing after them.
bool number_after(const char *path, const char *prefix, unsigned *n) {
  const size_t len = std::strlen(prefix);
  if (std::strncmp(path, prefix, len) != 0) return false;
  const char *p = path + len;
  if (*p < '0' || *p > '9' || (*p == '0' && p[1] != '\0' && p[1] != '/')) return false;
  unsigned v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + unsigned(*p - '0');
  *n = v;
  return *p == '\0' || *p == '/';
}

struct Node {
  Handle kind;   // Spidev or Chip; None: not a device node
  unsigned index;
  dev_t rdev;
};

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
    Line<64> expected;
    expected.s(kSysfsChips).u(n).s("/dev");
    if (std::strcmp(path, expected.c_str()) == 0) {
      contents.u(kGpioMajor).c(':').u(n).c('\n');
      return true;
    }
  }
  return false;
}

// --- stat and access ------------------------------------------------------------------------

template <typename St>
void char_device_stat(St *st, dev_t rdev) {
  std::memset(st, 0, sizeof *st);
  st->st_dev = makedev(0, 5);   // devtmpfs
  st->st_ino = 1000 + minor(rdev) + 64 * major(rdev);
  st->st_mode = S_IFCHR | 0660;
  st->st_nlink = 1;
  st->st_rdev = rdev;
  st->st_blksize = 4096;
}

int real_fstat(int fd, struct stat *st) {
  EMU_NEXT(fstat, int (*)(int, struct stat *));
  return real_fstat(fd, st);
}
int real_fstat(int fd, struct stat64 *st) {
  EMU_NEXT(fstat64, int (*)(int, struct stat64 *));
  return real_fstat64(fd, st);
}

// stat of an emulated path: true done (0 or -1 with errno in *result), false not an emulated
// path. The Pi's own files are seen as the kernel front serves them.
template <typename St>
bool emulated_stat(const char *path, St *st, int *result) {
  if (path == nullptr) return false;
  ensure_configured();
  const Node node = dev_node(path);
  if (node.kind != Handle::None) {
    char_device_stat(st, node.rdev);
    *result = 0;
    return true;
  }
  int fd = -1;
  if (!take_open(path, O_RDONLY | O_CLOEXEC, &fd)) return false;
  if (fd < 0) {
    *result = -1;
    return true;
  }
  *result = real_fstat(fd, st);
  real_close(fd);
  st->st_mode = S_IFREG | 0444;
  return true;
}

template <typename St>
bool device_fstat(int fd, St *st) {
  dev_t rdev = 0;
  if (!kernel_device_of(fd, &rdev)) return false;
  char_device_stat(st, rdev);
  return true;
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

struct Listing {
  DIR *dir;
  unsigned next;
  dirent entry;
  dirent64 entry64;
};
Listing g_listings[8];

Listing *listing(DIR *dir) {
  for (Listing &l : g_listings)
    if (dir != nullptr && l.dir == dir) return &l;
  return nullptr;
}

dirent *real_next_entry(DIR *dir, dirent *) {
  EMU_NEXT(readdir, dirent *(*)(DIR *));
  return real_readdir(dir);
}
dirent64 *real_next_entry(DIR *dir, dirent64 *) {
  EMU_NEXT(readdir64, dirent64 *(*)(DIR *));
  return real_readdir64(dir);
}

template <typename Entry>
Entry *read_listing(Listing &l, Entry &slot) {
  while (Entry *e = real_next_entry(l.dir, &slot))
    if (!hidden(e->d_name)) return e;
  std::memset(&slot, 0, sizeof slot);
  if (!extra_entry(l.next, slot.d_name, sizeof slot.d_name)) return nullptr;
  slot.d_ino = 1000 + l.next;
  slot.d_type = DT_CHR;
  slot.d_reclen = sizeof slot;
  ++l.next;
  return &slot;
}

// The next entry of a listing as the program's readdir sees it.
template <typename Entry>
Entry *next_entry(DIR *dir) {
  Listing *l = listing(dir);
  if (l == nullptr) return real_next_entry(dir, static_cast<Entry *>(nullptr));
  if constexpr (std::is_same_v<Entry, dirent>) return read_listing(*l, l->entry);
  else return read_listing(*l, l->entry64);
}

template <typename Entry>
int scan_dev(const char *dir, Entry ***list, int (*filter)(const Entry *),
             int (*compar)(const Entry **, const Entry **), Entry *(*read_one)(DIR *)) {
  DIR *d = opendir(dir);
  if (d == nullptr) return -1;
  Entry **entries = nullptr;
  size_t count = 0, cap = 0;
  while (Entry *e = read_one(d)) {
    if (filter != nullptr && filter(e) == 0) continue;
    if (count == cap) {
      cap = cap == 0 ? 16 : cap * 2;
      auto **grown = static_cast<Entry **>(std::realloc(entries, cap * sizeof *entries));
      if (grown == nullptr) break;
      entries = grown;
    }
    auto *copy = static_cast<Entry *>(std::malloc(sizeof(Entry)));
    if (copy == nullptr) break;
    std::memcpy(copy, e, sizeof(Entry));
    entries[count++] = copy;
  }
  closedir(d);
  if (compar != nullptr && count > 1) {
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

}  // namespace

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
  if (pwm_path_open(path, flags, result)) return true;
  Line<64> contents;
  if (!sysfs_file(path, contents)) return false;
  mark_activity();
  const bool read_only = (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0;
  *result = read_only ? serve(contents.data(), contents.size(), flags) : -EACCES;
  return true;
}

bool kernel_fstat(int fd, struct stat *st) { return device_fstat(fd, st); }
bool kernel_fstat(int fd, struct stat64 *st) { return device_fstat(fd, st); }
bool kernel_stat(const char *path, struct stat *st, int *result) { return emulated_stat(path, st, result); }
bool kernel_stat(const char *path, struct stat64 *st, int *result) { return emulated_stat(path, st, result); }

// access on an emulated path: the devices as their permissions allow, the files read-only.
bool kernel_access(const char *path, int mode, int *result) {
  struct stat st;
  int r = 0;
  if (!emulated_stat(path, &st, &r)) return false;
  if (r != 0) {
    *result = -1;
    return true;
  }
  int err = 0;
  if (S_ISCHR(st.st_mode)) {
    const bool denied = (major(st.st_rdev) == kSpidevMajor && cfg.failure == Failure::SpidevDenied) ||
                        (major(st.st_rdev) == kGpioMajor && cfg.failure == Failure::GpioDenied);
    if ((mode & X_OK) || (denied && (mode & (R_OK | W_OK)))) err = EACCES;
  } else if (mode & (W_OK | X_OK)) {
    err = EACCES;
  }
  if (err != 0) errno = err;
  *result = err != 0 ? -1 : 0;
  return true;
}

void kernel_opened_dir(const char *name, DIR *dir) {
  if (dir == nullptr || !is_dev_dir(name)) return;
  ensure_configured();
  for (Listing &l : g_listings)
    if (l.dir == nullptr) {
      l.dir = dir;
      l.next = 0;
      break;
    }
}

bool kernel_readdir(DIR *dir, dirent **entry) {
  Listing *l = listing(dir);
  if (l == nullptr) return false;
  *entry = read_listing(*l, l->entry);
  return true;
}

bool kernel_readdir(DIR *dir, dirent64 **entry) {
  Listing *l = listing(dir);
  if (l == nullptr) return false;
  *entry = read_listing(*l, l->entry64);
  return true;
}

void kernel_closed_dir(DIR *dir) {
  if (Listing *l = listing(dir)) l->dir = nullptr;
}

void kernel_rewound_dir(DIR *dir) {
  if (Listing *l = listing(dir)) l->next = 0;
}

bool kernel_scandir(const char *dir, dirent ***list, int (*filter)(const dirent *),
                    int (*compar)(const dirent **, const dirent **), int *result) {
  if (!is_dev_dir(dir)) return false;
  *result = scan_dev(dir, list, filter, compar, next_entry<dirent>);
  return true;
}

bool kernel_scandir(const char *dir, dirent64 ***list, int (*filter)(const dirent64 *),
                    int (*compar)(const dirent64 **, const dirent64 **), int *result) {
  if (!is_dev_dir(dir)) return false;
  *result = scan_dev(dir, list, filter, compar, next_entry<dirent64>);
  return true;
}

}  // namespace bcm2835_emu::detail

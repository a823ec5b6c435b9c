// The kernel front: the emulated Pi's kernel devices over the same SoC and panel model as the
// bcm2835 front. spidev (spidev.cpp) and the GPIO character devices (gpiochip.cpp) answer the
// requests of the descriptors that descriptors.cpp hands out when a program opens their paths
// (paths.cpp), the files around them (/dev's listing, stat, sysfs) say what a Pi's kernel says,
// and the program's sleeps move the model's clock (clock.cpp). The C library's calls reach all
// of it through fronts/libc.cpp alone. Only the preload library carries it; the bcm2835
// library links absent.cpp in its place, which answers every call below that the rest of the
// emulator makes as a machine without the front.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>

namespace bcm2835_emu {
enum class Fault;
}

namespace bcm2835_emu::detail {

class Text;

// Whether this library carries the kernel front: then the Pi boots with the kernel's SPI driver
// holding SPI0's pins (when SPI is on).
bool kernel_front_carried();

// The devices as a freshly booted Pi has them; called when the emulator is configured.
void kernel_power_on();
// Before the machine is renewed: every device descriptor the program still has is closed.
void kernel_power_off();

// --- What the C library's calls ask the front (fronts/libc.cpp) ------------------------------
// Each answers for the front's own paths, descriptors and listings: true when it has (result as
// the call returns it, errno set where it fails), false when the call is the host's. The bcm2835
// library answers false to every one (absent.cpp).

// Descriptors (descriptors.cpp).
bool kernel_ioctl(int fd, unsigned long request, void *arg, int *result);
bool kernel_read(int fd, void *buf, size_t n, ssize_t *result);
bool kernel_write(int fd, const void *buf, size_t n, ssize_t *result);
// A descriptor is being closed: a device's is forgotten, and the device released with the
// last descriptor of its open file.
void kernel_forget(int fd);
// Copies of descriptors (dup, dup2, dup3, fcntl's F_DUPFD and F_DUPFD_CLOEXEC), made by the
// host: a device's copy shares its open file. Before a copy onto `to` (dup2, dup3): true when
// the front could not track it (errno set), and the host's call is not to be made.
bool kernel_copy_refused(int fd, int to);
// After the host's call, with what it returned (the copy, or -1): the same, or -1 with errno
// set when the front cannot track the copy (which it has closed again).
int kernel_copied(int fd, int copy);
// A stream on a device descriptor (fopen, fdopen): its writes, reads and close go through the
// front as the descriptor's own would; nullptr for any other descriptor.
FILE *kernel_stream(int fd, const char *mode);

// Paths and listings (paths.cpp). The stat of a device descriptor (spidev or a chip) too.
bool kernel_fstat(int fd, struct stat *st);
bool kernel_fstat(int fd, struct stat64 *st);
bool kernel_stat(const char *path, struct stat *st, int *result);
bool kernel_stat(const char *path, struct stat64 *st, int *result);
bool kernel_access(const char *path, int mode, int *result);
void kernel_opened_dir(const char *name, DIR *dir);
bool kernel_readdir(DIR *dir, struct dirent **entry);
bool kernel_readdir(DIR *dir, struct dirent64 **entry);
void kernel_closed_dir(DIR *dir);
void kernel_rewound_dir(DIR *dir);
bool kernel_scandir(const char *dir, struct dirent ***list, int (*filter)(const struct dirent *),
                    int (*compar)(const struct dirent **, const struct dirent **), int *result);
bool kernel_scandir(const char *dir, struct dirent64 ***list, int (*filter)(const struct dirent64 *),
                    int (*compar)(const struct dirent64 **, const struct dirent64 **), int *result);

// The program's sleeps are the model's time, and so is the monotonic clock it reads (clock.cpp).
bool kernel_clock_gettime(clockid_t clock, struct timespec *ts, int *result);
bool kernel_nanosleep(const struct timespec *req, struct timespec *rem, int *result);
bool kernel_clock_nanosleep(clockid_t clock, int flags, const struct timespec *req,
                            struct timespec *rem, int *result);

// --- Paths and descriptors (paths.cpp, descriptors.cpp) ------------------------------------

// The kernel's paths: /dev/spidev0.N, /dev/gpiochipN and the sysfs files around them. Opens
// one as open does (*result: a descriptor, or -errno); false: not one of them.
bool kernel_path_open(const char *path, int flags, int *result);

enum class Handle : uint8_t { None, Spidev, Chip, LineRequest, LineHandle, LineEvent, PwmAttr };

// A new descriptor of this kind on the object of that index (a spidev minor, a chip, a request):
// a kernel descriptor that polls and reads as an idle device does; -errno on failure.
int kernel_adopt(Handle kind, unsigned index, bool cloexec, bool nonblock);

// The device node an open spidev or chip descriptor is of; false for any other descriptor.
bool kernel_device_of(int fd, dev_t *rdev);
// The host's close, under the front.
int real_close(int fd);

// A program started or stopped driving the panel (a spidev descriptor or a line request on the
// main chip): the last one to stop saves the emulator's outputs.
void panel_user_joined();
void panel_user_left();

// The errno's name, for the emulator's lines ("EBUSY").
const char *errno_name(int err);

// A refused request, said as a protocol error ("<what>: <why> (EBUSY)"); returns -err.
int refuse(int err, const Text &what);

// --- spidev (spidev.cpp) --------------------------------------------------------------------

constexpr unsigned kSpidevMajor = 153;
constexpr unsigned kSpidevs = 2;   // /dev/spidev0.0 (CE0, the panel's) and /dev/spidev0.1 (CE1)

void spidev_power_on();
bool spidev_exists();
int spidev_open(unsigned minor, int flags);   // descriptor, or -errno
void spidev_release(unsigned minor);
int spidev_ioctl(unsigned minor, unsigned long request, void *arg);   // >= 0, or -errno
ssize_t spidev_write(unsigned minor, const void *data, size_t n);
ssize_t spidev_read(unsigned minor, void *data, size_t n);
// SPI transfers that went through since power-on: what a fault waits for.
uint64_t spidev_transfers();
// Whether the configured fault of this kind has struck.
bool fault_struck(Fault fault);

// --- GPIO character devices (gpiochip.cpp) --------------------------------------------------

constexpr unsigned kGpioMajor = 254;

void gpio_power_on();
unsigned gpio_chip_count();
unsigned gpio_chip_number(unsigned chip);   // N of /dev/gpiochipN
bool gpio_chip_by_number(unsigned number, unsigned *chip);
int gpio_chip_open(unsigned chip, int flags);   // descriptor, or -errno
// `watched`: the lines this chip descriptor watches for changes of their info.
int gpio_chip_ioctl(unsigned chip, uint64_t *watched, unsigned long request, void *arg);
int gpio_request_ioctl(unsigned request_index, unsigned long request, void *arg);
size_t gpio_event_size(Handle kind);   // what one read of a descriptor of this kind returns
void gpio_request_release(unsigned request_index);

// --- The PWM class (pwm.cpp) ----------------------------------------------------------------

// The chips the overlay puts in /sys/class/pwm; none without it.
void pwm_power_on();
// Opens a path under /sys/class/pwm as open does (*result: a descriptor, or -errno); false: a
// path elsewhere. A class path the emulated Pi does not have is ENOENT, whatever the host has.
bool pwm_path_open(const char *path, int flags, int *result);
// A write to, or a read from, an attribute opened for writing: one store, or its show from
// *offset on. Bytes, or -errno.
ssize_t pwm_attr_write(unsigned index, const void *data, size_t n);
ssize_t pwm_attr_read(unsigned index, uint64_t *offset, void *data, size_t n);

}  // namespace bcm2835_emu::detail

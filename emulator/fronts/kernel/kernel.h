// The kernel front: the emulated Pi's kernel devices over the same SoC and panel model as the
// bcm2835 front. spidev (spidev.cpp) and the GPIO character devices (gpiochip.cpp) answer the
// requests of the descriptors that front.cpp hands out when a program opens their paths,
// and the files around them (/dev's listing, stat, sysfs) say what a Pi's kernel says. Only the
// preload library carries it; the bcm2835 library links absent.cpp in its place, which answers
// the three calls below that the rest of the emulator makes as a machine without the front.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// --- Paths and descriptors (front.cpp) -----------------------------------------------

// The kernel's paths: /dev/spidev0.N, /dev/gpiochipN and the sysfs files around them. Opens
// one as open does (*result: a descriptor, or -errno); false: not one of them.
bool kernel_path_open(const char *path, int flags, int *result);

enum class Handle : uint8_t { None, Spidev, Chip, LineRequest, LineHandle, LineEvent };

// A new descriptor of this kind on the object of that index (a spidev minor, a chip, a request):
// a kernel descriptor that polls and reads as an idle device does; -errno on failure.
int kernel_adopt(Handle kind, unsigned index, bool cloexec, bool nonblock);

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

}  // namespace bcm2835_emu::detail

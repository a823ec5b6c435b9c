// The state of the emulated Pi's kernel devices, as a part of the machine (machine/machine.h):
// the descriptors the front has handed out, spidev's two devices and the GPIO controllers with
// their requests. Plain data, so that the machine's power-on is a fresh value.
#pragma once

#include <linux/gpio.h>

#include <cstdint>

#include "bcm2835_emu.h"
#include "fronts/kernel/kernel.h"

namespace bcm2835_emu::detail {

constexpr int kMaxFd = 1024;   // descriptors the front keeps track of
constexpr unsigned kMaxChips = 8;
constexpr unsigned kMaxLines = 64;
constexpr unsigned kMaxRequests = 64;

// An open file of one of the devices (descriptors.cpp): what the kernel's struct file is, shared
// by every copy of the descriptor that opened it (dup, dup2, fcntl's F_DUPFD).
struct OpenDevice {
  Handle kind = Handle::None;
  unsigned index = 0;
  uint64_t watched = 0;   // chips: the lines watched for info changes
  unsigned refs = 0;      // descriptors of it; 0: the slot is free
};

// One spidev device (spidev.cpp).
struct Spidev {
  uint32_t mode = 0;        // the device's mode bits as requested
  uint8_t bits = 8;         // bits per word
  uint32_t speed_hz = 0;    // the rate transfers ask for when they name none
  unsigned users = 0;       // open files
  bool cs_held = false;     // chip select left asserted after a message (cs_change on its last)
};

// GPIO controllers and requests (gpiochip.cpp).
struct LineState {
  bool requested;            // by a request, or by a kernel driver
  bool by_kernel;            // a kernel driver's: never released
  char consumer[GPIO_MAX_NAME_SIZE];
  uint64_t flags;            // GPIO_V2_LINE_FLAG_* of the request: active low, drive, bias, edges
  bool output, level;        // direction and physical level, on the chips the SoC model lacks
};

struct ChipState {
  const GpioChip *chip;
  bool main;                 // the SoC's own controller: lines are the SoC model's
  LineState line[kMaxLines];
};

struct GpioRequest {
  bool used;
  Handle kind;
  unsigned chip;
  unsigned lines;
  uint32_t offsets[kMaxLines];
};

// The PWM class (pwm.cpp): each channel's state as the core keeps it (pwm->state), and who
// has it.
constexpr unsigned kMaxPwmChips = 2;
constexpr unsigned kMaxPwmChannels = 4;

struct PwmChannelState {
  bool exported;             // through sysfs: pwmM is there
  bool by_kernel;            // requested by a kernel driver: export is EBUSY
  char consumer[16];         // that driver
  uint64_t period, duty;     // nanoseconds
  bool inversed, enabled;
};

struct PwmChipState {
  unsigned number;           // N of /sys/class/pwm/pwmchipN
  unsigned npwm;
  uint64_t clock_hz;         // the PWM's clock, which the driver counts the period in
  bool rp1;                  // pwm-rp1's: any state, counted in whole clock periods; otherwise
                             // pwm-bcm2835's: a period of 2 to 2^32 - 1 clocks
  const char *uevent;        // its device's uevent file
  bool drives_soc;           // its channels reach the header: the SoC model's PWM
  PwmChannelState channel[kMaxPwmChannels];
};

struct KernelDevices {
  // Each descriptor's open file: 0 for none (not a device's), else 1 + its slot in `files`.
  // There are never more open files than descriptors.
  uint16_t fd_file[kMaxFd]{};
  OpenDevice files[kMaxFd]{};
  unsigned panel_users = 0;   // open files driving the panel (spidev, lines of the main chip)
  Spidev spidev[kSpidevs]{};
  // The monotonic clock the program reads (clock.cpp): the virtual time, from the host's
  // monotonic time when the program first read it; and where the two stood at the last read.
  bool clock_read = false;
  int64_t clock_base_ns = 0;
  int64_t clock_host_ns = 0;
  uint64_t clock_virtual_us = 0;
  uint64_t spi_transfers = 0;   // spidev's transfers since power-on: what a fault waits for
  GpioChip main_chip{};       // the board's main controller, as a chip record
  ChipState chips[kMaxChips]{};
  unsigned chip_count = 0;
  GpioRequest requests[kMaxRequests]{};
  PwmChipState pwm_chips[kMaxPwmChips]{};
  unsigned pwm_chip_count = 0;
};

}  // namespace bcm2835_emu::detail

// The device layer over the kernel's own devices: SPI through spidev (/dev/spidevBUS.CS as
// configured, /dev/spidev0.0 by default, with a small writer of its own) and the control lines
// through the GPIO character device's second interface. It runs on every Pi from the Zero to
// the 5, 32- or 64-bit, for a user in the spi and gpio groups: no root, no library, none of the
// SoC's registers.
//
// A transfer or a line change that fails while the program runs is said once, on standard
// error, in one line naming the device, the operation and the error; the lines are then
// released and the device closed, every later call does nothing, and DEV_ModuleError tells
// the program, which ends with status 1.
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/spi/spidev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "DEV_Config.h"
#include "dev_board.h"

int32_t DEV_RST_PIN = 0;
int32_t DEV_DC_PIN = 0;
int32_t DEV_CS_PIN = 0;
int32_t DEV_BL_PIN = 0;

namespace {

// The configured SPI device: /dev/spidev0.0 unless configured otherwise.
char g_spi_device[32] = "/dev/spidev0.0";
constexpr char kBufsizParameter[] = "/sys/module/spidev/parameters/bufsiz";
constexpr uint32_t kDefaultBufsiz = 4096;
constexpr char kDeviceDir[] = "/dev";
constexpr char kChipPrefix[] = "gpiochip";
constexpr char kConsumer[] = "lcd2inch";

// The main GPIO controller of each Pi generation, by the label its kernel driver gives it; the
// chips' numbers differ between kernels and boards.
constexpr std::string_view kPiChipLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

// The lines of the one request, in its order: D/C, then reset and backlight where they are
// wired. Chip select is not among them: the kernel's SPI driver holds it and drives it around
// every transfer.
constexpr uint32_t kHeldLines = 3;
struct HeldLines {
  uint32_t offsets[kHeldLines] = {};
  uint64_t levels = 0;   // each line's first level, by its bit in the request
  uint32_t count = 0;
};
HeldLines g_held;

// Consecutive data writes are joined into transfers of up to spidev's buffer size, here; a
// whole frame is the most that is ever joined.
constexpr uint32_t kJoinMax = 240 * 2 * 320;

constexpr char kNotAPi[] =
    "This machine is not a Raspberry Pi (no Raspberry Pi model in "
    "/sys/firmware/devicetree/base/model): run %s on a Pi, or here on the emulated one: %s\n";
constexpr char kNoSpidev[] =
    "%s does not exist: SPI is off; turn it on with sudo raspi-config nonint do_spi 0 "
    "(or dtparam=spi=on in /boot/firmware/config.txt) and reboot\n";
constexpr char kSpidevDenied[] =
    "%s: permission denied: join the spi group (sudo usermod -aG spi $USER, then log "
    "in again) or run with sudo\n";
constexpr char kGpioDenied[] =
    "/dev/%s: permission denied: join the gpio group (sudo usermod -aG gpio $USER, then log in "
    "again) or run with sudo\n";
constexpr char kNoPiChip[] =
    "No GPIO chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 in /dev: the Pi's GPIO "
    "driver is missing; boot a Raspberry Pi kernel (a container needs /dev/gpiochip* passed "
    "in)\n";

struct Devices {
  int spi_fd = -1;               // the configured spidev, ours alone
  uint32_t speed_hz = 0;         // the rate spidev took for its transfers
  uint32_t chunk = kDefaultBufsiz;   // most bytes one transfer carries
  uint32_t pending = 0;          // joined bytes not yet sent
  int request_fd = -1;           // the line request holding DC, RST and BL
  char chip[GPIO_MAX_NAME_SIZE] = {};   // the request's chip, "gpiochipN", for the failure line
  uint64_t outputs = 0;          // held lines that are outputs, by Held bit
  uint64_t levels = 0;           // the level each held line drives as an output (its latch)
  int error = 0;                 // the first run-time failure's errno since DEV_ModuleInit
};
Devices g_dev;
uint8_t g_joined[kJoinMax];

// Set while the device layer is in the middle of its own work, which the stop, run from a
// signal handler, must not cut across.
volatile sig_atomic_t g_busy = 0;

class Busy {
 public:
  Busy() : previous_(g_busy) { g_busy = 1; }
  ~Busy() { g_busy = previous_; }
  Busy(const Busy &) = delete;
  Busy &operator=(const Busy &) = delete;

 private:
  sig_atomic_t previous_;
};

uint32_t held_index(uint16_t pin, bool *held) {
  for (uint32_t i = 0; i < g_held.count; ++i)
    if (g_held.offsets[i] == pin) {
      *held = g_dev.request_fd >= 0;
      return i;
    }
  *held = false;
  return 0;
}

uint64_t bit(uint32_t index) { return uint64_t(1) << index; }

// DC low, the controller out of reset (LCD_Init resets it), the backlight as configured (on
// unless its brightness is 0) unless PWM dims it.
HeldLines held_lines(const LCD_Config &config, bool dimmed) {
  HeldLines h;
  h.offsets[h.count++] = uint32_t(DEV_DC_PIN);
  if (DEV_RST_PIN != LCD_PIN_NONE) {
    h.levels |= bit(h.count);
    h.offsets[h.count++] = uint32_t(DEV_RST_PIN);
  }
  if (DEV_BL_PIN != LCD_PIN_NONE && !dimmed) {
    // A line with PWM but no PWM offered has been said already.
    uint8_t channel = 0, function = 0;
    if (DEV_Backlight_Level(config, DEV_Pwm_Line(DEV_BL_PIN, &channel, &function))) h.levels |= bit(h.count);
    h.offsets[h.count++] = uint32_t(DEV_BL_PIN);
  }
  return h;
}

// "25, 27 and 18": the held lines as the messages name them.
void name_lines(const HeldLines &h, char *text, size_t size) {
  text[0] = '\0';
  size_t used = 0;
  for (uint32_t i = 0; i < h.count && used < size; ++i) {
    const char *separator = i == 0 ? "" : i + 1 == h.count ? " and " : ", ";
    const int n = std::snprintf(text + used, size - used, "%s%u", separator, unsigned(h.offsets[i]));
    if (n < 0) break;
    used += size_t(n);
  }
}

// --- Run-time failures ---------------------------------------------------------------------

void release();

// Only write(2) and the C library's fixed tables here: a failure may be met by the stop, which
// may run in a signal handler.
void append(char *line, size_t size, size_t *used, const char *text) {
  while (*text != '\0' && *used + 1 < size) line[(*used)++] = *text++;
  line[*used] = '\0';
}

void append_number(char *line, size_t size, size_t *used, unsigned long value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[24];
  for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  append(line, size, used, text);
}

// The first failure is said and kept, and the devices let go; later ones (there are none once
// the devices are closed) would be quiet. "<program>: <device>: <operation> failed: <error>".
void fail(const char *device, const char *operation, const unsigned long *number,
          const char *after, int err) {
  if (g_dev.error != 0) return;
  g_dev.error = err != 0 ? err : EIO;
  char line[320];
  size_t used = 0;
  line[0] = '\0';
  append(line, sizeof line, &used, program_invocation_short_name);
  append(line, sizeof line, &used, ": ");
  append(line, sizeof line, &used, device);
  append(line, sizeof line, &used, ": ");
  append(line, sizeof line, &used, operation);
  if (number != nullptr) append_number(line, sizeof line, &used, *number);
  append(line, sizeof line, &used, after);
  append(line, sizeof line, &used, " failed: ");
  const char *description = strerrordesc_np(g_dev.error);
  const char *name = strerrorname_np(g_dev.error);
  append(line, sizeof line, &used, description != nullptr ? description : "unknown error");
  if (name != nullptr) {
    append(line, sizeof line, &used, " (");
    append(line, sizeof line, &used, name);
    append(line, sizeof line, &used, ")");
  }
  append(line, sizeof line, &used, "; the panel's lines are released and the device closed\n");
  const char *text = line;
  size_t left = used < sizeof line - 1 ? used : sizeof line - 1;
  if (left > 0 && line[left - 1] != '\n') line[left - 1] = '\n';
  while (left > 0) {
    const ssize_t done = write(STDERR_FILENO, text, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    text += done;
    left -= size_t(done);
  }
  g_dev.pending = 0;
  release();
}

void fail(const char *device, const char *operation, unsigned long number, const char *after, int err) {
  fail(device, operation, &number, after, err);
}

void fail_line(const char *operation, uint32_t index, int err) {
  char device[sizeof "/dev/" + sizeof g_dev.chip] = "/dev/";
  std::memcpy(device + 5, g_dev.chip, sizeof g_dev.chip);
  fail(device, operation, unsigned(g_held.offsets[index]), "", err);
}

// --- SPI ----------------------------------------------------------------------------------

// spidev's buffer size as the module was loaded with it; the default when it cannot be read.
uint32_t spidev_bufsiz() {
  const int fd = open(kBufsizParameter, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kDefaultBufsiz;
  char text[16] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return kDefaultBufsiz;
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || value == 0 || value > 0xFFFFFFFFul) return kDefaultBufsiz;
  return uint32_t(value);
}

// Data goes out through write(2), not SPI_IOC_MESSAGE. The kernel's spidev_write takes any
// count up to bufsiz and sends it as one transfer from its bounce buffer, at the rate set with
// SPI_IOC_WR_MAX_SPEED_HZ and with no receive buffer. spidev_message instead counts each
// transfer against bufsiz rounded up to ARCH_KMALLOC_MINALIGN (ALIGN(u_tmp->len, ...): 128
// bytes on arm64 kernels before 6.5, 64 on 32-bit ARM), so with a buffer smaller than that
// alignment every message fails with EMSGSIZE (drivers/spi/spidev.c, spidev_write and
// spidev_message). A write refused with EMSGSIZE all the same (a buffer size that could not be
// read) is tried again in halves, down to one byte.
void send(const uint8_t *data, uint32_t len) {
  while (len > 0 && g_dev.spi_fd >= 0) {
    const uint32_t take = std::min(len, g_dev.chunk);
    const ssize_t done = write(g_dev.spi_fd, data, take);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EMSGSIZE && take > 1) {
      g_dev.chunk = take / 2;
      continue;
    }
    if (done <= 0) {
      fail(g_spi_device, "SPI write of ", take, take == 1 ? " byte" : " bytes", done < 0 ? errno : EIO);
      return;
    }
    data += done;
    len -= uint32_t(done);
  }
}

// What is joined goes out, as one transfer: it is never more than the buffer takes.
void flush() {
  const uint32_t pending = g_dev.pending;
  g_dev.pending = 0;
  if (pending > 0) send(g_joined, pending);
}

void close_spi() {
  // A close that reports an error has let the descriptor go all the same.
  if (g_dev.spi_fd >= 0) close(g_dev.spi_fd);
  g_dev.spi_fd = -1;
  g_dev.pending = 0;
}

// Opens and sets up the SPI device; on failure it is closed again and the cause said. Mode,
// word size and rate are all set: spidev keeps what an earlier program left until the device
// is unbound, the rate alone going back to the device tree's when the last user closes it.
bool open_spi(uint32_t rate_hz) {
  // Opened again (DEV_SPI_Init once more): what is joined goes out and the old descriptor goes.
  flush();
  close_spi();
  const char *device = g_spi_device;
  const int fd = open(device, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) std::fprintf(stderr, kNoSpidev, device);
    else if (err == EACCES || err == EPERM) std::fprintf(stderr, kSpidevDenied, device);
    else
      std::fprintf(stderr, "%s cannot be opened (%s): check that SPI is on and that nothing "
                  "else holds the device\n",
                  device, std::strerror(err));
    return false;
  }
  g_dev.spi_fd = fd;
  // Clock mode 0, most significant bit first, chip select active low and driven, four wires.
  uint8_t mode = SPI_MODE_0;
  if (ioctl(fd, SPI_IOC_WR_MODE, &mode) != 0) {
    std::fprintf(stderr, "%s refuses SPI mode 0 with the most significant bit first (%s): "
                "the panel needs both; drive it from the Pi's own SPI0 (dtparam=spi=on)\n",
                device, std::strerror(errno));
    close_spi();
    return false;
  }
  uint8_t bits = 8;
  if (ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) != 0) {
    std::fprintf(stderr, "%s refuses 8-bit words (%s): drive the panel from the Pi's own "
                "SPI0 (dtparam=spi=on)\n",
                device, std::strerror(errno));
    close_spi();
    return false;
  }
  // The kernel's drivers round a rate down to what their divider allows: the rated clock is
  // asked for, and whatever spidev reports back is what its transfers ask for.
  uint32_t rate = rate_hz;
  if (ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &rate) != 0 || ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &rate) != 0) {
    std::fprintf(stderr, "%s refuses a clock of %u Hz (%s): drive the panel from the Pi's own "
                "SPI0 (dtparam=spi=on)\n",
                device, unsigned(rate_hz), std::strerror(errno));
    close_spi();
    return false;
  }
  g_dev.speed_hz = rate;
  g_dev.chunk = std::min(spidev_bufsiz(), kJoinMax);
  if (!DEV_Quiet())
    std::fprintf(stderr, "SPI device %s: mode 0, 8-bit words, MSB first, %u Hz, up to %u bytes a transfer\n",
              device, unsigned(g_dev.speed_hz), unsigned(g_dev.chunk));
  return true;
}

// --- GPIO ---------------------------------------------------------------------------------

struct Chip {
  int fd = -1;
  unsigned number = 0;
  gpiochip_info info{};
};

bool is_pi_label(const char *label) {
  return std::find(std::begin(kPiChipLabels), std::end(kPiChipLabels), std::string_view(label)) !=
         std::end(kPiChipLabels);
}

// The lowest-numbered chip in /dev with a Pi label, opened; fd -1 when there is none (the cause
// said).
Chip find_pi_chip() {
  Chip found;
  bool denied = false;
  char denied_name[NAME_MAX + 1] = {};
  DIR *dir = opendir(kDeviceDir);
  if (dir != nullptr) {
    while (const dirent *entry = readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name.substr(0, sizeof kChipPrefix - 1) != kChipPrefix) continue;
      char *end = nullptr;
      const unsigned long number = std::strtoul(entry->d_name + sizeof kChipPrefix - 1, &end, 10);
      if (end == entry->d_name + sizeof kChipPrefix - 1 || *end != '\0') continue;
      if (found.fd >= 0 && number >= found.number) continue;
      char path[sizeof kDeviceDir + NAME_MAX + 1];
      std::snprintf(path, sizeof path, "%s/%s", kDeviceDir, entry->d_name);
      const int fd = open(path, O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        if ((errno == EACCES || errno == EPERM) && !denied) {
          denied = true;
          std::snprintf(denied_name, sizeof denied_name, "%s", entry->d_name);
        }
        continue;
      }
      gpiochip_info info{};
      if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && is_pi_label(info.label)) {
        if (found.fd >= 0) close(found.fd);
        found.fd = fd;
        found.number = unsigned(number);
        found.info = info;
      } else {
        close(fd);
      }
    }
    closedir(dir);
  }
  if (found.fd < 0) {
    if (denied) std::fprintf(stderr, kGpioDenied, denied_name);
    else std::fprintf(stderr, "%s", kNoPiChip);
  }
  return found;
}

// A line some other consumer holds is named before anything is requested: a request that fails
// halfway would leave the lines before the busy one driven.
bool lines_free(const Chip &chip, const HeldLines &lines) {
  for (uint32_t i = 0; i < lines.count; ++i) {
    const uint32_t offset = lines.offsets[i];
    gpio_v2_line_info info{};
    info.offset = offset;
    if (ioctl(chip.fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
      std::fprintf(stderr, "%s has no GPIO %u (%s): this is not the Pi's main GPIO controller\n",
                  chip.info.name, unsigned(offset), std::strerror(errno));
      return false;
    }
    if ((info.flags & GPIO_V2_LINE_FLAG_USED) != 0) {
      if (info.consumer[0] != '\0')
        std::fprintf(stderr, "GPIO %u is in use by \"%s\": stop that program or remove the overlay that "
                    "claims the line, then run again\n",
                    unsigned(offset), info.consumer);
      else
        std::fprintf(stderr, "GPIO %u is in use by the kernel: remove the overlay that claims the line, "
                    "then run again\n",
                    unsigned(offset));
      return false;
    }
  }
  return true;
}

// The lines held from here to the end of the process, at their first levels.
bool request_lines(const Chip &chip, const HeldLines &lines) {
  if (!lines_free(chip, lines)) return false;
  gpio_v2_line_request request{};
  std::copy(lines.offsets, lines.offsets + lines.count, request.offsets);
  std::snprintf(request.consumer, sizeof request.consumer, "%s", kConsumer);
  request.num_lines = lines.count;
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = lines.levels;
  request.config.attrs[0].mask = bit(lines.count) - 1;
  char names[64];
  name_lines(lines, names, sizeof names);
  if (ioctl(chip.fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    std::fprintf(stderr, "%s refused GPIO %s to %s (%s)\n", chip.info.name, names, kConsumer,
                std::strerror(errno));
    return false;
  }
  g_dev.request_fd = request.fd;
  std::snprintf(g_dev.chip, sizeof g_dev.chip, "%s", chip.info.name);
  g_dev.outputs = bit(lines.count) - 1;
  g_dev.levels = lines.levels;
  if (!DEV_Quiet())
    std::fprintf(stderr, "GPIO chip /dev/%s (%s): GPIO %s held as %s\n", chip.info.name,
              chip.info.label, names, kConsumer);
  return true;
}

// --- The backlight through the kernel's PWM class -----------------------------------------

// 10 kHz: far above any flicker the eye or a camera's rolling shutter sees, still slow enough
// for the module's backlight switch (a small transistor, whose edges take well under a
// microsecond) to keep each 1 % step, 1 us, distinct; and a whole number of the clocks both
// Pi PWMs count in (100 MHz on the BCM2835, 50 MHz on the RP1), so every percent is exact.
constexpr unsigned long kPwmPeriodNs = 100000;
constexpr char kPwmClass[] = "/sys/class/pwm/pwmchip";
// Chips are numbered from 0 as they are added; a Pi has two or three.
constexpr unsigned kPwmChipsLooked = 32;
// Right after an export, udev is still handing the new channel's files to the gpio group
// (Raspberry Pi OS's 99-com.rules): a write refused for that while is tried again.
constexpr unsigned kPwmSettleTries = 100;
constexpr long kPwmSettleNs = 10000000;

struct PwmRoute {
  bool found = false;
  unsigned chip = 0;      // N of pwmchipN
  unsigned channel = 0;
  char base[64] = {};     // /sys/class/pwm/pwmchipN/pwmM/
  bool active_low = false;
  unsigned long lit_duty = 0;   // the duty cycle of the brightness last asked for above 0
};
PwmRoute g_pwm;

// Whether a line of a uevent file is there, whole.
bool has_line(std::string_view text, std::string_view line) {
  for (size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1))
    if ((at == 0 || text[at - 1] == '\n') &&
        (at + line.size() == text.size() || text[at + line.size()] == '\n'))
      return true;
  return false;
}

// Whether the device tree node behind a uevent file ends so: "OF_FULLNAME=/soc/pwm@7e20c000".
bool node_ends(std::string_view text, std::string_view tail) {
  constexpr std::string_view kKey = "OF_FULLNAME=";
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view name = text.substr(at + kKey.size(), end - at - kKey.size());
    if (name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail) return true;
  }
  return false;
}

// The PWM whose channels reach the header, by its device: the BCM2835's (Pi 1 to 4; the
// BCM2711's second one, pwm@7e20c800, has none on the header) or the RP1's PWM0 (Pi 5; its
// PWM1 is the fan's). The channel a line carries on it.
bool pi_pwm(unsigned chip, int32_t pin, unsigned *channel) {
  char path[80];
  std::snprintf(path, sizeof path, "%s%u/device/uevent", kPwmClass, chip);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  size_t used = 0;
  ssize_t got = 0;
  while (used < sizeof text && (got = read(fd, text + used, sizeof text - used)) > 0) used += size_t(got);
  close(fd);
  const std::string_view uevent(text, used);
  if (has_line(uevent, "OF_COMPATIBLE_0=brcm,bcm2835-pwm") && node_ends(uevent, "/pwm@7e20c000")) {
    *channel = unsigned(pin & 1);
    return true;
  }
  if (has_line(uevent, "OF_COMPATIBLE_0=raspberrypi,rp1-pwm") && node_ends(uevent, "/pwm@98000")) {
    *channel = DEV_Rp1_Pwm_Channel(pin);
    return true;
  }
  return false;
}

PwmRoute find_pwm(int32_t pin) {
  PwmRoute r;
  for (unsigned chip = 0; chip < kPwmChipsLooked && !r.found; ++chip)
    if (pi_pwm(chip, pin, &r.channel)) {
      r.found = true;
      r.chip = chip;
      std::snprintf(r.base, sizeof r.base, "%s%u/pwm%u/", kPwmClass, chip, r.channel);
    }
  return r;
}

// One store to a class file: 0, or the errno it was refused with. Files that udev has not
// handed over yet are waited for when `settling`.
int store(const char *path, const char *text, bool settling) {
  for (unsigned tries = 0;; ++tries) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
      const size_t len = std::strlen(text);
      ssize_t done = 0;
      while ((done = write(fd, text, len)) < 0 && errno == EINTR) {
      }
      if (done < 0) err = errno;
      else if (size_t(done) != len) err = EIO;
      close(fd);
    }
    if (!settling || (err != EACCES && err != ENOENT) || tries + 1 == kPwmSettleTries) return err;
    timespec pause{0, kPwmSettleNs};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

// A store that must not fail: a refusal is the run-time failure line, and the devices go.
bool store_attr(const char *attr, unsigned long value, const char *text, bool settling) {
  char path[96];
  std::snprintf(path, sizeof path, "%s%s", g_pwm.base, attr);
  char number[24];
  if (text == nullptr) {
    std::snprintf(number, sizeof number, "%lu", value);
    text = number;
  }
  const int err = store(path, text, settling);
  if (err == 0) return true;
  if (text == number) fail(path, "writing ", value, "", err);
  else fail(path, text[0] == 'n' ? "writing normal" : "writing", nullptr, "", err);
  return false;
}

// The duty cycle that gives a brightness: an active-low backlight gets the inverted share rather
// than the inversed polarity, which not every PWM offers.
unsigned long pwm_duty(unsigned percent) {
  return kPwmPeriodNs / 100 * (g_pwm.active_low ? 100u - percent : percent);
}

// The channel at a share of its period high: exported (or taken over as an earlier run left
// it), the period, normal polarity, the duty cycle (pwm_duty), and running.
bool start_pwm(const LCD_Config &config) {
  char path[64];
  std::snprintf(path, sizeof path, "%s%u/export", kPwmClass, g_pwm.chip);
  char channel[16];
  std::snprintf(channel, sizeof channel, "%u", g_pwm.channel);
  const int err = store(path, channel, false);
  bool settling = err == 0;
  if (err == EBUSY) {
    // Exported already, by an earlier run (the channel outlives it, as a GPIO line's level does)
    // or by another program; without its files, a kernel driver holds it.
    char period[96];
    std::snprintf(period, sizeof period, "%speriod", g_pwm.base);
    const int fd = open(period, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      fail(path, "exporting channel ", g_pwm.channel, "", EBUSY);
      return false;
    }
    close(fd);
    // Whatever state it was left in, a duty cycle of 0 fits it, and then any period does.
    if (!store_attr("duty_cycle", 0, nullptr, false)) return false;
  } else if (err != 0) {
    fail(path, "exporting channel ", g_pwm.channel, "", err);
    return false;
  }
  g_pwm.active_low = config.bl_active_low != 0;
  // Dark at start-up, the backlight switched on comes on full.
  g_pwm.lit_duty = pwm_duty(config.brightness > 0 ? config.brightness : 100);
  if (!store_attr("period", kPwmPeriodNs, nullptr, settling)) return false;
  settling = false;
  if (!store_attr("polarity", 0, "normal", false)) return false;
  if (!store_attr("duty_cycle", pwm_duty(config.brightness), nullptr, false)) return false;
  if (!store_attr("enable", 1, nullptr, false)) return false;
  if (!DEV_Quiet())
    std::fprintf(stderr, "Backlight GPIO %d: PWM channel %u of /sys/class/pwm/pwmchip%u, %lu Hz, %u %%\n",
                 int(DEV_BL_PIN), g_pwm.channel, g_pwm.chip, 1000000000ul / kPwmPeriodNs,
                 unsigned(config.brightness));
  return true;
}

// A backlight on a line with hardware PWM.
bool pwm_line() {
  uint8_t channel = 0, function = 0;
  return DEV_BL_PIN != LCD_PIN_NONE && DEV_Pwm_Line(DEV_BL_PIN, &channel, &function);
}

// A brightness between off and full on, on a line with hardware PWM.
bool wants_pwm(const LCD_Config &config) {
  return config.brightness > 0 && config.brightness < 100 && pwm_line();
}

// Where the line wants PWM but the kernel offers none for it, the overlay that would, once.
void advise_overlay(const LCD_Config &config) {
  static bool said = false;
  if (said) return;
  said = true;
  uint8_t channel = 0, function = 0;
  DEV_Pwm_Line(DEV_BL_PIN, &channel, &function);
  std::fprintf(stderr,
               "lcd2inch: brightness %u %%: the kernel offers no PWM for GPIO %d (no pwmchip of the "
               "Pi's PWM in /sys/class/pwm), so the backlight is full on; to dim it, add "
               "dtoverlay=pwm,pin=%d,func=%u to /boot/firmware/config.txt and reboot\n",
               unsigned(config.brightness), int(DEV_BL_PIN), int(DEV_BL_PIN), unsigned(function));
}

// GPIO_Config's work, telling DEV_ModuleInit whether the lines are held.
// A backlight line the kernel offers PWM for is the PWM's at any brightness: the overlay has
// its pin in the PWM function, a GPIO request would take it back as a plain output for good
// (the pin returns to the PWM only when its driver is bound again), and DEV_SetBrightness may
// dim it later.
bool configure_gpio(const LCD_Config &config) {
  DEV_Assign_Pins(config);
  g_pwm = pwm_line() ? find_pwm(DEV_BL_PIN) : PwmRoute{};
  if (wants_pwm(config) && !g_pwm.found) advise_overlay(config);
  g_held = held_lines(config, g_pwm.found);
  const Chip chip = find_pi_chip();
  if (chip.fd < 0) return false;
  const bool held = request_lines(chip, g_held);
  // The request lives on without the chip's descriptor.
  close(chip.fd);
  return held && (!g_pwm.found || start_pwm(config));
}

bool recognised() {
  const DEV_Board board = DEV_Board_Read();
  if (!board.pi) {
    std::fprintf(stderr, kNotAPi, program_invocation_short_name, DEV_Emulate_Advice().c_str());
    return false;
  }
  // The bcm2835 backend's own start-up line, where a program looks for it.
  if (!DEV_Quiet()) std::printf("Current environment: %s\r\n", board.model);
  return true;
}

// An output keeps the level its latch holds, as a BCM2835 pin does when its function becomes
// output: a line configured as an output with no value would be driven low (the kernel's
// gpio_v2_line_config_output_value gives 0 where no output-values attribute covers the line,
// drivers/gpio/gpiolib-cdev.c).
void set_direction(uint32_t index, bool output) {
  // Lines no attribute covers, with no direction in config.flags, stay as they are.
  gpio_v2_line_config config{};
  config.num_attrs = 2;
  config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  config.attrs[0].attr.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  config.attrs[0].mask = bit(index);
  config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  config.attrs[1].attr.values = g_dev.levels & bit(index);
  config.attrs[1].mask = bit(index);
  if (ioctl(g_dev.request_fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) != 0) {
    fail_line(output ? "making an output of GPIO " : "making an input of GPIO ", index, errno);
    return;
  }
  g_dev.outputs = output ? (g_dev.outputs | bit(index)) : (g_dev.outputs & ~bit(index));
}

void release() {
  if (g_dev.request_fd >= 0) close(g_dev.request_fd);
  g_dev.request_fd = -1;
  close_spi();
}

}  // namespace

int DEV_ModuleInit(void) {
  g_dev.error = 0;
  // A refused configuration stops everything before any device is opened.
  const LCD_Config *config = DEV_Configuration();
  if (config == nullptr) return 1;
  if (!recognised()) return 1;
  std::snprintf(g_spi_device, sizeof g_spi_device, "/dev/spidev%u.%u", unsigned(config->spi_bus),
                unsigned(config->spi_cs));
  // The kernel's driver rounds the clock down to what its divider allows.
  const uint32_t rate_hz = config->spi_hz != 0 ? config->spi_hz : DEV_PANEL_MAX_CLOCK_HZ;
  DEV_Warn_Rate(rate_hz);
  if (!open_spi(rate_hz)) return 1;
  if (!configure_gpio(*config)) {
    release();
    return 1;
  }
  return 0;
}

// The lines are released as they are: a Raspberry Pi kernel keeps released outputs at their
// levels (the persist_gpio_outputs default of its BCM2835 and RP1 GPIO drivers), so the
// backlight stays on and the panel keeps showing the last frame, as with lcd_demo. A mainline
// kernel turns them back into inputs, and the backlight then follows the module's own pull.
// A PWM channel stays exported and running for the same reason: unexporting it would stop it
// (the drivers' free clears the channel), and the panel would go dark; the next run takes the
// channel over as it finds it.
void DEV_ModuleExit(void) {
  if (g_dev.spi_fd < 0 && g_dev.request_fd < 0) return;
  // What is joined is sent, unless the stop cut across the device layer's own work.
  if (!g_busy) flush();
  release();
}

void GPIO_Config(void) {
  const LCD_Config *config = DEV_Configuration();
  if (config != nullptr && recognised()) configure_gpio(*config);
}

void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode) {
  bool held = false;
  const uint32_t index = held_index(Pin, &held);
  // Chip select is the kernel's: its SPI driver holds CE0 as an output. Other lines are not held.
  if (!held) return;
  const Busy busy;
  flush();
  set_direction(index, Mode != 0);
}

void DEV_Digital_Write(uint16_t Pin, uint8_t Value) {
  // A backlight the PWM dims takes the level that lights it as the configured brightness, and
  // the other as dark.
  if (g_pwm.found && Pin == DEV_BL_PIN && g_dev.request_fd >= 0) {
    const Busy busy;
    flush();
    const bool lit = (Value != 0) != g_pwm.active_low;
    store_attr("duty_cycle", lit ? g_pwm.lit_duty : pwm_duty(0), nullptr, false);
    return;
  }
  bool held = false;
  const uint32_t index = held_index(Pin, &held);
  // Writes to chip select do nothing here: the kernel drives CE0 around each transfer.
  if (!held) return;
  const Busy busy;
  flush();
  const uint64_t levels = Value != 0 ? (g_dev.levels | bit(index)) : (g_dev.levels & ~bit(index));
  // An input's latch takes the level for when it becomes an output, as a BCM2835 pin's does;
  // the kernel would refuse to set an input's value (EPERM).
  if ((g_dev.outputs & bit(index)) != 0) {
    gpio_v2_line_values values{};
    values.mask = bit(index);
    values.bits = levels & bit(index);
    if (ioctl(g_dev.request_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
      fail_line("setting GPIO ", index, errno);
      return;
    }
  }
  g_dev.levels = levels;
}

// Chip select reads high, as CE0 stands between transfers; a line not held reads low.
uint8_t DEV_Digital_Read(uint16_t Pin) {
  if (Pin == DEV_CS_PIN && g_dev.spi_fd >= 0) return 1;
  bool held = false;
  const uint32_t index = held_index(Pin, &held);
  if (!held) return 0;
  gpio_v2_line_values values{};
  values.mask = bit(index);
  if (ioctl(g_dev.request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) {
    fail_line("reading GPIO ", index, errno);
    return 0;
  }
  return (values.bits & bit(index)) != 0 ? 1 : 0;
}

void DEV_Delay_ms(uint32_t xms) {
  {
    const Busy busy;
    flush();
  }
  timespec left{time_t(xms / 1000), long(xms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void DEV_SPI_Init(uint32_t rate_hz) { open_spi(rate_hz); }

void DEV_SPI_WriteByte(uint8_t Value) {
  const Busy busy;
  flush();
  send(&Value, 1);
}

void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len) {
  const Busy busy;
  while (Len > 0 && g_dev.spi_fd >= 0) {
    const uint32_t take = std::min(Len, g_dev.chunk - g_dev.pending);
    std::memcpy(g_joined + g_dev.pending, pData, take);
    g_dev.pending += take;
    pData += take;
    Len -= take;
    if (g_dev.pending == g_dev.chunk) flush();
  }
}

void DEV_SPI_Flush(void) {
  const Busy busy;
  flush();
}

int DEV_ModuleError(void) { return g_dev.error; }

// Through the PWM where the kernel offers it for the line (at 0 and 100 % too: the line is
// the PWM's for the whole run); otherwise the line's level, and where the line could be dimmed
// with the overlay, the overlay that would, once.
int DEV_SetBrightness(uint32_t Percent) {
  if (Percent > 100) return EINVAL;
  if (g_dev.error != 0) return g_dev.error;
  const LCD_Config *config = DEV_Configuration();
  if (g_dev.request_fd < 0 || config == nullptr) return EBADF;
  if (DEV_BL_PIN == LCD_PIN_NONE) return ENOTSUP;
  LCD_Config wanted = *config;
  wanted.brightness = uint8_t(Percent);
  if (g_pwm.found) {
    const Busy busy;
    flush();
    if (g_dev.error != 0) return g_dev.error;
    if (Percent > 0) g_pwm.lit_duty = pwm_duty(Percent);
    store_attr("duty_cycle", pwm_duty(Percent), nullptr, false);
    return g_dev.error;
  }
  if (wants_pwm(wanted)) advise_overlay(wanted);
  DEV_Digital_Write(uint16_t(DEV_BL_PIN), DEV_Backlight_Level(wanted, pwm_line()));
  return g_dev.error;
}

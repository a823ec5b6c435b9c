// The device layer over the kernel's own devices: SPI through spidev (our spidev module on
// /dev/spidev0.0) and the control lines through the GPIO character device's second interface.
// It runs on every Pi from the Zero to the 5, 32- or 64-bit, for a user in the spi and gpio
// groups: no root, no library, none of the SoC's registers.
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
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
#include "dev_hardware_SPI.h"

int32_t DEV_RST_PIN = 0;
int32_t DEV_DC_PIN = 0;
int32_t DEV_CS_PIN = 0;
int32_t DEV_BL_PIN = 0;

namespace {

constexpr char kSpiDevice[] = "/dev/spidev0.0";
constexpr char kBufsizParameter[] = "/sys/module/spidev/parameters/bufsiz";
constexpr uint32_t kDefaultBufsiz = 4096;
constexpr char kDeviceDir[] = "/dev";
constexpr char kChipPrefix[] = "gpiochip";
constexpr char kConsumer[] = "lcd2inch";

// The main GPIO controller of each Pi generation, by the label its kernel driver gives it; the
// chips' numbers differ between kernels and boards.
constexpr std::string_view kPiChipLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

// The lines of the one request, in its order. Chip select is not among them: the kernel's SPI
// driver holds CE0 and drives it around every transfer.
enum Held : uint32_t { kDc, kRst, kBl, kHeldLines };

// Every transfer's share of spidev's bounce buffer is rounded up to the kernel's allocation
// alignment (128 bytes on arm64 kernels before 6.5), so only a multiple of that surely fits.
constexpr uint32_t kTransferAlign = 128;

// Consecutive data writes are joined into transfers of up to the buffer size, here; a whole
// frame is the most that is ever joined.
constexpr uint32_t kJoinMax = 240 * 2 * 320;
// The stop, which may run in a signal handler, sends what is joined: the spidev module must
// make such a transfer without allocating.
static_assert(kJoinMax <= DEV_HARDWARE_SPI_STACK_BYTES);

constexpr char kNotAPi[] =
    "This machine is not a Raspberry Pi (no Raspberry Pi model in "
    "/sys/firmware/devicetree/base/model): run lcd_demo_kernel on a Pi, or elsewhere under "
    "tools/emulate.sh\r\n";
constexpr char kNoSpidev[] =
    "/dev/spidev0.0 does not exist: SPI is off; turn it on with sudo raspi-config nonint do_spi 0 "
    "(or dtparam=spi=on in /boot/firmware/config.txt) and reboot\r\n";
constexpr char kSpidevDenied[] =
    "/dev/spidev0.0: permission denied: join the spi group (sudo usermod -aG spi $USER, then log "
    "in again) or run with sudo\r\n";
constexpr char kGpioDenied[] =
    "/dev/%s: permission denied: join the gpio group (sudo usermod -aG gpio $USER, then log in "
    "again) or run with sudo\r\n";
constexpr char kNoPiChip[] =
    "No GPIO chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 in /dev: the Pi's GPIO "
    "driver is missing; boot a Raspberry Pi kernel (a container needs /dev/gpiochip* passed "
    "in)\r\n";

struct Devices {
  int request_fd = -1;           // the line request holding DC, RST and BL
  uint32_t chunk = kDefaultBufsiz;   // most bytes one transfer carries
  uint32_t pending = 0;          // joined bytes not yet sent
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
  const int32_t pins[kHeldLines] = {DEV_DC_PIN, DEV_RST_PIN, DEV_BL_PIN};
  for (uint32_t i = 0; i < kHeldLines; ++i)
    if (pins[i] == pin) {
      *held = g_dev.request_fd >= 0;
      return i;
    }
  *held = false;
  return 0;
}

uint64_t bit(uint32_t index) { return uint64_t(1) << index; }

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

uint32_t transfer_limit(uint32_t bufsiz) {
  const uint32_t aligned = bufsiz >= kTransferAlign ? bufsiz / kTransferAlign * kTransferAlign : bufsiz;
  return std::min(aligned, kJoinMax);
}

// What is joined goes out, as one transfer: it is never more than the buffer takes.
void flush() {
  if (g_dev.pending > 0) DEV_HARDWARE_SPI_Transfer(g_joined, g_dev.pending);
  g_dev.pending = 0;
}

// Opens and sets up the SPI device; on failure it is closed again and the cause said.
bool open_spi(uint32_t rate_hz) {
  const int fd = open(kSpiDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) std::printf("%s", kNoSpidev);
    else if (err == EACCES || err == EPERM) std::printf("%s", kSpidevDenied);
    else
      std::printf("/dev/spidev0.0 cannot be opened (%s): check that SPI is on and that nothing "
                  "else holds the device\r\n",
                  std::strerror(err));
    return false;
  }
  // The spidev module's own openings end the process on failure and ask for least significant
  // bit first; this backend opens the device itself and gives the module the descriptor, with
  // the mode word cleared: clock mode 0, chip select active low and driven, four wires.
  hardware_SPI.fd = fd;
  hardware_SPI.mode = 0;
  if (DEV_HARDWARE_SPI_Mode(0) < 0 || DEV_HARDWARE_SPI_SetBitOrder(1) < 0) {
    std::printf("/dev/spidev0.0 refuses SPI mode 0 with the most significant bit first (%s): "
                "the panel needs both; drive it from the Pi's own SPI0 (dtparam=spi=on)\r\n",
                std::strerror(errno));
    DEV_HARDWARE_SPI_end();
    return false;
  }
  // The kernel's drivers round a rate down to what their divider allows: the rated clock is
  // asked for, and whatever the driver grants is what the transfers ask for.
  if (DEV_HARDWARE_SPI_setSpeed(rate_hz) < 0) {
    std::printf("/dev/spidev0.0 refuses a clock of %u Hz (%s): drive the panel from the Pi's own "
                "SPI0 (dtparam=spi=on)\r\n",
                unsigned(rate_hz), std::strerror(errno));
    DEV_HARDWARE_SPI_end();
    return false;
  }
  // A pause after every transfer would only cost time: the panel needs none.
  DEV_HARDWARE_SPI_SetDataInterval(0);
  g_dev.chunk = transfer_limit(spidev_bufsiz());
  std::printf("SPI device %s: mode 0, 8-bit words, MSB first, %u Hz, up to %u bytes a transfer\r\n",
              kSpiDevice, unsigned(hardware_SPI.speed), unsigned(g_dev.chunk));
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
    if (denied) std::printf(kGpioDenied, denied_name);
    else std::printf("%s", kNoPiChip);
  }
  return found;
}

// A line some other consumer holds is named before anything is requested: a request that fails
// halfway would leave the lines before the busy one driven.
bool lines_free(const Chip &chip, const uint32_t (&offsets)[kHeldLines]) {
  for (const uint32_t offset : offsets) {
    gpio_v2_line_info info{};
    info.offset = offset;
    if (ioctl(chip.fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
      std::printf("%s has no GPIO %u (%s): this is not the Pi's main GPIO controller\r\n",
                  chip.info.name, unsigned(offset), std::strerror(errno));
      return false;
    }
    if ((info.flags & GPIO_V2_LINE_FLAG_USED) != 0) {
      if (info.consumer[0] != '\0')
        std::printf("GPIO %u is in use by \"%s\": stop that program or remove the overlay that "
                    "claims the line, then run again\r\n",
                    unsigned(offset), info.consumer);
      else
        std::printf("GPIO %u is in use by the kernel: remove the overlay that claims the line, "
                    "then run again\r\n",
                    unsigned(offset));
      return false;
    }
  }
  return true;
}

// DC low, the controller out of reset (LCD_Init resets it), the backlight on from here to the
// end of the process.
bool request_lines(const Chip &chip) {
  const uint32_t offsets[kHeldLines] = {uint32_t(DEV_DC_PIN), uint32_t(DEV_RST_PIN),
                                        uint32_t(DEV_BL_PIN)};
  if (!lines_free(chip, offsets)) return false;
  gpio_v2_line_request request{};
  std::copy(std::begin(offsets), std::end(offsets), request.offsets);
  std::snprintf(request.consumer, sizeof request.consumer, "%s", kConsumer);
  request.num_lines = kHeldLines;
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = bit(kRst) | bit(kBl);
  request.config.attrs[0].mask = bit(kDc) | bit(kRst) | bit(kBl);
  if (ioctl(chip.fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
    std::printf("%s refused GPIO %u, %u and %u to %s (%s)\r\n", chip.info.name,
                unsigned(offsets[0]), unsigned(offsets[1]), unsigned(offsets[2]), kConsumer,
                std::strerror(errno));
    return false;
  }
  g_dev.request_fd = request.fd;
  std::printf("GPIO chip /dev/%s (%s): GPIO %u, %u and %u held as %s\r\n", chip.info.name,
              chip.info.label, unsigned(offsets[0]), unsigned(offsets[1]), unsigned(offsets[2]),
              kConsumer);
  return true;
}

// GPIO_Config's work, telling DEV_ModuleInit whether the lines are held.
bool configure_gpio() {
  DEV_Assign_Module_Pins();
  const Chip chip = find_pi_chip();
  if (chip.fd < 0) return false;
  const bool held = request_lines(chip);
  // The request lives on without the chip's descriptor.
  close(chip.fd);
  return held;
}

bool recognised() {
  const DEV_Board board = DEV_Board_Read();
  if (!board.pi) {
    std::printf("%s", kNotAPi);
    return false;
  }
  std::printf("Current environment: %s\r\n", board.model);
  return true;
}

void set_direction(uint32_t index, bool output) {
  gpio_v2_line_config config{};
  config.num_attrs = 1;
  config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  config.attrs[0].attr.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  config.attrs[0].mask = bit(index);
  ioctl(g_dev.request_fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
}

void release() {
  if (g_dev.request_fd >= 0) close(g_dev.request_fd);
  g_dev.request_fd = -1;
  // The module's own end reports a failed close through stdio, which a signal handler must not.
  if (hardware_SPI.fd >= 0) close(hardware_SPI.fd);
  hardware_SPI.fd = -1;
}

}  // namespace

int DEV_ModuleInit(void) {
  if (!recognised()) return 1;
  if (!open_spi(DEV_PANEL_MAX_CLOCK_HZ)) return 1;
  if (!configure_gpio()) {
    release();
    return 1;
  }
  return 0;
}

// The lines are released as they are: a Raspberry Pi kernel keeps released outputs at their
// levels (the persist_gpio_outputs default of its BCM2835 and RP1 GPIO drivers), so the
// backlight stays on and the panel keeps showing the last frame, as with lcd_demo. A mainline
// kernel turns them back into inputs, and the backlight then follows the module's own pull.
void DEV_ModuleExit(void) {
  if (hardware_SPI.fd < 0 && g_dev.request_fd < 0) return;
  // What is joined is sent, unless the stop cut across the device layer's own work.
  if (!g_busy) flush();
  release();
}

void GPIO_Config(void) {
  if (recognised()) configure_gpio();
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
  bool held = false;
  const uint32_t index = held_index(Pin, &held);
  // Writes to chip select do nothing here: the kernel drives CE0 around each transfer.
  if (!held) return;
  const Busy busy;
  flush();
  gpio_v2_line_values values{};
  values.mask = bit(index);
  values.bits = Value != 0 ? bit(index) : 0;
  ioctl(g_dev.request_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
}

// Chip select reads high, as CE0 stands between transfers; a line not held reads low.
uint8_t DEV_Digital_Read(uint16_t Pin) {
  if (Pin == DEV_CS_PIN && hardware_SPI.fd >= 0) return 1;
  bool held = false;
  const uint32_t index = held_index(Pin, &held);
  if (!held) return 0;
  gpio_v2_line_values values{};
  values.mask = bit(index);
  if (ioctl(g_dev.request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) return 0;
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
  DEV_HARDWARE_SPI_TransferByte(Value);
}

void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len) {
  const Busy busy;
  while (Len > 0) {
    const uint32_t take = std::min(Len, g_dev.chunk - g_dev.pending);
    std::memcpy(g_joined + g_dev.pending, pData, take);
    g_dev.pending += take;
    pData += take;
    Len -= take;
    if (g_dev.pending == g_dev.chunk) flush();
  }
}

#include "dev_hardware_SPI.h"

#include <alloca.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

HardwareSPI hardware_SPI = {0, 0, 0, -1};

namespace {

uint8_t bits = 8;  // bits per word, as the driver last reported them

constexpr uint16_t kClockBits = SPI_CPHA | SPI_CPOL;
constexpr uint16_t kCsHigh = SPI_CS_HIGH;
constexpr uint16_t kLsbFirst = SPI_LSB_FIRST;
constexpr uint16_t kThreeWire = SPI_3WIRE;
constexpr uint16_t kNoCs = SPI_NO_CS;

constexpr uint32_t kDefaultSpeedHz = 10000000;
constexpr uint16_t kDefaultIntervalUs = 10;

bool device_open() { return hardware_SPI.fd >= 0; }

// Applies change to mode and sends the low byte to the driver. A refused request leaves mode
// as the driver last accepted it: kept, the refused bit would ride along with every later
// request and make each of them fail too (the Pi's controllers refuse LSB first, which begin
// asks for).
template <typename Change>
int change_mode(Change change) {
  if (!device_open()) return -1;
  const uint16_t wanted = static_cast<uint16_t>(change(hardware_SPI.mode));
  uint8_t wire = static_cast<uint8_t>(wanted & 0xFF);
  if (ioctl(hardware_SPI.fd, SPI_IOC_WR_MODE, &wire) == -1) return -1;
  hardware_SPI.mode = wanted;
  return 1;
}

uint16_t with(uint16_t mode, uint16_t bit, bool set) {
  return static_cast<uint16_t>(set ? mode | bit : mode & ~bit);
}

// 0 sets the bit, 1 clears it, anything else leaves it.
uint16_t with_choice(uint16_t mode, uint16_t bit, int choice) {
  return choice == 0 || choice == 1 ? with(mode, bit, choice == 0) : mode;
}

// A descriptor still open from an earlier opening is closed rather than lost.
void open_device(const char *path) {
  DEV_HARDWARE_SPI_end();
  hardware_SPI.fd = open(path, O_RDWR);
  if (hardware_SPI.fd < 0) {
    std::perror("Failed to open SPI device.\n");
    std::exit(1);
  }
}

// The driver may not offer the word size asked for; what it reports is what transfers use.
void agree_word_size() {
  ioctl(hardware_SPI.fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
  ioctl(hardware_SPI.fd, SPI_IOC_RD_BITS_PER_WORD, &bits);
}

int send(const uint8_t *tx, uint8_t *rx, uint32_t len) {
  spi_ioc_transfer transfer;
  std::memset(&transfer, 0, sizeof transfer);
  transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
  transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
  transfer.len = len;
  transfer.speed_hz = hardware_SPI.speed;
  transfer.delay_usecs = hardware_SPI.delay;
  transfer.bits_per_word = bits;
  return ioctl(hardware_SPI.fd, SPI_IOC_MESSAGE(1), &transfer);
}

}  // namespace

void DEV_HARDWARE_SPI_begin(const char *SPI_device) {
  open_device(SPI_device);
  hardware_SPI.mode = 0;
  agree_word_size();
  DEV_HARDWARE_SPI_Mode(0);
  DEV_HARDWARE_SPI_ChipSelect(0);
  // ODDITY: begin asks for least significant bit first, which the Pi's controllers refuse;
  // a caller that wants most significant bit first sets it afterwards (the refusal leaves the
  // mode word usable). Pinned by Spidev.BeginAsksForModeZeroActiveLowCsLsbFirstAndTenMegahertz.
  DEV_HARDWARE_SPI_SetBitOrder(0);
  DEV_HARDWARE_SPI_setSpeed(kDefaultSpeedHz);
  DEV_HARDWARE_SPI_SetDataInterval(kDefaultIntervalUs);
}

// Leaves the bit order alone: with mode cleared the bus is most significant bit first.
void DEV_HARDWARE_SPI_beginSet(const char *SPI_device, int mode, uint32_t speed) {
  hardware_SPI.mode = 0;
  open_device(SPI_device);
  agree_word_size();
  DEV_HARDWARE_SPI_Mode(mode);
  DEV_HARDWARE_SPI_ChipSelect(0);
  DEV_HARDWARE_SPI_setSpeed(speed);
  DEV_HARDWARE_SPI_SetDataInterval(kDefaultIntervalUs);
}

void DEV_HARDWARE_SPI_end(void) {
  if (!device_open()) return;
  hardware_SPI.mode = 0;
  if (close(hardware_SPI.fd) != 0) std::perror("Failed to close SPI device.\n");
  // Linux releases the descriptor even when close reports an error.
  hardware_SPI.fd = -1;
}

// speed only ever holds a rate the driver confirmed.
int DEV_HARDWARE_SPI_setSpeed(uint32_t speed) {
  if (!device_open()) return -1;
  uint32_t rate = speed;
  if (ioctl(hardware_SPI.fd, SPI_IOC_WR_MAX_SPEED_HZ, &rate) == -1 ||
      ioctl(hardware_SPI.fd, SPI_IOC_RD_MAX_SPEED_HZ, &rate) == -1)
    return -1;
  hardware_SPI.speed = rate;
  return 1;
}

// The two clock bits are cleared first, so mode 2 after mode 1 is 2, not 3. Only the byte the
// driver receives is kept.
// ODDITY: the argument is OR-ed in as given, so a value above 3 sets other mode bits too; and
// every setter sends its request even when it changed nothing. Pinned by
// Spidev.ModeSettersChangeTheirBitsAndAlwaysSendTheMode.
int DEV_HARDWARE_SPI_Mode(int mode) {
  return change_mode([mode](uint16_t m) { return (m & 0xFF & ~kClockBits) | mode; });
}

int DEV_HARDWARE_SPI_CSEN(int EN) {
  return change_mode([EN](uint16_t m) { return with(m, kNoCs, EN == 1); });
}

int DEV_HARDWARE_SPI_ChipSelect(int CS_Mode) {
  return change_mode([CS_Mode](uint16_t m) {
    switch (CS_Mode) {
      case 0: return with(m, kCsHigh | kNoCs, false);
      case 1: return with(with(m, kCsHigh, true), kNoCs, false);
      case 3: return with(m, kNoCs, true);
      default: return m;
    }
  });
}

int DEV_HARDWARE_SPI_SetBitOrder(int Order) {
  return change_mode([Order](uint16_t m) { return with_choice(m, kLsbFirst, Order); });
}

int DEV_HARDWARE_SPI_SetBusMode(int mode) {
  return change_mode([mode](uint16_t m) { return with_choice(m, kThreeWire, mode); });
}

void DEV_HARDWARE_SPI_SetDataInterval(uint16_t us) { hardware_SPI.delay = us; }

uint8_t DEV_HARDWARE_SPI_TransferByte(uint8_t Value) {
  const uint8_t tx = Value;
  uint8_t rx = 0;
  if (device_open()) send(&tx, &rx, 1);
  return rx;
}

int DEV_HARDWARE_SPI_Transfer(const uint8_t *pData, uint32_t Len) {
  if (!device_open()) return -1;
  // What comes back is dropped, but the driver needs room to put it: on the stack for a
  // transfer of up to DEV_HARDWARE_SPI_STACK_BYTES, so that such a transfer allocates nothing
  // and may be made from a signal handler; on the heap beyond.
  std::unique_ptr<uint8_t[]> heap_area;
  uint8_t *received = nullptr;
  if (Len <= DEV_HARDWARE_SPI_STACK_BYTES) {
    received = static_cast<uint8_t *>(alloca(Len));
  } else {
    heap_area.reset(new (std::nothrow) uint8_t[Len]);
    received = heap_area.get();
  }
  if (received == nullptr || send(pData, received, Len) <= 0) {
    std::printf("can't send spi message\r\n");
    return -1;
  }
  return 1;
}

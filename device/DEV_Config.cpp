#include "DEV_Config.h"

#include <bcm2835.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Where the platform's identification lives. A build for another root file system (the
// emulated Pi) names its own file, and may let the environment point elsewhere.
#ifndef DEV_ISSUE_FILE
#define DEV_ISSUE_FILE "/etc/issue"
#endif

int32_t DEV_RST_PIN = 0;
int32_t DEV_DC_PIN = 0;
int32_t DEV_CS_PIN = 0;
int32_t DEV_BL_PIN = 0;

namespace {

constexpr int kRaspbian = 'R';             // the only platform with a pin map
constexpr size_t kCheckBufferSize = 20;    // first word of the issue file and its blank
constexpr char kReferenceWord[] = "Raspbian";
constexpr size_t kComparedBytes = 6;       // "Raspbi"
constexpr uint32_t kSpiClockHz = 63000000;

// Largest transfer whose receive area lives on the stack. Every transfer the panel driver
// makes (one 480-byte row at most) fits; a longer one is still made as one transfer.
constexpr uint32_t kStackReceiveBytes = 4096;

// File descriptor closed when the check is done, whichever way it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

const char *issue_path() {
#ifdef DEV_ISSUE_ENV
  const char *path = std::getenv(DEV_ISSUE_ENV);
  if (path != nullptr && path[0] != '\0') return path;
#endif
  return DEV_ISSUE_FILE;
}

int DEV_Equipment_Testing(void) {
  const FileDescriptor issue(open(issue_path(), O_RDONLY | O_CLOEXEC));
  std::printf("Current environment: ");
  if (issue.get() < 0) return -1;

  std::array<char, kCheckBufferSize> word{};
  for (size_t i = 0; i < word.size(); ++i) {
    char byte = 0;
    const ssize_t got = read(issue.get(), &byte, 1);
    if (got < 0) return -1;
    if (got == 0) {
      // The file ended inside its first word: no complete word to judge.
      std::printf("\r\n");
      return -1;
    }
    word[i] = byte;
    if (byte != ' ') {
      std::putchar(byte);
      continue;
    }
    std::printf("\r\n");
    if (i <= 4) {
      std::printf("Unrecognizable\r\n");
      return -1;
    }
    return std::memcmp(word.data(), kReferenceWord, kComparedBytes) == 0 ? kRaspbian : -1;
  }
  // A first word too long for the buffer is no platform name we know.
  std::printf("\r\n");
  return -1;
}

// GPIO_Config's work, telling DEV_ModuleInit whether the platform had a pin map.
bool configure_pins() {
  if (DEV_Equipment_Testing() != kRaspbian) {
    std::printf("Device read failed or unrecognized!!!\r\n");
    return false;
  }
  DEV_RST_PIN = 27;
  DEV_DC_PIN = 25;
  DEV_CS_PIN = 8;
  DEV_BL_PIN = 18;
  for (const int32_t pin : {DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN, DEV_BL_PIN})
    DEV_GPIO_Mode(static_cast<uint16_t>(pin), 1);
  DEV_Digital_Write(static_cast<uint16_t>(DEV_BL_PIN), 1);
  return true;
}

// DEV_SPI_Init's work, telling DEV_ModuleInit whether SPI0 could be set up. Without root the
// library maps the GPIO block alone, and SPI0's registers must then be left alone.
bool configure_spi(uint32_t rate_hz) {
  std::printf("BCM2835 SPI Device\r\n");
  if (bcm2835_spi_begin() == 0) {
    std::printf(
        "bcm2835_spi_begin failed: SPI0 needs root privileges, run the program with sudo\r\n");
    return false;
  }
  bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_MSBFIRST);
  bcm2835_spi_setDataMode(BCM2835_SPI_MODE0);
  bcm2835_spi_set_speed_hz(rate_hz);
  bcm2835_spi_chipSelect(BCM2835_SPI_CS0);
  bcm2835_spi_setChipSelectPolarity(BCM2835_SPI_CS0, LOW);
  return true;
}

uint8_t library_pin(uint16_t pin) { return static_cast<uint8_t>(pin & 0xFF); }

}  // namespace

int DEV_ModuleInit(void) {
  if (bcm2835_init() == 0) {
    std::printf("bcm2835 init failed  !!! \r\n");
    return 1;
  }
  std::printf("bcm2835 init success !!! \r\n");
  if (!configure_pins() || !configure_spi(kSpiClockHz)) {
    bcm2835_close();
    return 1;
  }
  return 0;
}

void DEV_ModuleExit(void) {
  bcm2835_spi_end();
  bcm2835_close();
}

void GPIO_Config(void) { configure_pins(); }

void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode) {
  bcm2835_gpio_fsel(library_pin(Pin), Mode == 0 ? BCM2835_GPIO_FSEL_INPT : BCM2835_GPIO_FSEL_OUTP);
}

void DEV_Digital_Write(uint16_t Pin, uint8_t Value) {
  bcm2835_gpio_write(library_pin(Pin), Value == 0 ? LOW : HIGH);
}

uint8_t DEV_Digital_Read(uint16_t Pin) { return bcm2835_gpio_lev(library_pin(Pin)) != 0 ? 1 : 0; }

void DEV_Delay_ms(uint32_t xms) { bcm2835_delay(xms); }

void DEV_SPI_Init(uint32_t rate_hz) { configure_spi(rate_hz); }

void DEV_SPI_WriteByte(uint8_t Value) { bcm2835_spi_transfer(Value); }

void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len) {
  if (Len == 0) return;
  // The library only reads the send buffer, although its parameter is not const.
  char *send = const_cast<char *>(reinterpret_cast<const char *>(pData));
  if (Len <= kStackReceiveBytes) {
    std::array<char, kStackReceiveBytes> received;
    bcm2835_spi_transfernb(send, received.data(), Len);
  } else {
    std::vector<char> received(Len);
    bcm2835_spi_transfernb(send, received.data(), Len);
  }
}

void DEV_I2C_Init(uint8_t Add) { (void)Add; }

void I2C_Write_Byte(uint8_t Cmd, uint8_t value) {
  (void)Cmd;
  (void)value;
}

int I2C_Read_Byte(uint8_t Cmd) {
  (void)Cmd;
  return 0;
}

int I2C_Read_Word(uint8_t Cmd) {
  (void)Cmd;
  return 0;
}

#include "dev_hardware_i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

HardwareI2C hardware_i2c = {-1};

namespace {

bool bus_open() { return hardware_i2c.fd >= 0; }

}  // namespace

// A descriptor still open from an earlier opening is closed rather than lost.
void DEV_HARDWARE_I2C_begin(const char *i2c_device) {
  DEV_HARDWARE_I2C_end();
  hardware_i2c.fd = open(i2c_device, O_RDWR);
  if (hardware_i2c.fd < 0) {
    std::perror("Failed to open i2c device.\n");
    std::printf("Failed to open i2c device\r\n");
    std::exit(1);
  }
}

void DEV_HARDWARE_I2C_end(void) {
  if (!bus_open()) return;
  if (close(hardware_i2c.fd) != 0) std::perror("Failed to close i2c device.\n");
  // Linux releases the descriptor even when close reports an error.
  hardware_i2c.fd = -1;
}

// The kernel keeps the address with the descriptor; every later transfer goes to it.
void DEV_HARDWARE_I2C_setSlaveAddress(uint8_t addr) {
  if (!bus_open() || ioctl(hardware_i2c.fd, I2C_SLAVE, static_cast<unsigned long>(addr)) < 0) {
    std::printf("Failed to access bus.\n");
    std::exit(1);
  }
}

// One write call is one bus transfer.
// ODDITY: the result is 0 whatever the bus did, here and in the read below; a slave that does
// not answer is not reported. Pinned by I2cdev.WriteIsOneTransferAndAlwaysReturnsZero and
// I2cdev.FailedReadLeavesTheBufferAsItWas.
int DEV_HARDWARE_I2C_write(const uint8_t *buf, uint32_t len) {
  if (bus_open()) {
    [[maybe_unused]] const ssize_t sent = write(hardware_i2c.fd, buf, len);
  }
  return 0;
}

// The register number goes out in a transfer of its own, then the slave's bytes are read in a
// second one.
int DEV_HARDWARE_I2C_read(uint8_t reg, uint8_t *buf, uint32_t len) {
  if (bus_open()) {
    [[maybe_unused]] const ssize_t sent = write(hardware_i2c.fd, &reg, 1);
    [[maybe_unused]] const ssize_t got = read(hardware_i2c.fd, buf, len);
  }
  return 0;
}

// I2C master over a Linux i2c-dev device file: open the bus, select the slave, write bytes to
// it and read bytes from one of its registers.
#pragma once

#include <cstdint>

struct HardwareI2C {
  int fd;  // descriptor of the open bus file, -1 while none is open
};

extern HardwareI2C hardware_i2c;

// Ends the process with status 1 when the bus file cannot be opened. An open bus is closed
// first.
void DEV_HARDWARE_I2C_begin(const char *i2c_device);
void DEV_HARDWARE_I2C_end(void);
// Ends the process with status 1 when the bus refuses the address (or none is open).
void DEV_HARDWARE_I2C_setSlaveAddress(uint8_t addr);
// Both return 0; the outcome of the transfers is not reported. A failed read leaves buf as
// it was.
int DEV_HARDWARE_I2C_write(const uint8_t *buf, uint32_t len);
int DEV_HARDWARE_I2C_read(uint8_t reg, uint8_t *buf, uint32_t len);

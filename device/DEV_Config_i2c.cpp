// The I2C part of the device layer's interface. No configuration of the panel has an I2C bus:
// every backend shares these, which complete the interface and reach nothing.
#include "DEV_Config.h"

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

// SPI master over a Linux spidev device file: bus set-up through the spidev requests and
// single-byte or buffer transfers, for boards and processes the register path cannot reach.
#pragma once

#include <cstdint>

struct HardwareSPI {
  uint32_t speed;  // clock rate in Hz, as last confirmed by the driver
  uint16_t mode;   // spidev mode bits; the low byte is what the driver receives
  uint16_t delay;  // pause after each transfer, in microseconds
  int fd;          // descriptor of the open device file, -1 while none is open
};

extern HardwareSPI hardware_SPI;

// Both end the process with status 1 when the device file cannot be opened. An open device
// is closed first.
void DEV_HARDWARE_SPI_begin(const char *SPI_device);
void DEV_HARDWARE_SPI_beginSet(const char *SPI_device, int mode, uint32_t speed);
void DEV_HARDWARE_SPI_end(void);

// 1 on success, -1 on failure (also while no device is open).
int DEV_HARDWARE_SPI_setSpeed(uint32_t speed);
int DEV_HARDWARE_SPI_Mode(int mode);                 // clock mode 0-3
int DEV_HARDWARE_SPI_CSEN(int EN);                   // 1: chip select not driven
int DEV_HARDWARE_SPI_ChipSelect(int CS_Mode);        // 0 active low, 1 active high, 3 not driven
int DEV_HARDWARE_SPI_SetBitOrder(int Order);         // 0 LSB first, 1 MSB first
int DEV_HARDWARE_SPI_SetBusMode(int mode);           // 0 three-wire, 1 four-wire
void DEV_HARDWARE_SPI_SetDataInterval(uint16_t us);  // used from the next transfer on

// The byte clocked in while Value went out; 0 when nothing was received.
uint8_t DEV_HARDWARE_SPI_TransferByte(uint8_t Value);
// Sends Len bytes of pData (left unchanged); 1 on success, -1 on failure. A transfer of up to
// DEV_HARDWARE_SPI_STACK_BYTES (a whole frame of the panel and more) receives into the stack
// and allocates nothing.
constexpr uint32_t DEV_HARDWARE_SPI_STACK_BYTES = 192 * 1024;
int DEV_HARDWARE_SPI_Transfer(const uint8_t *pData, uint32_t Len);

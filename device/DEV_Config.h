// Board configuration of the 2-inch panel on a Raspberry Pi header: the pin map, platform
// recognition and the pin, delay and SPI0 operations, over the bcm2835 library.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Broadcom GPIO numbers of the display module's lines; 0 until GPIO_Config assigns them.
extern int32_t DEV_RST_PIN;
extern int32_t DEV_DC_PIN;
extern int32_t DEV_CS_PIN;
extern int32_t DEV_BL_PIN;

// 0 = started, 1 = failed (nothing left mapped).
int DEV_ModuleInit(void);
void DEV_ModuleExit(void);
void GPIO_Config(void);

// 0 while the device layer has met no failure since DEV_ModuleInit; otherwise the errno of the
// first transfer or line change that failed. That failure was said on standard error and the
// device layer stopped there (lines released, device closed, later calls do nothing): a
// program checks this after its drawing and ends with status 1. Over the bcm2835 library
// nothing fails once started, and this stays 0.
int DEV_ModuleError(void);

// The backlight's brightness while the device layer runs, in percent: 0 dark, 100 full on, a
// share between dimmed where the line has hardware PWM; a line without it is switched on
// instead, and why is said once on standard error, as at start-up. Returns 0, or an errno:
// EINVAL above 100, ENOTSUP with no backlight line wired, EBADF outside DEV_ModuleInit and
// DEV_ModuleExit, or the run-time failure's (said, and DEV_ModuleError's from then on). It never
// ends the program.
int DEV_SetBrightness(uint32_t Percent);

void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode);
void DEV_Digital_Write(uint16_t Pin, uint8_t Value);
uint8_t DEV_Digital_Read(uint16_t Pin);
void DEV_Delay_ms(uint32_t xms);

void DEV_SPI_Init(uint32_t rate_hz);
void DEV_SPI_WriteByte(uint8_t Value);
void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len);
// What the writes so far hold back goes out now. The kernel backend joins consecutive data
// writes into transfers as large as spidev takes; the panel calls this at the end of every
// window, so that a frame is whole on the glass however long the program then waits (for
// input, on a socket). The bcm2835 library sends every write at once: there it does nothing.
void DEV_SPI_Flush(void);

// This configuration has no I2C bus: these complete the interface and do nothing.
void DEV_I2C_Init(uint8_t Add);
void I2C_Write_Byte(uint8_t Cmd, uint8_t value);
int I2C_Read_Byte(uint8_t Cmd);
int I2C_Read_Word(uint8_t Cmd);

#ifdef __cplusplus
}
#endif

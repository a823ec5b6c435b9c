// The bcm2835 calls of the device layer with the bus taken out: pins and SPI accept everything
// and do nothing, so a benchmark linked against this measures only what the panel driver and
// the device layer do around a frame. Bytes are counted so that the work cannot be skipped.
#include <bcm2835.h>

#include "null_bcm2835.h"

namespace {
uint64_t g_bytes = 0;
uint64_t g_transfers = 0;
uint32_t g_gpio_registers[BCM2835_BLOCK_SIZE / 4];   // reads as all inputs
}  // namespace

volatile uint32_t *bcm2835_gpio = g_gpio_registers;

uint64_t null_bcm2835_bytes() { return g_bytes; }
uint64_t null_bcm2835_transfers() { return g_transfers; }

extern "C" {

int bcm2835_init(void) { return 1; }
int bcm2835_close(void) { return 1; }
uint32_t bcm2835_peri_read(volatile uint32_t *paddr) { return *paddr; }
void bcm2835_gpio_fsel(uint8_t, uint8_t) {}
void bcm2835_gpio_write(uint8_t, uint8_t) {}
uint8_t bcm2835_gpio_lev(uint8_t) { return LOW; }
void bcm2835_delay(unsigned int) {}
void bcm2835_delayMicroseconds(uint64_t) {}
int bcm2835_spi_begin(void) { return 1; }
void bcm2835_pwm_set_clock(uint32_t) {}
void bcm2835_pwm_set_mode(uint8_t, uint8_t, uint8_t) {}
void bcm2835_pwm_set_range(uint8_t, uint32_t) {}
void bcm2835_pwm_set_data(uint8_t, uint32_t) {}
void bcm2835_spi_end(void) {}
void bcm2835_spi_setBitOrder(uint8_t) {}
void bcm2835_spi_setDataMode(uint8_t) {}
void bcm2835_spi_set_speed_hz(uint32_t) {}
void bcm2835_spi_chipSelect(uint8_t) {}
void bcm2835_spi_setChipSelectPolarity(uint8_t, uint8_t) {}

uint8_t bcm2835_spi_transfer(uint8_t) {
  ++g_bytes;
  ++g_transfers;
  return 0;
}

void bcm2835_spi_transfernb(char *, char *, uint32_t len) {
  g_bytes += len;
  ++g_transfers;
}

}  // extern "C"

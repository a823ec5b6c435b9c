/* A program of a user's own, written straight on the bcm2835 API in C and linked with the
 * emulator library instead of libbcm2835: it says which board it runs on, wakes the panel and
 * paints a 10 x 10 red square at column 10, row 20. */
#include <bcm2835.h>
#include <stdio.h>
#include <string.h>

enum { RST = 27, DC = 25, BL = 18 };

static void send(uint8_t dc, const uint8_t *bytes, uint32_t n) {
  char rx[256];
  bcm2835_gpio_write(DC, dc);
  bcm2835_spi_transfernb((char *)bytes, rx, n);
}

static void command(uint8_t code, const uint8_t *params, uint32_t n) {
  send(LOW, &code, 1);
  if (n > 0) send(HIGH, params, n);
}

int main(void) {
  char model[128] = "";
  FILE *f = fopen("/proc/device-tree/model", "r");
  if (f != NULL) {
    size_t n = fread(model, 1, sizeof model - 1, f);
    model[n] = '\0';
    fclose(f);
  }
  printf("model: %s\n", model[0] != '\0' ? model : "none");

  if (!bcm2835_init()) return 1;
  bcm2835_gpio_fsel(RST, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_fsel(DC, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_fsel(BL, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_gpio_write(BL, HIGH);
  bcm2835_gpio_write(RST, LOW);
  bcm2835_delay(10);
  bcm2835_gpio_write(RST, HIGH);
  bcm2835_delay(120);
  if (!bcm2835_spi_begin()) return 1;
  bcm2835_spi_setDataMode(BCM2835_SPI_MODE0);
  bcm2835_spi_setClockDivider(BCM2835_SPI_CLOCK_DIVIDER_16);
  bcm2835_spi_chipSelect(BCM2835_SPI_CS0);
  bcm2835_spi_setChipSelectPolarity(BCM2835_SPI_CS0, LOW);

  static const uint8_t colmod[] = {0x05};
  static const uint8_t columns[] = {0x00, 10, 0x00, 19};
  static const uint8_t rows[] = {0x00, 20, 0x00, 29};
  uint8_t red[200];
  for (size_t i = 0; i < sizeof red; i += 2) {
    red[i] = 0xF8;
    red[i + 1] = 0x00;
  }
  command(0x11, NULL, 0); /* SLPOUT */
  bcm2835_delay(5);
  command(0x3A, colmod, sizeof colmod);
  command(0x21, NULL, 0); /* INVON */
  command(0x29, NULL, 0); /* DISPON */
  command(0x2A, columns, sizeof columns);
  command(0x2B, rows, sizeof rows);
  command(0x2C, red, sizeof red);
  command(0x00, NULL, 0); /* NOP: ends the memory write */

  bcm2835_spi_end();
  bcm2835_close();
  return 0;
}

// The boards the emulated Pi can be: what each one's device tree calls it, the clock its SPI
// divides, and the GPIO controllers a current kernel shows for it.
#include <array>
#include <string>

#include "machine/config.h"

namespace bcm2835_emu {

namespace {

// Core clocks as the firmware sets them by default: 250 MHz up to the Pi 2 and the Zero W,
// 400 MHz on the Pi 3 generation, 550 MHz on the Pi 4 generation (the figure of its firmware's
// 4K at 60 Hz set-up, the highest it runs by default). The RP1's SPI blocks run from its
// 200 MHz system clock. The PC's figure is the one the bcm2835 library assumes everywhere.
constexpr uint32_t k250 = 250000000, k400 = 400000000, k550 = 550000000, kRp1 = 200000000;

// Shorthands that keep the rows of kBoards narrow. B also covers the Pi 4 generation, whose
// controller label differs, so the family alone does not tell which pinctrl label a board shows;
// the row carries both.
constexpr SocFamily B = SocFamily::Bcm2835, R = SocFamily::Rp1;
// A program that picks its controller by label compares this text, so it must match the kernel's
// spelling exactly. The tables keep pointers to these arrays, which stay valid because
// namespace-scope constants live as long as the program.
constexpr char kBcm2835[] = "pinctrl-bcm2835", kBcm2711[] = "pinctrl-bcm2711",
               kRp1Label[] = "pinctrl-rp1";

// The lines' names as each board's device tree (Raspberry Pi's kernel, arch/arm*/boot/dts/
// broadcom) gives them: the GPIO controller's gpio-line-names, and those of the firmware's GPIO
// expander and the BCM2712's own controllers.
constexpr const char *kNamesPi1B[] = {
    "SDA0", "SCL0", "SDA1", "SCL1", "GPIO_GCLK", "CAM_GPIO1", "LAN_RUN", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "NC", "NC", "TXD0", "RXD0", "STATUS_LED_N", "GPIO17",
    "GPIO18", "NC", "NC", "CAM_GPIO0", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "NC", "GPIO27",
    "GPIO28", "GPIO29", "GPIO30", "GPIO31", "NC", "NC", "NC", "NC", "NC", "NC", "NC", "NC",
    "PWM0_OUT", "NC", "NC", "NC", "NC", "PWM1_OUT", "HDMI_HPD_P", "SD_CARD_DET", "SD_CLK_R",
    "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesPi1BPlus[] = {
    "ID_SDA", "ID_SCL", "SDA1", "SCL1", "GPIO_GCLK", "GPIO5", "GPIO6", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "GPIO12", "GPIO13", "TXD0", "RXD0", "GPIO16", "GPIO17",
    "GPIO18", "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26",
    "GPIO27", "SDA0", "SCL0", "NC", "LAN_RUN", "CAM_GPIO1", "NC", "NC", "PWR_LOW_N", "NC", "NC",
    "USB_LIMIT", "NC", "PWM0_OUT", "CAM_GPIO0", "NC", "NC", "ETH_CLK", "PWM1_OUT", "HDMI_HPD_N",
    "STATUS_LED", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesCm1[] = {
    "GPIO0", "GPIO1", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "GPIO28", "GPIO29", "GPIO30", "GPIO31", "GPIO32", "GPIO33", "GPIO34", "GPIO35", "GPIO36",
    "GPIO37", "GPIO38", "GPIO39", "GPIO40", "GPIO41", "GPIO42", "GPIO43", "GPIO44", "GPIO45",
    "HDMI_HPD_N", "EMMC_EN_N", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R",
    "SD_DATA3_R",
};
constexpr const char *kNamesPi2B[] = {
    "ID_SDA", "ID_SCL", "SDA1", "SCL1", "GPIO_GCLK", "GPIO5", "GPIO6", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "GPIO12", "GPIO13", "TXD0", "RXD0", "GPIO16", "GPIO17",
    "GPIO18", "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26",
    "GPIO27", "SDA0", "SCL0", "NC", "LAN_RUN", "CAM_GPIO1", "NC", "NC", "PWR_LOW_N", "NC", "NC",
    "USB_LIMIT", "NC", "PWM0_OUT", "CAM_GPIO0", "SMPS_SCL", "SMPS_SDA", "ETH_CLK", "PWM1_OUT",
    "HDMI_HPD_N", "STATUS_LED", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R",
    "SD_DATA3_R",
};
constexpr const char *kNamesZero[] = {
    "ID_SDA", "ID_SCL", "SDA1", "SCL1", "GPIO_GCLK", "GPIO5", "GPIO6", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "GPIO12", "GPIO13", "TXD0", "RXD0", "GPIO16", "GPIO17",
    "GPIO18", "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26",
    "GPIO27", "SDA0", "SCL0", "NC", "NC", "CAM_GPIO1", "NC", "NC", "NC", "NC", "NC", "NC", "NC",
    "NC", "CAM_GPIO0", "NC", "NC", "NC", "NC", "HDMI_HPD_N", "STATUS_LED_N", "SD_CLK_R",
    "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesZeroW[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "SDA0", "SCL0", "CTS0", "RTS0", "TXD0", "RXD0", "SD1_CLK", "SD1_CMD", "SD1_DATA0", "SD1_DATA1",
    "SD1_DATA2", "SD1_DATA3", "CAM_GPIO1", "WL_ON", "NC", "WIFI_CLK", "CAM_GPIO0", "BT_ON",
    "HDMI_HPD_N", "STATUS_LED_N", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R",
    "SD_DATA3_R",
};
constexpr const char *kNamesZero2W[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "HDMI_HPD_N", "STATUS_LED_N", "CTS0", "RTS0", "TXD0", "RXD0", "SD1_CLK", "SD1_CMD",
    "SD1_DATA0", "SD1_DATA1", "SD1_DATA2", "SD1_DATA3", "CAM_GPIO1", "WL_ON", "BT_ON", "WIFI_CLK",
    "SDA0", "SCL0", "SMPS_SCL", "SMPS_SDA", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R",
    "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesPi3B[] = {
    "ID_SDA", "ID_SCL", "SDA1", "SCL1", "GPIO_GCLK", "GPIO5", "GPIO6", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "GPIO12", "GPIO13", "TXD1", "RXD1", "GPIO16", "GPIO17",
    "GPIO18", "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26",
    "GPIO27", "NC", "LAN_RUN_BOOT", "CTS0", "RTS0", "TXD0", "RXD0", "SD1_CLK", "SD1_CMD",
    "SD1_DATA0", "SD1_DATA1", "SD1_DATA2", "SD1_DATA3", "PWM0_OUT", "PWM1_OUT", "ETH_CLK",
    "WIFI_CLK", "SDA0", "SCL0", "SMPS_SCL", "SMPS_SDA", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R",
    "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesPi3BPlus[] = {
    "ID_SDA", "ID_SCL", "SDA1", "SCL1", "GPIO_GCLK", "GPIO5", "GPIO6", "SPI_CE1_N", "SPI_CE0_N",
    "SPI_MISO", "SPI_MOSI", "SPI_SCLK", "GPIO12", "GPIO13", "TXD1", "RXD1", "GPIO16", "GPIO17",
    "GPIO18", "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26",
    "GPIO27", "HDMI_HPD_N", "STATUS_LED_G", "CTS0", "RTS0", "TXD0", "RXD0", "SD1_CLK", "SD1_CMD",
    "SD1_DATA0", "SD1_DATA1", "SD1_DATA2", "SD1_DATA3", "PWM0_OUT", "PWM1_OUT", "ETH_CLK",
    "WIFI_CLK", "SDA0", "SCL0", "SMPS_SCL", "SMPS_SDA", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R",
    "SD_DATA1_R", "SD_DATA2_R", "SD_DATA3_R",
};
constexpr const char *kNamesCm3[] = {
    "GPIO0", "GPIO1", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "GPIO28", "GPIO29", "GPIO30", "GPIO31", "GPIO32", "GPIO33", "GPIO34", "GPIO35", "GPIO36",
    "GPIO37", "GPIO38", "GPIO39", "GPIO40", "GPIO41", "GPIO42", "GPIO43", "GPIO44", "GPIO45",
    "SMPS_SCL", "SMPS_SDA", "SD_CLK_R", "SD_CMD_R", "SD_DATA0_R", "SD_DATA1_R", "SD_DATA2_R",
    "SD_DATA3_R",
};
constexpr const char *kNamesPi4[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "RGMII_MDIO", "RGMIO_MDC", "CTS0", "RTS0", "TXD0", "RXD0", "SD1_CLK", "SD1_CMD", "SD1_DATA0",
    "SD1_DATA1", "SD1_DATA2", "SD1_DATA3", "PWM0_MISO", "PWM1_MOSI", "STATUS_LED_G_CLK",
    "SPIFLASH_CE_N", "SDA0", "SCL0", "RGMII_RXCLK", "RGMII_RXCTL", "RGMII_RXD0", "RGMII_RXD1",
    "RGMII_RXD2", "RGMII_RXD3", "RGMII_TXCLK", "RGMII_TXCTL", "RGMII_TXD0", "RGMII_TXD1",
    "RGMII_TXD2", "RGMII_TXD3",
};
constexpr const char *kNamesPi5[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "PCIE_RP1_WAKE", "FAN_TACH", "HOST_SDA", "HOST_SCL", "ETH_RST_N", "-", "CD0_IO0_MICCLK",
    "CD0_IO0_MICDAT0", "RP1_PCIE_CLKREQ_N", "-", "CD0_SDA", "CD0_SCL", "CD1_SDA", "CD1_SCL",
    "USB_VBUS_EN", "USB_OC_N", "RP1_STAT_LED", "FAN_PWM", "CD1_IO0_MICCLK", "2712_WAKE",
    "CD1_IO1_MICDAT1", "EN_MAX_USB_CUR", "-", "-", "-", "-",
};
constexpr const char *kNamesPi500[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "PCIE_RP1_WAKE", "-", "HOST_SDA", "HOST_SCL", "ETH_RST_N", "PCIE_DET_WAKE", "-", "-",
    "RP1_PCIE_CLKREQ_N", "-", "-", "-", "CD1_SDA", "CD1_SCL", "USB_VBUS_EN", "USB_OC_N",
    "RP1_STAT_LED", "-", "-", "HOST_WAKE", "-", "EN_MAX_USB_CUR", "-", "-", "-", "-",
};
constexpr const char *kNamesCm5[] = {
    "ID_SDA", "ID_SCL", "GPIO2", "GPIO3", "GPIO4", "GPIO5", "GPIO6", "GPIO7", "GPIO8", "GPIO9",
    "GPIO10", "GPIO11", "GPIO12", "GPIO13", "GPIO14", "GPIO15", "GPIO16", "GPIO17", "GPIO18",
    "GPIO19", "GPIO20", "GPIO21", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO26", "GPIO27",
    "PCIE_PWR_EN", "FAN_TACH", "HOST_SDA", "HOST_SCL", "ETH_RST_N", "PCIE_DET_WAKE",
    "CD0_IO0_MICCLK", "CD0_IO0_MICDAT0", "RP1_PCIE_CLKREQ_N", "ETH_IRQ_N", "SDA0", "SCL0", "-",
    "-", "USB_VBUS_EN", "USB_OC_N", "RP1_STAT_LED", "FAN_PWM", "-", "2712_WAKE", "-", "-", "-",
    "-", "-", "-",
};
constexpr const char *kGioPi5[] = {
    "-", "2712_BOOT_CS_N", "2712_BOOT_MISO", "2712_BOOT_MOSI", "2712_BOOT_SCLK", "-", "-", "-",
    "-", "-", "-", "-", "-", "-", "PCIE_SDA", "PCIE_SCL", "-", "-", "-", "-", "PWR_GPIO",
    "2712_G21_FS", "-", "-", "BT_RTS", "BT_CTS", "BT_TXD", "BT_RXD", "WL_ON", "BT_ON",
    "WIFI_SDIO_CLK", "WIFI_SDIO_CMD",
};
constexpr const char *kGioHighPi5[] = {
    "WIFI_SDIO_D0", "WIFI_SDIO_D1", "WIFI_SDIO_D2", "WIFI_SDIO_D3",
};
constexpr const char *kGio500[] = {
    "", "2712_BOOT_CS_N", "2712_BOOT_MISO", "2712_BOOT_MOSI", "2712_BOOT_SCLK", "", "", "", "", "",
    "-", "-", "-", "-", "M2_DET_WAKE", "M2_PWR_EN", "", "", "KEYB_BOOTSEL", "-", "PWR_GPIO",
    "KEYB_RUN", "-", "USER_LED", "BT_RTS", "BT_CTS", "BT_TXD", "BT_RXD", "WL_ON", "BT_ON",
    "WIFI_SDIO_CLK", "WIFI_SDIO_CMD",
};
constexpr const char *kGioHigh500[] = {
    "WIFI_SDIO_D0", "WIFI_SDIO_D1", "WIFI_SDIO_D2", "WIFI_SDIO_D3",
};
constexpr const char *kGioCm5[] = {
    "-", "2712_BOOT_CS_N", "2712_BOOT_MISO", "2712_BOOT_MOSI", "2712_BOOT_SCLK", "-", "-", "-",
    "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "PWR_GPIO", "2712_G21_FS", "-",
    "-", "BT_RTS", "BT_CTS", "BT_TXD", "BT_RXD", "WL_ON", "BT_ON", "WIFI_SDIO_CLK",
    "WIFI_SDIO_CMD",
};
constexpr const char *kGioHighCm5[] = {
    "WIFI_SDIO_D0", "WIFI_SDIO_D1", "WIFI_SDIO_D2", "WIFI_SDIO_D3",
};
// Seventeen entries, to match the count given with kAon; the trailing "-" entries are needed to
// reach it.
constexpr const char *kAonPi5[] = {
    "RP1_SDA", "RP1_SCL", "RP1_RUN", "SD_IOVDD_SEL", "SD_PWR_ON", "SD_CDET_N", "SD_FLG_N", "-",
    "2712_WAKE", "2712_STAT_LED", "-", "-", "PMIC_INT", "UART_TX_FS", "UART_RX_FS", "-", "-",
};
constexpr const char *kAon500[] = {
    "RP1_SDA", "RP1_SCL", "RP1_RUN", "SD_IOVDD_SEL", "SD_PWR_ON", "SD_CDET_N", "SD_FLG_N", "",
    "2712_WAKE", "2712_STAT_LED", "", "", "PMIC_INT", "UART_TX_FS", "UART_RX_FS", "", "",
};
constexpr const char *kAonCm5[] = {
    "RP1_SDA", "RP1_SCL", "RP1_RUN", "SD_IOVDD_SEL", "SD_PWR_ON", "ANT1", "ANT2", "-", "2712_WAKE",
    "2712_STAT_LED", "-", "-", "PMIC_INT", "UART_TX_FS", "UART_RX_FS", "-", "-",
};
// One table for the kAonHigh controller of all three boards of the Pi 5 generation, so a name
// changed here changes for the pi5, pi500 and cm5 alike.
constexpr const char *kSgpio[] = {
    "HDMI0_SCL", "HDMI0_SDA", "HDMI1_SCL", "HDMI1_SDA", "PMIC_SCL", "PMIC_SDA",
};
constexpr const char *kExpPi3B[] = {
    "BT_ON", "WL_ON", "STATUS_LED", "LAN_RUN", "HDMI_HPD_N", "CAM_GPIO0", "CAM_GPIO1", "PWR_LOW_N",
};
constexpr const char *kExpPi3BPlus[] = {
    "BT_ON", "WL_ON", "PWR_LED_R", "LAN_RUN", "NC", "CAM_GPIO0", "CAM_GPIO1", "NC",
};
// Only two lines are named; the "NC" entries fill the table to the eight lines that kChipsCm3
// declares.
constexpr const char *kExpCm3[] = {
    "HDMI_HPD_N", "EMMC_EN_N", "NC", "NC", "NC", "NC", "NC", "NC",
};
constexpr const char *kExpPi4[] = {
    "BT_ON", "WL_ON", "PWR_LED_OFF", "GLOBAL_RESET", "VDD_SD_IO_SEL", "CAM_GPIO", "SD_PWR_ON",
    "SD_OC_N",
};
constexpr const char *kExpPi400[] = {
    "BT_ON", "WL_ON", "PWR_LED_OFF", "GLOBAL_RESET", "VDD_SD_IO_SEL", "GLOBAL_SHUTDOWN",
    "SD_PWR_ON", "SHUTDOWN_REQUEST",
};
constexpr const char *kExpCm4[] = {
    "BT_ON", "WL_ON", "PWR_LED_OFF", "ANT1", "VDD_SD_IO_SEL", "CAM_GPIO", "SD_PWR_ON", "ANT2",
};

// The other GPIO controllers a current kernel shows, with their chip numbers: the firmware's
// expander (and on the Pi 3 and CM3 its virtual GPIO for the activity LED, which names no
// lines); on the Pi 5 generation the BCM2712's controllers, numbered from 10 since the RP1's
// took gpiochip0 (Raspberry Pi kernels 6.6.45 and later; gpiochip4 before).
constexpr char kExpLabel[] = "raspberrypi-exp-gpio", kVirtLabel[] = "brcmvirt-gpio";
// The address is part of the label and tells the controllers apart: in each pair the second lies
// 0x20 above the first.
constexpr char kGio[] = "gpio-brcmstb@107d508500", kGioHigh[] = "gpio-brcmstb@107d508520",
               kAon[] = "gpio-brcmstb@107d517c00", kAonHigh[] = "gpio-brcmstb@107d517c20";
// Each row gives label, line count, chip number and names. The names are a bare pointer without a
// length, so the count must equal the size of the table it points to; nullptr means no line has a
// name. The last field is true for the firmware's chips and false for the BCM2712's.
constexpr GpioChip kChipsPi3B[] = {{kVirtLabel, 2, 1, nullptr, true}, {kExpLabel, 8, 2, kExpPi3B, true}};
// Without the virtual GPIO the expander moves up to chip number 1; on the Pi 3 Model B it is
// number 2. A program that hard-codes the number therefore works on one of them only.
constexpr GpioChip kChipsPi3BPlus[] = {{kExpLabel, 8, 1, kExpPi3BPlus, true}};
constexpr GpioChip kChipsCm3[] = {{kVirtLabel, 2, 1, nullptr, true}, {kExpLabel, 8, 2, kExpCm3, true}};
constexpr GpioChip kChipsPi4[] = {{kExpLabel, 8, 1, kExpPi4, true}};
constexpr GpioChip kChipsPi400[] = {{kExpLabel, 8, 1, kExpPi400, true}};
constexpr GpioChip kChipsCm4[] = {{kExpLabel, 8, 1, kExpCm4, true}};
// Chip numbers run from 10 to 13 in the order of the rows, and the counts 32, 4, 17 and 6 match
// the sizes of the four name tables.
constexpr GpioChip kChipsPi5[] = {{kGio, 32, 10, kGioPi5, false}, {kGioHigh, 4, 11, kGioHighPi5, false},
                                  {kAon, 17, 12, kAonPi5, false}, {kAonHigh, 6, 13, kSgpio, false}};
constexpr GpioChip kChipsPi500[] = {{kGio, 32, 10, kGio500, false}, {kGioHigh, 4, 11, kGioHigh500, false},
                                    {kAon, 17, 12, kAon500, false}, {kAonHigh, 6, 13, kSgpio, false}};
constexpr GpioChip kChipsCm5[] = {{kGio, 32, 10, kGioCm5, false}, {kGioHigh, 4, 11, kGioHighCm5, false},
                                  {kAon, 17, 12, kAonCm5, false}, {kAonHigh, 6, 13, kSgpio, false}};

// A row holds the id, the device tree's model, family, SPI source clock in Hz, controller label
// and line count, then the line names and the other controllers, {} for none. For example, pi4b
// has a 550 MHz clock, 58 lines and one more chip, its expander. The pc row has no model, label or
// names, so code that reads those must allow for nullptr. Ids must be unique, since find_board
// stops at the first match.
constexpr Board kBoards[] = {
    {"pi1b", "Raspberry Pi Model B Rev 2", B, k250, kBcm2835, 54, 0, kNamesPi1B, {}},
    {"pi1b+", "Raspberry Pi Model B Plus Rev 1.2", B, k250, kBcm2835, 54, 0, kNamesPi1BPlus, {}},
    {"cm1", "Raspberry Pi Compute Module Rev 1.0", B, k250, kBcm2835, 54, 0, kNamesCm1, {}},
    {"pi2b", "Raspberry Pi 2 Model B Rev 1.1", B, k250, kBcm2835, 54, 0, kNamesPi2B, {}},
    {"zero", "Raspberry Pi Zero Rev 1.3", B, k250, kBcm2835, 54, 0, kNamesZero, {}},
    {"zerow", "Raspberry Pi Zero W Rev 1.1", B, k250, kBcm2835, 54, 0, kNamesZeroW, {}},
    {"zero2w", "Raspberry Pi Zero 2 W Rev 1.0", B, k400, kBcm2835, 54, 0, kNamesZero2W, {}},
    {"pi3b", "Raspberry Pi 3 Model B Rev 1.2", B, k400, kBcm2835, 54, 0, kNamesPi3B, kChipsPi3B},
    {"pi3b+", "Raspberry Pi 3 Model B Plus Rev 1.3", B, k400, kBcm2835, 54, 0, kNamesPi3BPlus,
     kChipsPi3BPlus},
    {"cm3", "Raspberry Pi Compute Module 3 Rev 1.0", B, k400, kBcm2835, 54, 0, kNamesCm3, kChipsCm3},
    {"pi4b", "Raspberry Pi 4 Model B Rev 1.4", B, k550, kBcm2711, 58, 0, kNamesPi4, kChipsPi4},
    {"pi400", "Raspberry Pi 400 Rev 1.0", B, k550, kBcm2711, 58, 0, kNamesPi4, kChipsPi400},
    {"cm4", "Raspberry Pi Compute Module 4 Rev 1.0", B, k550, kBcm2711, 58, 0, kNamesPi4, kChipsCm4},
    {"pi5", "Raspberry Pi 5 Model B Rev 1.0", R, kRp1, kRp1Label, 54, 0, kNamesPi5, kChipsPi5},
    {"pi500", "Raspberry Pi 500 Rev 1.0", R, kRp1, kRp1Label, 54, 0, kNamesPi500, kChipsPi500},
    {"cm5", "Raspberry Pi Compute Module 5 Rev 1.0", R, kRp1, kRp1Label, 54, 0, kNamesCm5, kChipsCm5},
    {"pc", nullptr, SocFamily::None, k250, nullptr, 54, 0, nullptr, {}},
};

// Checked while compiling, by a lambda called on the spot. The largest count is the Pi 4
// generation's 58, so kGpioMax may not go below that, and a board with more lines than kGpioMax
// does not build.
static_assert([] {
  for (const Board &b : kBoards)
    if (b.gpio_lines > kGpioMax) return false;
  return true;
}());

// A dropped or doubled name would shift those after it without any other sign, and the rows of
// kBoards hold the count apart from the table. A new board's table needs its own term here, with
// the same number as in its row.
static_assert(std::size(kNamesPi1B) == 54 && std::size(kNamesPi1BPlus) == 54 && std::size(kNamesCm1) == 54 &&
              std::size(kNamesPi2B) == 54 && std::size(kNamesZero) == 54 && std::size(kNamesZeroW) == 54 &&
              std::size(kNamesZero2W) == 54 && std::size(kNamesPi3B) == 54 && std::size(kNamesPi3BPlus) == 54 &&
              std::size(kNamesCm3) == 54 && std::size(kNamesPi4) == 58 && std::size(kNamesPi5) == 54 &&
              std::size(kNamesPi500) == 54 && std::size(kNamesCm5) == 54);
// The same check for controllers besides the main one; the numbers are those in the kChips rows.
static_assert(std::size(kGioPi5) == 32 && std::size(kGioHighPi5) == 4 && std::size(kAonPi5) == 17 &&
              std::size(kSgpio) == 6 && std::size(kExpPi4) == 8);

}  // namespace

// A view of the constant table itself, in its order and with the pc entry included. It stays valid
// for the whole run and does not trigger the emulator's configuration.
std::span<const Board> boards() { return kBoards; }

// Exact and case-sensitive: "pi3b" and "pi3b+" are different boards, and "Pi3B" is none. The
// result points into the constant table, so the caller neither frees it nor has to copy it. It
// does not touch the configuration, unlike board().
const Board *find_board(const std::string &id) {
  // Iterates by reference because the address of the element is returned; with a copy, the pointer
  // would dangle once the function returns.
  for (const Board &b : kBoards)
    if (id == b.id) return &b;
  // An unknown or empty id ends here, so callers must test the result before using it.
  return nullptr;
}

const Board &board() {
  // Has to come before cfg.board is read: a program's first call into the emulator may be this
  // one, and the pointer is dereferenced without a test.
  detail::ensure_configured();
  return *detail::cfg.board;
}

}  // namespace bcm2835_emu

#include "DEV_Config.h"

#include "dev_board.h"

#include <bcm2835.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

// Where the platform's identification lives. The peer benchmark, which runs the device layer
// over a stand-in library on a PC, names an issue file of its own.
#ifndef DEV_ISSUE_FILE
#define DEV_ISSUE_FILE "/etc/issue"
#endif

int32_t DEV_RST_PIN = 0;
int32_t DEV_DC_PIN = 0;
int32_t DEV_CS_PIN = 0;
int32_t DEV_BL_PIN = 0;

namespace {

// Between a DEV_ModuleInit that succeeded and DEV_ModuleExit: the registers are mapped.
bool g_started = false;

constexpr int kRaspbian = 'R';             // the only platform with a pin map
constexpr size_t kCheckBufferSize = 20;    // first word of the issue file and its blank
constexpr char kReferenceWord[] = "Raspbian";
constexpr size_t kComparedBytes = 6;       // "Raspbi"

// The smallest even divider (SPI0 ignores the lowest bit) whose clock stays within the rating.
constexpr uint32_t spi_divider(uint32_t core_clock_hz) {
  const uint32_t d = (core_clock_hz + DEV_PANEL_MAX_CLOCK_HZ - 1) / DEV_PANEL_MAX_CLOCK_HZ;
  return d + (d & 1);
}

// The rate to ask the library for: it turns a rate into a divider by its own 250 MHz figure,
// whatever the board's core clock, so this is the rate that gives exactly that divider.
constexpr uint32_t spi_rate_hz(uint32_t core_clock_hz) {
  return BCM2835_CORE_CLK_HZ / spi_divider(core_clock_hz);
}

static_assert(spi_divider(250000000) == 4 && spi_divider(400000000) == 8 &&
              spi_divider(550000000) == 10);
static_assert(BCM2835_CORE_CLK_HZ / spi_rate_hz(250000000) == 4 &&
              BCM2835_CORE_CLK_HZ / spi_rate_hz(400000000) == 8 &&
              BCM2835_CORE_CLK_HZ / spi_rate_hz(550000000) == 10);

constexpr char kRp1Refusal[] =
    "This program drives the panel through the BCM2835's registers, which the RP1 chip of a "
    "Raspberry Pi 5, 500 or CM5 does not have: %s\n";

// A start-up line, left out when the program asked for quiet; what fails is always said.
__attribute__((format(printf, 1, 2))) void start_line(const char *format, ...) {
  if (DEV_Quiet()) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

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

int DEV_Equipment_Testing(void) {
  const FileDescriptor issue(open(DEV_ISSUE_FILE, O_RDONLY | O_CLOEXEC));
  start_line("Current environment: ");
  if (issue.get() < 0) return -1;

  std::array<char, kCheckBufferSize> word{};
  for (size_t i = 0; i < word.size(); ++i) {
    char byte = 0;
    const ssize_t got = read(issue.get(), &byte, 1);
    if (got < 0) return -1;
    if (got == 0) {
      // The file ended inside its first word: no complete word to judge.
      start_line("\r\n");
      return -1;
    }
    word[i] = byte;
    if (byte != ' ') {
      start_line("%c", byte);
      continue;
    }
    start_line("\r\n");
    if (i <= 4) {
      std::printf("Unrecognizable\r\n");
      return -1;
    }
    // ODDITY: six bytes are compared, so a five-byte word never matches (its sixth stored byte
    // is the blank) and "Raspbi" or "RaspbianX" do. Pinned by
    // Cases/StartUp.PrintsExactlyAndLeavesTheSocAsExpected/FiveBytes and .../Raspbi.
    return std::memcmp(word.data(), kReferenceWord, kComparedBytes) == 0 ? kRaspbian : -1;
  }
  // A first word too long for the buffer is no platform name we know.
  start_line("\r\n");
  return -1;
}

// GPIO_Config's recognition: the issue file's first word, or on a Pi the device tree's model
// (the 64-bit Raspberry Pi OS, Ubuntu and DietPi do not say Raspbian). Tells whether the
// platform had a pin map.
bool assign_pins(const DEV_Board &board, const LCD_Config &config) {
  // ODDITY: on a Pi recognised by its model alone, the issue check still prints what it always
  // printed ("Unrecognizable" after a short first word; "Current environment: " left unended
  // when there is no issue file), and start-up goes on. Pinned by StartUp/ArchOnAPi4 and
  // StartUp/NoIssueOnAPi4.
  if (DEV_Equipment_Testing() != kRaspbian && !board.pi) {
    std::printf("Device read failed or unrecognized!!!\r\n");
    return false;
  }
  DEV_Assign_Pins(config);
  return true;
}

// The control lines in use, in the module's order: a reset or backlight line left out is none.
std::vector<uint16_t> control_pins() {
  std::vector<uint16_t> pins;
  for (const int32_t pin : {DEV_RST_PIN, DEV_DC_PIN, DEV_CS_PIN, DEV_BL_PIN})
    if (pin != LCD_PIN_NONE) pins.push_back(static_cast<uint16_t>(pin));
  return pins;
}

uint8_t library_pin(uint16_t pin) { return static_cast<uint8_t>(pin & 0xFF); }

// A brightness between off and full on, on a line with hardware PWM: the PWM block dims the
// backlight once SPI0 is up (both need the whole mapping, as root); otherwise the line is on
// or off.
bool dimmed(const LCD_Config &config) {
  uint8_t channel = 0, function = 0;
  return config.brightness > 0 && config.brightness < 100 &&
         DEV_Pwm_Line(DEV_BL_PIN, &channel, &function);
}

void drive_pins(const LCD_Config &config) {
  for (const uint16_t pin : control_pins()) DEV_GPIO_Mode(pin, 1);
  if (DEV_BL_PIN != LCD_PIN_NONE)
    DEV_Digital_Write(static_cast<uint16_t>(DEV_BL_PIN),
                      DEV_Backlight_Level(config, dimmed(config)));
}

// The PWM block's clock (19.2 MHz over 16) over a range of 100 steps: 12 kHz, far above any
// flicker, each step one percent of the light.
constexpr uint32_t kPwmRange = 100;

void dim_backlight(const LCD_Config &config) {
  uint8_t channel = 0, function = 0;
  DEV_Pwm_Line(DEV_BL_PIN, &channel, &function);
  const uint32_t duty = config.bl_active_low ? kPwmRange - config.brightness : config.brightness;
  bcm2835_pwm_set_clock(BCM2835_PWM_CLOCK_DIVIDER_16);
  bcm2835_pwm_set_mode(channel, 1, 1);
  bcm2835_pwm_set_range(channel, kPwmRange);
  bcm2835_pwm_set_data(channel, duty);
  bcm2835_gpio_fsel(library_pin(static_cast<uint16_t>(DEV_BL_PIN)), function);
}

// The rate to ask the library for: the rating as the board's clock allows, or the configured
// clock rounded down to what SPI0's even divider gives.
uint32_t configured_rate_hz(const DEV_Board &board, const LCD_Config &config) {
  if (config.spi_hz == 0) return spi_rate_hz(board.core_clock_hz);
  uint32_t d = (board.core_clock_hz + config.spi_hz - 1) / config.spi_hz;
  d = std::max<uint32_t>(2, d + (d & 1));
  DEV_Warn_Rate(board.core_clock_hz / d);
  return BCM2835_CORE_CLK_HZ / d;
}

constexpr char kOtherBus[] =
    "lcd2inch: the bcm2835 library drives SPI0 only (CE0 or CE1): for SPI bus %u, %s: the "
    "kernel backend takes any /dev/spidevBUS.CS\n";

// A control line as it was before the program touched it: its function and, for an output,
// its level. The function select registers are read as the library lays them out.
struct LineState {
  uint8_t function;
  uint8_t level;
};
using ControlLines = std::vector<LineState>;


ControlLines control_lines() {
  const std::vector<uint16_t> pins = control_pins();
  ControlLines lines(pins.size());
  for (size_t i = 0; i < pins.size(); ++i) {
    const uint8_t pin = library_pin(pins[i]);
    const uint32_t word = bcm2835_peri_read(bcm2835_gpio + BCM2835_GPFSEL0 / 4 + pin / 10);
    lines[i].function = static_cast<uint8_t>((word >> (3 * (pin % 10))) & BCM2835_GPIO_FSEL_MASK);
    lines[i].level = bcm2835_gpio_lev(pin);
  }
  return lines;
}

// The shortest low pulse on RST that the controller takes as a reset; a shorter one may or may
// not reset it.
constexpr uint64_t kResetPulseUs = 10;

// Backlight first, reset last, so that the panel is dark before its controller is let go.
// Making the lines outputs pulled RST low (its latch is low), so the controller is held in
// reset here: it is held long enough to be a whole reset before it is let go, never a glitch.
void restore(const ControlLines &lines) {
  const std::vector<uint16_t> pins = control_pins();
  for (size_t i = pins.size(); i-- > 0;) {
    const uint8_t pin = library_pin(pins[i]);
    if (pins[i] == DEV_RST_PIN && bcm2835_gpio_lev(pin) == LOW) bcm2835_delayMicroseconds(kResetPulseUs);
    if (lines[i].function == BCM2835_GPIO_FSEL_OUTP) bcm2835_gpio_write(pin, lines[i].level);
    bcm2835_gpio_fsel(pin, lines[i].function);
  }
}

// DEV_SPI_Init's work, telling DEV_ModuleInit whether SPI0 could be set up. Without root the
// library maps the GPIO block alone, and SPI0's registers must then be left alone.
bool configure_spi(uint32_t rate_hz, uint8_t chip_select) {
  start_line("BCM2835 SPI Device\r\n");
  if (bcm2835_spi_begin() == 0) {
    std::printf(
        "bcm2835_spi_begin failed: SPI0 needs root privileges, run the program with sudo\r\n");
    return false;
  }
  bcm2835_spi_setBitOrder(BCM2835_SPI_BIT_ORDER_MSBFIRST);
  bcm2835_spi_setDataMode(BCM2835_SPI_MODE0);
  bcm2835_spi_set_speed_hz(rate_hz);
  const uint8_t cs = chip_select == 0 ? BCM2835_SPI_CS0 : BCM2835_SPI_CS1;
  bcm2835_spi_chipSelect(cs);
  bcm2835_spi_setChipSelectPolarity(cs, LOW);
  return true;
}

}  // namespace

int DEV_ModuleInit(void) {
  // A refused configuration stops everything before the board is touched.
  const LCD_Config *config = DEV_Configuration();
  if (config == nullptr) return 1;
  if (config->spi_bus != 0) {
    std::fprintf(stderr, kOtherBus, unsigned(config->spi_bus), DEV_Kernel_Advice().c_str());
    return 1;
  }
  const DEV_Board board = DEV_Board_Read();
  // Mapping an RP1 board's registers with the BCM2835's layout would write anywhere.
  if (board.rp1) {
    std::fprintf(stderr, kRp1Refusal, DEV_Kernel_Advice().c_str());
    return 1;
  }
  if (bcm2835_init() == 0) {
    std::printf("bcm2835 init failed  !!! \r\n");
    return 1;
  }
  start_line("bcm2835 init success !!! \r\n");
  if (!assign_pins(board, *config)) {
    bcm2835_close();
    return 1;
  }
  // A start-up that fails from here leaves the control lines as it found them: not the
  // backlight on and the panel held in reset.
  const ControlLines before = control_lines();
  drive_pins(*config);
  if (!configure_spi(configured_rate_hz(board, *config), config->spi_cs)) {
    restore(before);
    bcm2835_close();
    return 1;
  }
  if (dimmed(*config)) dim_backlight(*config);
  g_started = true;
  return 0;
}

void DEV_ModuleExit(void) {
  g_started = false;
  bcm2835_spi_end();
  bcm2835_close();
}

// The library's calls return nothing and the registers refuse nothing.
int DEV_ModuleError(void) { return 0; }

// As at start-up: between off and full on the PWM block dims a line that has it; anything else
// is the line as a plain output, its latch set before the PWM lets go of the pin, so that a
// pin leaving the PWM never shows the other level.
int DEV_SetBrightness(uint32_t Percent) {
  if (Percent > 100) return EINVAL;
  const LCD_Config *config = DEV_Configuration();
  if (!g_started || config == nullptr) return EBADF;
  if (DEV_BL_PIN == LCD_PIN_NONE) return ENOTSUP;
  LCD_Config wanted = *config;
  wanted.brightness = static_cast<uint8_t>(Percent);
  if (dimmed(wanted)) {
    dim_backlight(wanted);
    return 0;
  }
  const uint8_t pin = library_pin(static_cast<uint16_t>(DEV_BL_PIN));
  bcm2835_gpio_write(pin, DEV_Backlight_Level(wanted, false) != 0 ? HIGH : LOW);
  bcm2835_gpio_fsel(pin, BCM2835_GPIO_FSEL_OUTP);
  return 0;
}

void GPIO_Config(void) {
  const LCD_Config *config = DEV_Configuration();
  if (config != nullptr && assign_pins(DEV_Board_Read(), *config)) drive_pins(*config);
}

void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode) {
  bcm2835_gpio_fsel(library_pin(Pin), Mode == 0 ? BCM2835_GPIO_FSEL_INPT : BCM2835_GPIO_FSEL_OUTP);
}

void DEV_Digital_Write(uint16_t Pin, uint8_t Value) {
  bcm2835_gpio_write(library_pin(Pin), Value == 0 ? LOW : HIGH);
}

uint8_t DEV_Digital_Read(uint16_t Pin) { return bcm2835_gpio_lev(library_pin(Pin)) != 0 ? 1 : 0; }

void DEV_Delay_ms(uint32_t xms) { bcm2835_delay(xms); }

void DEV_SPI_Init(uint32_t rate_hz) {
  const LCD_Config *config = DEV_Configuration();
  configure_spi(rate_hz, config != nullptr ? config->spi_cs : 0);
}

void DEV_SPI_WriteByte(uint8_t Value) { bcm2835_spi_transfer(Value); }

void DEV_SPI_Flush(void) {}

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

// The configuration every program and the library share: which panel sits on the header
// (its profile), how it is turned, how it is wired, how fast its bus runs and how bright its
// backlight shines. Sources, later wins: the built-in defaults (the 2-inch 240 x 320 module on
// GPIO 25/27/18 and SPI0 CE0), /etc/lcd2inch.conf, the file named by LCD2INCH_CONFIG, the
// LCD2INCH_* variables, then a program's own options (LCD_Config_Set).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LCD_PIN_NONE = -1,           // no reset line (a software reset instead) or no backlight line
  LCD_ROTATE_PROFILE = -1,     // the profile's own default rotation
  LCD_MEMORY_COLUMNS = 240,    // the controller's frame memory, in its own (MADCTL 0x00) terms
  LCD_MEMORY_ROWS = 320,
};

// A module: the glass and where it lies in the controller's frame memory. Offsets count from
// the memory's first column and row with the memory in its own order (MADCTL 0x00).
typedef struct LCD_Profile {
  uint16_t width;     // glass columns, upright
  uint16_t height;    // glass rows
  uint16_t x_offset;  // first memory column the glass shows
  uint16_t y_offset;  // first memory row
  uint8_t invert;     // 1: the glass shows frame-memory colours right with INVON
  uint8_t bgr;        // 1: the glass's sub-pixels are blue, green, red
  uint16_t rotate;    // how the module is turned unless asked otherwise: 0, 90, 180 or 270
} LCD_Profile;

typedef struct LCD_Config {
  char panel[64];         // the profile as named: a built-in name or the profile's numbers
  LCD_Profile profile;
  int32_t rotate;         // 0, 90, 180, 270, or LCD_ROTATE_PROFILE
  int32_t dc;             // Broadcom GPIO numbers
  int32_t rst;            // or LCD_PIN_NONE
  int32_t bl;             // or LCD_PIN_NONE
  uint8_t bl_active_low;  // 1: the backlight shines with its line low
  uint8_t spi_bus;        // /dev/spidevBUS.CS
  uint8_t spi_cs;
  uint32_t spi_hz;        // 0: the controller's rating, as the board's clock allows
  uint8_t brightness;     // percent, 0 to 100
} LCD_Config;

// Where a setting was refused and why: a file and its line, or a variable or option (line 0).
typedef struct LCD_ConfigError {
  char source[256];
  uint32_t line;
  char reason[256];
} LCD_ConfigError;

// Today's module and wiring, as with no configuration at all.
void LCD_Config_Defaults(LCD_Config *config);

// The built-in defaults, then the system file (if there is one), the file LCD2INCH_CONFIG
// names (which must exist) and the LCD2INCH_* variables. 0 on success; otherwise -1, *error
// says where and why, and *config is left as it was.
int LCD_Config_Load(LCD_Config *config, LCD_ConfigError *error);

// One setting by its key (panel, rotate, dc, rst, bl, spi, spi-hz, brightness), as a
// program's option gives it; source names the option in an error. 0 or -1 as above.
int LCD_Config_Set(LCD_Config *config, const char *key, const char *value, const char *source,
                   LCD_ConfigError *error);

// The wiring as a whole: refuses a line used twice, a line of the SPI bus in use, a line
// beyond the board's lines and a bus or chip select the board does not have. 0 or -1.
int LCD_Config_Check(const LCD_Config *config, LCD_ConfigError *error);

// The GPIO line of the configured chip select (SPI0 CE0 is GPIO 8), or -1 for a bus or chip
// select the board does not have.
int32_t LCD_Config_ChipSelectLine(const LCD_Config *config);

// "SOURCE:LINE: REASON" (no line for a variable or option), NUL-terminated, cut to size.
void LCD_Config_Describe(const LCD_ConfigError *error, char *text, size_t size);

// A built-in profile by name: 0 and *profile filled, or -1.
int LCD_Profile_Find(const char *name, LCD_Profile *profile);

// The rotation in force: the one asked for, or the profile's own.
uint16_t LCD_Config_Rotation(const LCD_Config *config);

// The configuration the device layer and the panel driver use. Until a program hands one
// over, the first call loads it from the sources above; a load that fails is reported once on
// standard error and leaves *error set (when error is not NULL) and NULL returned.
void LCD_Config_Use(const LCD_Config *config);
const LCD_Config *LCD_Config_Current(LCD_ConfigError *error);

#ifdef __cplusplus
}
#endif

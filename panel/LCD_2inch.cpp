#include "LCD_2inch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "DEV_Config.h"
#include "LCD_2inch_init.h"
#include "lcd_config.h"

namespace {

using lcd_init::InitCommand;
using lcd_init::Orientation;
namespace cmd = lcd_init::cmd;

constexpr uint32_t kResetWaitMs = 100;
constexpr uint32_t kMaxRowBytes = LCD_2IN_HEIGHT * 2;  // a row at any rotation

// The configured panel, or today's module where no configuration could be loaded (the device
// layer has then refused to start).
const LCD_Config &config() {
  static LCD_Config defaults = [] {
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    return c;
  }();
  const LCD_Config *c = LCD_Config_Current(nullptr);
  return c != nullptr ? *c : defaults;
}

Orientation glass() {
  const LCD_Config &c = config();
  return lcd_init::orientation(c.profile, LCD_Config_Rotation(&c));
}

void set_cs(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_CS_PIN), level); }
void set_dc(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_DC_PIN), level); }
void set_rst(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_RST_PIN), level); }

uint8_t high_byte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t low_byte(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

void LCD_Write_Command(uint8_t data);

void LCD_Reset(void) {
  set_cs(1);
  DEV_Delay_ms(kResetWaitMs);
  // Without a reset line the controller is reset by command.
  if (DEV_RST_PIN == LCD_PIN_NONE) {
    LCD_Write_Command(cmd::SWRESET);
    set_cs(1);
    DEV_Delay_ms(lcd_init::kSoftwareResetWaitMs);
    return;
  }
  set_rst(0);
  DEV_Delay_ms(kResetWaitMs);
  set_rst(1);
  DEV_Delay_ms(kResetWaitMs);
}

// CS stays low: the parameters that follow belong to this command.
void LCD_Write_Command(uint8_t data) {
  set_cs(0);
  set_dc(0);
  DEV_SPI_WriteByte(data);
}

void LCD_WriteData_Byte(uint8_t data) {
  set_cs(0);
  set_dc(1);
  DEV_SPI_WriteByte(data);
  set_cs(1);
}

// Column or row address set with inclusive ends, in the controller's own addresses.
void set_address_range(uint8_t code, uint16_t first, uint16_t last) {
  LCD_Write_Command(code);
  LCD_WriteData_Byte(high_byte(first));
  LCD_WriteData_Byte(low_byte(first));
  LCD_WriteData_Byte(high_byte(last));
  LCD_WriteData_Byte(low_byte(last));
}

// Fills a window that lies inside the panel, one block transfer per window row, DC raised
// once; the rows are row_step bytes apart in memory (0 repeats the first row).
void write_window(const uint8_t *first_row, size_t row_step, uint16_t Xstart, uint16_t Ystart,
                  uint16_t Xend, uint16_t Yend) {
  LCD_SetWindow(Xstart, Ystart, Xend, Yend);
  set_dc(1);
  const uint32_t row_bytes = 2u * static_cast<uint32_t>(Xend - Xstart);
  const size_t rows = static_cast<size_t>(Yend - Ystart);
  for (size_t row = 0; row < rows; ++row)
    DEV_SPI_Write_nByte(first_row + row * row_step, row_bytes);
  DEV_SPI_Flush();
}

void write_full_frame(const uint8_t *first_row, size_t row_step) {
  const Orientation g = glass();
  write_window(first_row, row_step, 0, 0, g.width, g.height);
}

}  // namespace

void LCD_WriteData_Word(uint16_t da) {
  set_cs(0);
  set_dc(1);
  DEV_SPI_WriteByte(high_byte(da));
  DEV_SPI_WriteByte(low_byte(da));
  set_cs(1);
}

uint16_t LCD_Width(void) { return glass().width; }
uint16_t LCD_Height(void) { return glass().height; }

void LCD_Init(void) {
  LCD_Reset();
  const LCD_Config &panel = config();
  const Orientation g = glass();
  for (const InitCommand &sequence_command : lcd_init::kInitSequence) {
    const InitCommand c = lcd_init::for_panel(sequence_command, panel.profile, g);
    LCD_Write_Command(c.code);
    for (size_t i = 0; i < c.count; ++i) LCD_WriteData_Byte(c.params[i]);
    if (c.wait_ms != 0) DEV_Delay_ms(c.wait_ms);
  }
}

// ODDITY: the last column and row are the ends less one in 16 bits, so an end of 0 opens up to
// 0xFFFF. Pinned by Cases/Windows.SendTheAddressSetsThenTheMemoryWrite/EndsWrapBelowZero.
// The glass's offsets at the rotation in force move the window onto the glass.
void LCD_SetWindow(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend) {
  const Orientation g = glass();
  set_address_range(cmd::CASET, static_cast<uint16_t>(Xstart + g.x_offset),
                    static_cast<uint16_t>(Xend - 1 + g.x_offset));
  set_address_range(cmd::RASET, static_cast<uint16_t>(Ystart + g.y_offset),
                    static_cast<uint16_t>(Yend - 1 + g.y_offset));
  LCD_Write_Command(cmd::RAMWR);
}

void LCD_SetCursor(uint16_t X, uint16_t Y) {
  const Orientation g = glass();
  const uint16_t column = static_cast<uint16_t>(X + g.x_offset);
  const uint16_t row = static_cast<uint16_t>(Y + g.y_offset);
  set_address_range(cmd::CASET, column, column);
  set_address_range(cmd::RASET, row, row);
  LCD_Write_Command(cmd::RAMWR);
}

void LCD_Clear(uint16_t Color) {
  std::array<uint8_t, kMaxRowBytes> row;
  for (size_t i = 0; i < row.size(); i += 2) {
    row[i] = high_byte(Color);
    row[i + 1] = low_byte(Color);
  }
  write_full_frame(row.data(), 0);
}

// ODDITY: every pixel framed as a word of its own (two pin writes and two single-byte
// transfers each), unlike LCD_Clear's rows: the slow path of the module's interface, kept as
// it is. Pinned by InitialisedPanel.ClearWindowFramesEveryPixelAndFillsOnlyTheWindow.
void LCD_ClearWindow(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                     uint16_t color) {
  LCD_SetWindow(Xstart, Ystart, Xend, Yend);
  for (uint32_t y = Ystart; y < Yend; ++y)
    for (uint32_t x = Xstart; x < Xend; ++x) LCD_WriteData_Word(color);
}

void LCD_Display(const uint8_t *image) { write_full_frame(image, 2u * glass().width); }

void LCD_DisplayWindow(const uint8_t *image, uint16_t Xstart, uint16_t Ystart, uint16_t Xend,
                       uint16_t Yend) {
  const Orientation g = glass();
  Xend = std::min<uint16_t>(Xend, g.width);
  Yend = std::min<uint16_t>(Yend, g.height);
  if (Xstart >= Xend || Ystart >= Yend) return;
  const size_t row_bytes = 2u * g.width;
  const uint8_t *first_row = image + static_cast<size_t>(Ystart) * row_bytes + 2u * Xstart;
  write_window(first_row, row_bytes, Xstart, Ystart, Xend, Yend);
}

void LCD_DrawPaint(uint16_t x, uint16_t y, uint16_t Color) {
  LCD_SetCursor(x, y);
  LCD_WriteData_Word(Color);
}

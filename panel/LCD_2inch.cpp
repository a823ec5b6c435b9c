#include "LCD_2inch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

#include "DEV_Config.h"

namespace {

// ST7789 command set, as far as this driver uses it.
namespace cmd {
constexpr uint8_t SLPOUT = 0x11;     // sleep out
constexpr uint8_t INVON = 0x21;      // display inversion on
constexpr uint8_t DISPON = 0x29;     // display on
constexpr uint8_t CASET = 0x2A;      // column address set
constexpr uint8_t RASET = 0x2B;      // row address set
constexpr uint8_t RAMWR = 0x2C;      // memory write
constexpr uint8_t MADCTL = 0x36;     // memory data access control
constexpr uint8_t COLMOD = 0x3A;     // interface pixel format
constexpr uint8_t PORCTRL = 0xB2;    // porch setting
constexpr uint8_t GCTRL = 0xB7;      // gate control
constexpr uint8_t VCOMS = 0xBB;      // VCOM setting
constexpr uint8_t LCMCTRL = 0xC0;    // LCM control
constexpr uint8_t VDVVRHEN = 0xC2;   // VDV and VRH command enable
constexpr uint8_t VRHS = 0xC3;       // VRH set
constexpr uint8_t VDVS = 0xC4;       // VDV set
constexpr uint8_t FRCTRL2 = 0xC6;    // frame rate control in normal mode
constexpr uint8_t PWCTRL1 = 0xD0;    // power control 1
constexpr uint8_t PVGAMCTRL = 0xE0;  // positive voltage gamma control
constexpr uint8_t NVGAMCTRL = 0xE1;  // negative voltage gamma control
}  // namespace cmd

constexpr size_t kMaxParams = 14;  // the gamma tables

struct InitCommand {
  uint8_t code;
  uint8_t count;
  std::array<uint8_t, kMaxParams> params;
  uint32_t wait_ms;   // before the next command
};

// A parameter list longer than kMaxParams is not a constant expression and fails the build.
constexpr InitCommand command(uint8_t code, std::initializer_list<uint8_t> params = {},
                              uint32_t wait_ms = 0) {
  InitCommand c{code, static_cast<uint8_t>(params.size()), {}, wait_ms};
  size_t i = 0;
  for (const uint8_t p : params) c.params.at(i++) = p;
  return c;
}

// The controller takes no command for 5 ms after sleep out.
constexpr uint32_t kSleepOutWaitMs = 5;

// Sent in order after the hardware reset, each command followed by its parameters and, where
// the controller needs one, a wait.
constexpr InitCommand kInitSequence[] = {
    command(cmd::MADCTL, {0x00}),   // rows and columns in memory order, RGB
    command(cmd::COLMOD, {0x05}),   // 16 bits per pixel
    command(cmd::INVON),
    // ODDITY: a 320 x 240 address range, replaced by every window the driver opens later; and
    // INVON goes out twice (here and below). Both cost nothing and the sequence is the module's
    // own. Pinned by Panel.InitResetsThenSendsTheSequenceWithDcLowForCommandsOnly.
    command(cmd::CASET, {0x00, 0x00, 0x01, 0x3F}),
    command(cmd::RASET, {0x00, 0x00, 0x00, 0xEF}),
    command(cmd::PORCTRL, {0x0C, 0x0C, 0x00, 0x33, 0x33}),
    command(cmd::GCTRL, {0x35}),
    command(cmd::VCOMS, {0x1F}),
    command(cmd::LCMCTRL, {0x2C}),
    command(cmd::VDVVRHEN, {0x01}),
    command(cmd::VRHS, {0x12}),
    command(cmd::VDVS, {0x20}),
    command(cmd::FRCTRL2, {0x0F}),  // 60 Hz
    command(cmd::PWCTRL1, {0xA4, 0xA1}),
    command(cmd::PVGAMCTRL, {0xD0, 0x08, 0x11, 0x08, 0x0C, 0x15, 0x39, 0x33, 0x50, 0x36, 0x13,
                             0x14, 0x29, 0x2D}),
    command(cmd::NVGAMCTRL, {0xD0, 0x08, 0x10, 0x08, 0x06, 0x06, 0x39, 0x44, 0x51, 0x0B, 0x16,
                             0x14, 0x2F, 0x31}),
    command(cmd::INVON),
    command(cmd::SLPOUT, {}, kSleepOutWaitMs),
    command(cmd::DISPON),
};

constexpr uint32_t kResetWaitMs = 100;
constexpr uint32_t kRowBytes = LCD_2IN_WIDTH * 2;

void set_cs(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_CS_PIN), level); }
void set_dc(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_DC_PIN), level); }
void set_rst(uint8_t level) { DEV_Digital_Write(static_cast<uint16_t>(DEV_RST_PIN), level); }

uint8_t high_byte(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t low_byte(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }

void LCD_Reset(void) {
  set_cs(1);
  DEV_Delay_ms(kResetWaitMs);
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

// Column or row address set with inclusive ends.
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
}

void write_full_frame(const uint8_t *first_row, size_t row_step) {
  write_window(first_row, row_step, 0, 0, LCD_2IN_WIDTH, LCD_2IN_HEIGHT);
}

}  // namespace

void LCD_WriteData_Word(uint16_t da) {
  set_cs(0);
  set_dc(1);
  DEV_SPI_WriteByte(high_byte(da));
  DEV_SPI_WriteByte(low_byte(da));
  set_cs(1);
}

void LCD_Init(void) {
  LCD_Reset();
  for (const InitCommand &c : kInitSequence) {
    LCD_Write_Command(c.code);
    for (size_t i = 0; i < c.count; ++i) LCD_WriteData_Byte(c.params[i]);
    if (c.wait_ms != 0) DEV_Delay_ms(c.wait_ms);
  }
}

// ODDITY: the last column and row are the ends less one in 16 bits, so an end of 0 opens up to
// 0xFFFF. Pinned by Cases/Windows.SendTheAddressSetsThenTheMemoryWrite/EndsWrapBelowZero.
void LCD_SetWindow(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend) {
  set_address_range(cmd::CASET, Xstart, static_cast<uint16_t>(Xend - 1));
  set_address_range(cmd::RASET, Ystart, static_cast<uint16_t>(Yend - 1));
  LCD_Write_Command(cmd::RAMWR);
}

void LCD_SetCursor(uint16_t X, uint16_t Y) {
  set_address_range(cmd::CASET, X, X);
  set_address_range(cmd::RASET, Y, Y);
  LCD_Write_Command(cmd::RAMWR);
}

void LCD_Clear(uint16_t Color) {
  std::array<uint8_t, kRowBytes> row;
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

void LCD_Display(const uint8_t *image) { write_full_frame(image, kRowBytes); }

void LCD_DisplayWindow(const uint8_t *image, uint16_t Xstart, uint16_t Ystart, uint16_t Xend,
                       uint16_t Yend) {
  Xend = std::min<uint16_t>(Xend, LCD_2IN_WIDTH);
  Yend = std::min<uint16_t>(Yend, LCD_2IN_HEIGHT);
  if (Xstart >= Xend || Ystart >= Yend) return;
  const uint8_t *first_row = image + static_cast<size_t>(Ystart) * kRowBytes + 2u * Xstart;
  write_window(first_row, kRowBytes, Xstart, Ystart, Xend, Yend);
}

void LCD_DrawPaint(uint16_t x, uint16_t y, uint16_t Color) {
  LCD_SetCursor(x, y);
  LCD_WriteData_Word(Color);
}

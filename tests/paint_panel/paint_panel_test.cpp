// A drawn canvas, sent by LCD_Display, lands in the panel's frame memory pixel for pixel: the
// buffer's layout is the controller's own pixel stream.
#include <gtest/gtest.h>

#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "bcm2835_emu.h"
#include "image.h"

namespace emu = bcm2835_emu;

namespace {

TEST(PaintOnPanel, FrameMemoryHoldsTheBufferPixelForPixel) {
  emu::Options opts;
  opts.skip_delays = true;
  emu::reset(opts);
  testing::internal::CaptureStdout();
  ASSERT_EQ(DEV_ModuleInit(), 0);
  LCD_Init();

  std::vector<uint8_t> buffer(LCD_2IN_WIDTH * LCD_2IN_HEIGHT * 2);
  Paint_NewImage(buffer.data(), LCD_2IN_WIDTH, LCD_2IN_HEIGHT, ROTATE_0, WHITE);
  Paint_Clear(WHITE);
  Paint_SetRotate(ROTATE_270);
  Paint_DrawRectangle(5, 5, 315, 235, BLUE, FILL_EMPTY, 2);
  Paint_DrawImage(gImage_100X100, 10, 75, 100, 100);
  Paint_DrawCircle(220, 120, 60, MAGENTA, FILL_FULL, 1);
  Paint_DrawLine(120, 20, 300, 220, 0x1234, LINE_DOTTED, 1);
  LCD_Display(buffer.data());
  testing::internal::GetCapturedStdout();

  EXPECT_TRUE(emu::protocol_errors().empty());
  const uint16_t *const memory = emu::frame_memory();
  for (unsigned i = 0; i < emu::kPanelWidth * emu::kPanelHeight; i++) {
    ASSERT_EQ(memory[i], buffer[2 * i] << 8 | buffer[2 * i + 1]) << "pixel " << i % 240 << ", " << i / 240;
  }
  // The picture's top-left pixel, at logical (10, 75) of the landscape canvas, sits at column 75
  // of the panel's bottom rows; its first row runs up the panel from there.
  for (unsigned i = 0; i < 100; i++) {
    const uint16_t picture = static_cast<uint16_t>(gImage_100X100[2 * i + 1] << 8 | gImage_100X100[2 * i]);
    ASSERT_EQ(emu::pixel(75, 309 - i), picture) << "picture column " << i;
  }
}

}  // namespace

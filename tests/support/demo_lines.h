// What the demonstration prints after the device layer's start-up lines, whichever backend
// runs it: the frame and canvas set-up, then the picture reader's lines for pic/LCD_2inch.bmp.
#pragma once

#include <string>

namespace testsupport {

inline const std::string kDemoCanvasLines =
    "Imagesize = 153600\r\n"
    "WidthByte = 480, HeightByte = 320\r\n"
    "Debug : Set image Rotate 270\r\n";

inline const std::string kDemoPictureLines =
    "pixel = 320 * 240\r\n"
    "biBitCount = 24\r\n"
    "bmpInfoHeader.biWidth = 320\r\n"
    "bmpInfoHeader.biHeight = 240\r\n"
    "Width = 320\r\n"
    "Height = 240\r\n";

}  // namespace testsupport

// Small helpers for the paint tests: a canvas over a vector, captured standard output, and the
// set of pixels a drawing changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GUI_Paint.h"

namespace painttest {

// Buffer pixel (bx, by) -> colour.
using Pixels = std::map<std::pair<int, int>, uint16_t>;

// A colour no test draws with, so every pixel that differs from it was written.
inline constexpr uint16_t kBackground = 0x1234;
// The colour the canvas is created with; no drawing reads it.
inline constexpr uint16_t kCanvasColor = 0x5A5A;

inline std::string captured(const std::function<void()> &fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

// n copies of one line.
inline std::string lines(const std::string &line, size_t n) {
  std::string all;
  for (size_t i = 0; i < n; i++) {
    all += line;
  }
  return all;
}

inline const std::string kOutsideCanvas = "Debug : Exceeding display boundaries\r\n";
inline const std::string kPointRefused = "Debug : Paint_DrawPoint Input exceeds the normal display range\r\n";

// A canvas made the documented way, over a buffer filled with kBackground.
struct Canvas {
  uint16_t width;
  uint16_t height;
  std::vector<uint8_t> bytes;

  Canvas(uint16_t w, uint16_t h, uint16_t rotate = ROTATE_0, uint16_t color = kCanvasColor)
      : width(w), height(h), bytes(2u * w * h) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = kBackground >> 8;
      bytes[i + 1] = kBackground & 0xFF;
    }
    captured([&] { Paint_NewImage(bytes.data(), w, h, rotate, color); });
  }

  uint16_t at(int bx, int by) const {
    const size_t i = 2u * bx + size_t{2} * width * by;
    return static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
  }

  Pixels changed() const {
    Pixels out;
    for (int by = 0; by < height; by++) {
      for (int bx = 0; bx < width; bx++) {
        if (at(bx, by) != kBackground) {
          out[{bx, by}] = at(bx, by);
        }
      }
    }
    return out;
  }
};

// Every pixel of the rectangle from (x0, y0) to (x1, y1), both inclusive.
inline Pixels square(int x0, int y0, int x1, int y1, uint16_t color) {
  Pixels out;
  for (int x = x0; x <= x1; x++) {
    for (int y = y0; y <= y1; y++) {
      out[{x, y}] = color;
    }
  }
  return out;
}

// Union; where both hold a pixel, the left colour stays.
inline Pixels operator+(Pixels a, const Pixels &b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace painttest

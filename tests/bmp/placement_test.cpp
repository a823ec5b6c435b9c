// The readers write the pixels of a row that land inside the canvas themselves; what they leave
// in the buffer and print must be what Paint_SetPixel does for every picture pixel in order,
// under every rotation and mirror, for pictures that run past an edge or wrap round, and for a
// record changed directly between two drawings.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "bmp_fixture.h"
#include "files.h"

namespace bmptest {
namespace {

constexpr uint16_t kMemW = 24, kMemH = 16;   // the buffer
constexpr int kPicW = 30, kPicH = 20;        // larger than the canvas both ways round

uint16_t picture_colour(int x, int y) { return static_cast<uint16_t>(x * 37 + y * 1031 + 0x0842); }

std::string picture_file() {
  std::vector<std::string> rows;   // stored bottom row first
  for (int y = kPicH - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < kPicW; ++x) row += bgr_of(picture_colour(x, y));
    rows.push_back(row);
  }
  return BmpFile{kPicW, kPicH, 24, "", stored_rows(rows)}.bytes();
}

// A canvas over a fresh buffer, then whatever the case does to it; its lines are not compared.
using CanvasChange = std::function<void()>;
std::vector<uint8_t> canvas(const CanvasChange &setup) {
  std::vector<uint8_t> buffer(2u * kMemW * kMemH, 0x5A);
  testing::internal::CaptureStdout();
  Paint_NewImage(buffer.data(), kMemW, kMemH, ROTATE_0, WHITE);
  setup();
  testing::internal::GetCapturedStdout();
  return buffer;
}

void expect_same_as_set_pixel(const CanvasChange &setup, uint16_t xs, uint16_t ys) {
  SCOPED_TRACE("at (" + std::to_string(xs) + ", " + std::to_string(ys) + ")");
  testsupport::TempDir dir;
  const std::string path = dir.file("picture.bmp");
  ASSERT_TRUE(testsupport::write_file(path, picture_file()));

  std::vector<uint8_t> read = canvas(setup);
  Paint.Image = read.data();
  testing::internal::CaptureStdout();
  GUI_ReadBmp_RGB(path.c_str(), xs, ys);
  const std::string read_out = testing::internal::GetCapturedStdout();

  std::vector<uint8_t> drawn = canvas(setup);
  Paint.Image = drawn.data();
  std::string drawn_out = "pixel = 30 * 20\r\nbiBitCount = 24\r\nbmpInfoHeader.biWidth = 30\r\n"
                          "bmpInfoHeader.biHeight = 20\r\nWidth = " + std::to_string(Paint.Width) +
                          "\r\nHeight = " + std::to_string(Paint.Height) + "\r\n";
  testing::internal::CaptureStdout();
  for (int y = 0; y < kPicH && y <= Paint.Height; ++y)
    for (int x = 0; x < kPicW && x <= Paint.Width; ++x)
      Paint_SetPixel(static_cast<uint16_t>(xs + x), static_cast<uint16_t>(ys + y), picture_colour(x, y));
  drawn_out += testing::internal::GetCapturedStdout();

  EXPECT_EQ(read_out, drawn_out);
  EXPECT_EQ(read, drawn);
}

// Inside, past the right and bottom edges, starting right of the canvas, wrapping round to it.
constexpr uint16_t kPlaces[][2] = {{0, 0}, {3, 2}, {10, 7}, {17, 0}, {65530, 65534}};

class EveryMapping : public testing::TestWithParam<std::tuple<uint16_t, uint8_t>> {};

TEST_P(EveryMapping, ReaderWritesWhatThePixelWriteWould) {
  const uint16_t rotate = std::get<0>(GetParam());
  const uint8_t mirror = std::get<1>(GetParam());
  for (const auto &[xs, ys] : kPlaces)
    expect_same_as_set_pixel([rotate, mirror] { Paint_SetRotate(rotate); Paint_SetMirroring(mirror); }, xs, ys);
}

INSTANTIATE_TEST_SUITE_P(Mappings, EveryMapping,
                         testing::Combine(testing::Values(ROTATE_0, ROTATE_90, ROTATE_180, ROTATE_270),
                                          testing::Values(MIRROR_NONE, MIRROR_HORIZONTAL, MIRROR_VERTICAL,
                                                          MIRROR_ORIGIN)));

// Paint is a public record: a change made directly after a pixel write counts for the reader,
// and a record whose logical size exceeds its buffer is caught pixel by pixel by the buffer test.
TEST(DirectChange, ReaderFollowsTheRecordAsItIsNow) {
  const std::vector<std::pair<const char *, CanvasChange>> changes = {
      {"mirror", [] { Paint_SetPixel(1, 1, BLACK); Paint.Mirror = MIRROR_VERTICAL; }},
      {"rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = ROTATE_180; }},
      {"invalid rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = 45; }},
      {"wider than the buffer", [] { Paint_SetPixel(1, 1, BLACK); Paint.Width = 28; }},
      {"taller than the buffer, turned", [] { Paint_SetRotate(ROTATE_90); Paint.Width = 19; Paint.Height = 26; }},
  };
  for (const auto &[name, change] : changes) {
    SCOPED_TRACE(name);
    for (const auto &[xs, ys] : kPlaces) expect_same_as_set_pixel(change, xs, ys);
  }
}

}  // namespace
}  // namespace bmptest

// The readers write the pixels that land inside the canvas themselves; what they leave in the
// buffer and print must be what Paint_SetPixel does for every picture pixel in order, for all
// three formats, under every rotation and mirror, for pictures that run past an edge or wrap
// round, and for a record changed directly between two drawings.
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

// Each reader's picture, with the colour it must give each pixel.
uint16_t rgb_colour(int x, int y) { return static_cast<uint16_t>(x * 37 + y * 1031 + 0x0842); }
int gray_level(int x, int y) { return (x + 3 * y) % 16; }
bool mono_set(int x, int y) { return (x * 7 + y * 3) % 5 < 2; }

uint16_t picture_colour(Reader reader, int x, int y) {
  constexpr uint16_t kGreys[] = {0x0000, 0x52AA, 0xAD55, 0xFFFF};
  switch (reader) {
    case Reader::Mono:
      return mono_set(x, y) ? BLACK : WHITE;   // the colour table's first entry is white
    case Reader::Gray4:
      return kGreys[gray_level(x, y) >> 2];
    case Reader::Rgb:
      break;
  }
  return rgb_colour(x, y);
}

std::string picture_file(Reader reader) {
  std::vector<std::string> rows;   // stored bottom row first
  for (int y = kPicH - 1; y >= 0; --y) {
    std::string row((reader == Reader::Mono ? (kPicW + 7) / 8 : reader == Reader::Gray4 ? (kPicW + 1) / 2 : 0), '\0');
    for (int x = 0; x < kPicW; ++x) {
      if (reader == Reader::Mono && mono_set(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
      if (reader == Reader::Gray4) row[x / 2] = static_cast<char>(row[x / 2] | gray_level(x, y) << (x % 2 == 0 ? 4 : 0));
      if (reader == Reader::Rgb) row += bgr_of(rgb_colour(x, y));
    }
    rows.push_back(row);
  }
  const uint16_t bits = reader == Reader::Mono ? 1 : reader == Reader::Gray4 ? 4 : 24;
  return BmpFile{kPicW, kPicH, bits, reader == Reader::Mono ? table_first(0xFF, 0xFF, 0xFF) : "", stored_rows(rows)}
      .bytes();
}

// A canvas over a fresh buffer with room to spare, then whatever the case does to it; its lines
// are not compared.
using CanvasChange = std::function<void()>;
std::vector<uint8_t> canvas(const CanvasChange &setup) {
  std::vector<uint8_t> buffer(4u * kMemW * kMemH, 0x5A);
  testing::internal::CaptureStdout();
  Paint_NewImage(buffer.data(), kMemW, kMemH, ROTATE_0, WHITE);
  setup();
  testing::internal::GetCapturedStdout();
  return buffer;
}

void expect_same_as_set_pixel(Reader reader, const CanvasChange &setup, uint16_t xs, uint16_t ys) {
  SCOPED_TRACE(std::string(reader_name(reader)) + " at (" + std::to_string(xs) + ", " + std::to_string(ys) + ")");
  testsupport::TempDir dir;
  const std::string path = dir.file("picture.bmp");
  ASSERT_TRUE(testsupport::write_file(path, picture_file(reader)));

  std::vector<uint8_t> read = canvas(setup);
  Paint.Image = read.data();
  testing::internal::CaptureStdout();
  EXPECT_EQ(call_reader(reader, path.c_str(), xs, ys), 0);
  const std::string read_out = testing::internal::GetCapturedStdout();

  std::vector<uint8_t> drawn = canvas(setup);
  Paint.Image = drawn.data();
  std::string drawn_out = reader == Reader::Mono  ? lines_mono(kPicW, kPicH)
                          : reader == Reader::Gray4 ? lines_gray(kPicW, kPicH)
                                                    : lines_mono(kPicW, kPicH) + "biBitCount = 24\r\nbmpInfoHeader.biWidth = 30\r\n"
                                                      "bmpInfoHeader.biHeight = 20\r\nWidth = " +
                                                      std::to_string(Paint.Width) + "\r\nHeight = " +
                                                      std::to_string(Paint.Height) + "\r\n";
  testing::internal::CaptureStdout();
  for (int y = 0; y < kPicH && y <= Paint.Height; ++y)
    for (int x = 0; x < kPicW && x <= Paint.Width; ++x)
      Paint_SetPixel(static_cast<uint16_t>(xs + x), static_cast<uint16_t>(ys + y), picture_colour(reader, x, y));
  drawn_out += testing::internal::GetCapturedStdout();

  EXPECT_EQ(read_out, drawn_out);
  EXPECT_EQ(read, drawn);
}

constexpr Reader kReaders[] = {Reader::Mono, Reader::Gray4, Reader::Rgb};

// Inside, past the right and bottom edges, starting right of the canvas, wrapping round to it.
constexpr uint16_t kPlaces[][2] = {{0, 0}, {3, 2}, {10, 7}, {17, 0}, {65530, 65534}};

class EveryMapping : public testing::TestWithParam<std::tuple<uint16_t, uint8_t>> {};

TEST_P(EveryMapping, ReaderWritesWhatThePixelWriteWould) {
  const uint16_t rotate = std::get<0>(GetParam());
  const uint8_t mirror = std::get<1>(GetParam());
  for (const Reader reader : kReaders)
    for (const auto &[xs, ys] : kPlaces)
      expect_same_as_set_pixel(reader, [rotate, mirror] { Paint_SetRotate(rotate); Paint_SetMirroring(mirror); }, xs,
                               ys);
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
      {"mirror above 3, by its low bits", [] { Paint_SetRotate(ROTATE_270); Paint.Mirror = 5; }},
      {"rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = ROTATE_180; }},
      {"invalid rotation", [] { Paint_SetPixel(1, 1, BLACK); Paint.Rotate = 45; }},
      {"wider than the buffer", [] { Paint_SetPixel(1, 1, BLACK); Paint.Width = 28; }},
      {"taller than the buffer, turned", [] { Paint_SetRotate(ROTATE_90); Paint.Width = 19; Paint.Height = 26; }},
      {"rows overlapping", [] { Paint_SetRotate(ROTATE_90); Paint.WidthByte = 45; }},
      {"rows with gaps", [] { Paint_SetMirroring(MIRROR_ORIGIN); Paint.WidthByte = 60; }},
  };
  for (const auto &[name, change] : changes) {
    SCOPED_TRACE(name);
    for (const Reader reader : kReaders)
      for (const auto &[xs, ys] : kPlaces) expect_same_as_set_pixel(reader, change, xs, ys);
  }
}

}  // namespace
}  // namespace bmptest

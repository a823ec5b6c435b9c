// The two header records are the file's bytes field for field: 14 and 40 bytes, no gaps, so a
// header read into one of them gets the right fields.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "GUI_BMPfile.h"
#include "bmp_fixture.h"

namespace bmptest {
namespace {

TEST(BmpHeaders, FieldsLieWhereTheFileHasThem) {
  EXPECT_EQ(sizeof(bmpFileHeader), 14u);
  EXPECT_EQ(offsetof(bmpFileHeader, bfType), 0u);
  EXPECT_EQ(offsetof(bmpFileHeader, bfSize), 2u);
  EXPECT_EQ(offsetof(bmpFileHeader, bfReserved1), 6u);
  EXPECT_EQ(offsetof(bmpFileHeader, bfReserved2), 8u);
  EXPECT_EQ(offsetof(bmpFileHeader, bfOffBits), 10u);

  // Offsets within the info header, which starts at file offset 14.
  EXPECT_EQ(sizeof(bmpInfoHeader), 40u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biSize), 0u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biWidth), 4u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biHeight), 8u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biPlanes), 12u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biBitCount), 14u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biCompression), 16u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biSizeImage), 20u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biXPelsPerMeter), 24u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biYPelsPerMeter), 28u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biClrUsed), 32u);
  EXPECT_EQ(offsetof(bmpInfoHeader, biClrImportant), 36u);
}

// A little-endian host reads the fields straight from the file's bytes.
TEST(BmpHeaders, RawBytesReadIntoThemGiveTheFields) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the file is little-endian";
  const std::string file = BmpFile{320, -240, 24, "", std::string(12, '\0'), 70}.bytes();
  bmpFileHeader head;
  bmpInfoHeader info;
  std::memcpy(&head, file.data(), sizeof head);
  std::memcpy(&info, file.data() + sizeof head, sizeof info);
  EXPECT_EQ(head.bfType, 0x4D42);   // "BM"
  EXPECT_EQ(head.bfSize, 82u);
  EXPECT_EQ(head.bfOffBits, 70u);
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, 320u);
  EXPECT_EQ(static_cast<int32_t>(info.biHeight), -240);
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biSizeImage, 12u);
  EXPECT_EQ(info.biXPelsPerMeter, 2835u);
  EXPECT_EQ(info.biClrImportant, 0u);
}

}  // namespace
}  // namespace bmptest

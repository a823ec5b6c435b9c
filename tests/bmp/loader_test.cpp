// The loaders for programs of their own: on a file they cannot use they print exactly what
// the reader prints and return why, where the reader ends the process; on a file they can use
// they draw and print exactly as the reader does. Under the quiet switch they say nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "bmp_fixture.h"
#include "files.h"

namespace bmptest {
namespace {

struct LoaderCase {
  const char *name;
  Reader reader;
  std::string file;
  int code;
  bool missing = false;   // no file at all at the path
};
std::ostream &operator<<(std::ostream &os, const LoaderCase &c) { return os << c.name; }

std::vector<LoaderCase> loader_cases() {
  const std::string rgb = BmpFile{2, 2, 24, "", stored_rows({bgr_of(RED) + bgr_of(BLUE), bgr_of(GREEN) + bgr_of(WHITE)})}.bytes();
  const std::string mono = BmpFile{8, 1, 1, table_first(0xFF, 0xFF, 0xFF), stored_rows({"\xA5"})}.bytes();
  return {
      {"Missing", Reader::Rgb, "", GUI_BMP_CANNOT_OPEN, true},
      {"HeadersCut", Reader::Gray4, rgb.substr(0, 30), GUI_BMP_TOO_SHORT},
      {"ColourTableCut", Reader::Mono, mono.substr(0, 58), GUI_BMP_TOO_SHORT},
      {"EightBitsForTheRgbLoader", Reader::Rgb, BmpFile{2, 2, 8, std::string(1024, '\0'), std::string(8, '\0')}.bytes(),
       GUI_BMP_WRONG_BIT_COUNT},
      {"TooLarge", Reader::Rgb, BmpFile{4097, 1, 24, "", ""}.bytes(), GUI_BMP_TOO_LARGE},
      {"NegativeWidth", Reader::Mono, BmpFile{-1, 1, 1, table_first(0, 0, 0), ""}.bytes(), GUI_BMP_TOO_LARGE},
      {"RgbDrawn", Reader::Rgb, rgb, GUI_BMP_DRAWN},
      {"MonoDrawn", Reader::Mono, mono, GUI_BMP_DRAWN},
      {"RgbRowsMissing", Reader::Rgb, rgb.substr(0, 54 + 8), GUI_BMP_DRAWN},
  };
}

class Loader : public testing::TestWithParam<LoaderCase> {};

TEST_P(Loader, PrintsAndDrawsAsTheReaderButReturnsWhy) {
  const LoaderCase &c = GetParam();
  const testsupport::TempDir dir;
  const std::string missing = c.missing ? dir.file("no-such-picture.bmp") : "";
  const Outcome reader = run_reader(c.reader, c.file, 3, 4, missing);
  const Outcome loader = run_loader(c.reader, c.file, 3, 4, missing);

  ASSERT_TRUE(loader.run.exited && loader.returned) << "the loader must return";
  EXPECT_EQ(loader.code, c.code);
  EXPECT_EQ(loader.run.status, 0);
  EXPECT_EQ(loader.run.out, reader.run.out);
  EXPECT_EQ(loader.run.err, reader.run.err);
  ASSERT_TRUE(reader.run.exited);
  if (c.code == GUI_BMP_DRAWN) {
    EXPECT_TRUE(reader.returned);
    EXPECT_TRUE(loader.canvas == reader.canvas) << "the loader drew otherwise than the reader";
  } else {
    EXPECT_EQ(reader.run.status, 1) << "the reader ends the process on this file";
    EXPECT_EQ(canvas_mismatch(loader, {}, 0, 0), "") << "a refused file draws nothing";
  }
}

TEST_P(Loader, QuietSaysNothingAndDrawsTheSame) {
  const LoaderCase &c = GetParam();
  const testsupport::TempDir dir;
  const std::string missing = c.missing ? dir.file("no-such-picture.bmp") : "";
  const Outcome loud = run_loader(c.reader, c.file, 3, 4, missing);
  const Outcome quiet = run_loader(c.reader, c.file, 3, 4, missing, true);
  ASSERT_TRUE(quiet.returned);
  EXPECT_EQ(quiet.code, c.code);
  EXPECT_EQ(quiet.run.out, "");
  EXPECT_EQ(quiet.run.err, "");
  EXPECT_TRUE(quiet.canvas == loud.canvas);
}

INSTANTIATE_TEST_SUITE_P(Bmp, Loader, testing::ValuesIn(loader_cases()),
                         [](const testing::TestParamInfo<LoaderCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace bmptest

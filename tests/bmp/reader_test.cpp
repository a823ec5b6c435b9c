// The readers as the program uses them: each case a small file, the exact lines on both
// streams, how the process ends and, when the reader returns, every pixel of the canvas.
#include <gtest/gtest.h>

#include <tuple>

#include "GUI_Paint.h"
#include "bmp_fixture.h"

namespace bmptest {
namespace {

using Picture = std::vector<std::vector<uint16_t>>;

struct Case {
  std::string name;
  Reader reader;
  std::string file;          // file contents; ignored when path is set
  uint16_t x = 0, y = 0;
  std::string out, err;
  bool returns = true;       // else the process ends with status 1 and nothing after it runs
  Picture picture;           // expected drawing at (x, y), rows top first
  std::string path = "";     // read this path instead of a written file
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// Row of an RGB picture from RGB565 colours, and the colours themselves.
std::string rgb_row(const std::vector<uint16_t> &colours) {
  std::string r;
  for (uint16_t c : colours) r += bgr_of(c);
  return r;
}

Picture filled(int w, int h, uint16_t c) {
  return Picture(static_cast<size_t>(h), std::vector<uint16_t>(static_cast<size_t>(w), c));
}

constexpr uint16_t kGrey1 = 0x52AA, kGrey2 = 0xAD55;

// A 320- or 400-wide picture whose every column has its own colour.
uint16_t column_colour(int x) { return static_cast<uint16_t>(x * 97 + 0x0421); }
std::vector<uint16_t> columns(int w) {
  std::vector<uint16_t> r;
  for (int x = 0; x < w; ++x) r.push_back(column_colour(x));
  return r;
}

std::vector<Case> cases() {
  std::vector<Case> v;

  // RGB565 by truncation, one pixel per case of the conversion table.
  {
    const std::string row = std::string("\xFF\x00\x00", 3) + std::string("\x00\xFF\x00", 3) +
                            std::string("\x00\x00\xFF", 3) + "\xFF\xFF\xFF" + "\x80\x80\x80" +
                            std::string("\x07\x03\x07", 3);
    v.push_back({"Rgb565Truncation", Reader::Rgb, BmpFile{6, 1, 24, "", stored_rows({row})}.bytes(), 0, 0,
                 lines_rgb(6, 1), "", true, {{0x001F, 0x07E0, 0xF800, 0xFFFF, 0x8410, 0x0000}}});
  }
  // Rows with pad bytes: each stored row carries 3, 1 or 3 pad bytes, rows stay straight,
  // and the bottom stored row lands lowest.
  {
    const std::vector<uint16_t> top = {0xF800, 0x07E0, 0x001F}, bottom = {0x1111, 0x2222, 0x3333};
    v.push_back({"RgbWidth3PadsAndBottomUp", Reader::Rgb,
                 BmpFile{3, 2, 24, "", stored_rows({rgb_row(bottom), rgb_row(top)})}.bytes(), 7, 5, lines_rgb(3, 2),
                 "", true, {top, bottom}});
  }
  v.push_back({"Gray4Width5Pads", Reader::Gray4,
               BmpFile{5, 2, 4, "", stored_rows({"\x04\x8C\x30", "\xF0\x5A\xC0"})}.bytes(), 0, 0, lines_gray(5, 2), "",
               true,
               {{0xFFFF, 0x0000, kGrey1, kGrey2, 0xFFFF},
                {0x0000, kGrey1, kGrey2, 0xFFFF, 0x0000}}});
  v.push_back({"MonoWidth1Pads", Reader::Mono,
               BmpFile{1, 3, 1, table_first(0xFF, 0xFF, 0xFF), stored_rows({"\x80", "\x7F", "\x80"})}.bytes(), 2, 3,
               lines_mono(1, 3), "", true, {{BLACK}, {WHITE}, {BLACK}}});
  // The colour table: only a pure white first entry makes set bits black.
  for (const auto &[name, b, g, r, set, clear] :
       std::vector<std::tuple<std::string, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t>>{
           {"MonoWhiteFirstEntry", 0xFF, 0xFF, 0xFF, BLACK, WHITE},
           {"MonoBlackFirstEntry", 0x00, 0x00, 0x00, WHITE, BLACK},
           {"MonoNearWhiteFirstEntry", 0xFF, 0xFF, 0xFE, WHITE, BLACK}})
    v.push_back({name, Reader::Mono, BmpFile{10, 1, 1, table_first(b, g, r), stored_rows({"\xA5\x40"})}.bytes(), 0, 0,
                 lines_mono(10, 1), "", true, {{set, clear, set, clear, clear, set, clear, set, clear, set}}});
  // The colour table is read right behind the 40 bytes of the info header, even where biSize
  // says the header is longer.
  {
    std::string file = BmpFile{10, 1, 1, table_first(0xFF, 0xFF, 0xFF), stored_rows({"\xA5\x40"})}.bytes();
    file.replace(14, 4, le32(124));
    v.push_back({"MonoTableBehindFortyBytesWhateverBiSize", Reader::Mono, file, 0, 0, lines_mono(10, 1), "", true,
                 {{BLACK, WHITE, BLACK, WHITE, WHITE, BLACK, WHITE, BLACK, WHITE, BLACK}}});
  }
  // Nibbles: 0xF0 gives levels 3 and 0, 0x5A levels 1 and 2.
  v.push_back({"Gray4Nibbles", Reader::Gray4, BmpFile{4, 1, 4, "", stored_rows({"\xF0\x5A"})}.bytes(), 0, 0,
               lines_gray(4, 1), "", true, {{0xFFFF, 0x0000, kGrey1, kGrey2}}});
  // The file ends where the pixels should start: one report per row, the initial content.
  v.push_back({"RgbEndsAfterHeaders", Reader::Rgb, BmpFile{4, 3, 24, "", ""}.bytes(), 0, 0, lines_rgb(4, 3),
               repeat(kShortRow, 3), true, filled(4, 3, BLACK)});
  v.push_back({"MonoEndsAfterColourTable", Reader::Mono, BmpFile{9, 2, 1, table_first(0, 0, 0), ""}.bytes(), 0, 0,
               lines_mono(9, 2), repeat(kShortRow, 2), true, filled(9, 2, WHITE)});
  v.push_back({"Gray4EndsAfterHeaders", Reader::Gray4, BmpFile{3, 2, 4, "", ""}.bytes(), 0, 0, lines_gray(3, 2),
               repeat(kShortRow, 2), true, filled(3, 2, 0xFFFF)});
  // Ends inside a row: the bytes that came are drawn, the rest keeps the initial content.
  v.push_back({"RgbEndsInsideSecondRow", Reader::Rgb,
               BmpFile{2, 2, 24, "", stored_rows({rgb_row({0xF800, 0x07E0})}) + bgr_of(0x001F)}.bytes(), 0, 0,
               lines_rgb(2, 2), kShortRow, true, {{0x001F, BLACK}, {0xF800, 0x07E0}}});
  // Ends inside the last row's pad bytes: the row is whole but still reported.
  v.push_back({"RgbEndsInsidePad", Reader::Rgb, BmpFile{2, 1, 24, "", rgb_row({0xABCD, 0x1357}) + "\xEE"}.bytes(), 0,
               0, lines_rgb(2, 1), kShortRow, true, {{0xABCD, 0x1357}}});
  // The pixel array is where bfOffBits says, not where the headers end.
  v.push_back({"RgbPixelsAtOffBits", Reader::Rgb, BmpFile{1, 1, 24, "", stored_rows({bgr_of(0x4321)}), 100}.bytes(), 3,
               4, lines_rgb(1, 1), "", true, {{0x4321}}});
  // Wrong bit counts: the reader's own line, then the end of the process, before any pixel.
  v.push_back({"RgbGivenEightBit", Reader::Rgb, BmpFile{2, 2, 8, "", std::string(8, '\0')}.bytes(), 0, 0,
               "pixel = 2 * 2\r\nbiBitCount = 8\r\nDebug : the bmp Image is not a 24-bit bitmap!\n", "", false, {}});
  v.push_back({"Gray4GivenOneBit", Reader::Gray4, BmpFile{2, 2, 1, table_first(0, 0, 0), ""}.bytes(), 0, 0,
               "pixel = 2 * 2\r\nbiBitCount = 1\r\nDebug : Bmp image is not a 4-color bitmap!\n", "", false, {}});
  v.push_back({"MonoGivenTwentyFourBit", Reader::Mono, BmpFile{2, 2, 24, "", ""}.bytes(), 0, 0,
               "pixel = 2 * 2\r\nDebug : the bmp Image is not a monochrome bitmap!\n", "", false, {}});
  // A missing file: one line, status 1.
  for (Reader r : {Reader::Mono, Reader::Gray4, Reader::Rgb})
    v.push_back({std::string("MissingFile") + reader_name(r), r, "", 0, 0, "Debug : Cann't open the file!\n", "", false,
                 {}, "/nonexistent/pic/LCD_2inch.bmp"});
  // Placed 10 columns in: the last 10 columns of every row are handed over and refused.
  {
    const std::vector<uint16_t> cols = columns(320);
    v.push_back({"RgbXstart10", Reader::Rgb, BmpFile{320, 2, 24, "", stored_rows({rgb_row(cols), rgb_row(cols)})}.bytes(),
                 10, 0, lines_rgb(320, 2) + repeat(kRejected, 20), "", true, {cols, cols}});
  }
  // Wider than the canvas: each row stops after picture column 320, which is refused.
  {
    const std::vector<uint16_t> cols = columns(400);
    v.push_back({"Rgb400Wide", Reader::Rgb, BmpFile{400, 2, 24, "", stored_rows({rgb_row(cols), rgb_row(cols)})}.bytes(),
                 0, 0, lines_rgb(400, 2) + repeat(kRejected, 2), "", true, {cols, cols}});
  }
  // Taller than the canvas: rows past the last canvas row but one draw nothing, row 240 is
  // handed over and refused point by point (the limit compares the picture's own y).
  v.push_back({"Rgb3x250Tall", Reader::Rgb, BmpFile{3, 250, 24, "", std::string(250 * 12, '\0')}.bytes(), 0, 0,
               lines_rgb(3, 250) + repeat(kRejected, 3), "", true, filled(3, 250, BLACK)});
  // Nothing to draw.
  v.push_back({"RgbZeroWidth", Reader::Rgb, BmpFile{0, 5, 24, "", ""}.bytes(), 0, 0, lines_rgb(0, 5), "", true, {}});
  v.push_back({"RgbZeroHeight", Reader::Rgb, BmpFile{5, 0, 24, "", ""}.bytes(), 0, 0, lines_rgb(5, 0), "", true, {}});
  v.push_back({"MonoZeroWidth", Reader::Mono, BmpFile{0, 3, 1, table_first(0, 0, 0), ""}.bytes(), 0, 0,
               lines_mono(0, 3), "", true, {}});
  v.push_back({"Gray4ZeroHeight", Reader::Gray4, BmpFile{3, 0, 4, "", ""}.bytes(), 0, 0, lines_gray(3, 0), "", true,
               {}});
  // Stored top row first (negative height): drawn the right way up.
  {
    const std::vector<uint16_t> top = {0xF800, 0x07E0, 0x001F}, bottom = {0x1111, 0x2222, 0x3333};
    v.push_back({"RgbTopDown", Reader::Rgb, BmpFile{3, -2, 24, "", stored_rows({rgb_row(top), rgb_row(bottom)})}.bytes(),
                 0, 0, lines_rgb(3, -2), "", true, {top, bottom}});
    v.push_back({"MonoTopDown", Reader::Mono,
                 BmpFile{2, -2, 1, table_first(0, 0, 0), stored_rows({"\x80", "\x40"})}.bytes(), 0, 0,
                 lines_mono(2, -2), "", true, {{WHITE, BLACK}, {BLACK, WHITE}}});
  }
  return v;
}

class ReaderCase : public testing::TestWithParam<Case> {};

TEST_P(ReaderCase, PrintsEndsAndDrawsExactly) {
  const Case &c = GetParam();
  const Outcome o = run_reader(c.reader, c.file, c.x, c.y, c.path);
  ASSERT_TRUE(o.run.exited) << "killed by signal " << o.run.signal << (o.run.timed_out ? " (timed out)" : "");
  EXPECT_EQ(o.run.status, c.returns ? 0 : 1);
  EXPECT_EQ(o.run.out, c.out);
  EXPECT_EQ(o.run.err, c.err);
  EXPECT_EQ(o.returned, c.returns);
  EXPECT_EQ(o.canvas_dumped, c.returns) << "the process must end inside the reader exactly when it refuses the file";
  if (c.returns) {
    EXPECT_EQ(canvas_mismatch(o, c.picture, c.x, c.y), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Bmp, ReaderCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

// The demonstration's own picture, read as the scene reads it: fills the 320 x 240 canvas,
// nothing refused, the six lines in order, the corner marks where the picture has them.
TEST(DemoPicture, FillsTheCanvasExactly) {
  const std::string path = testsupport::source_dir() + "/pic/LCD_2inch.bmp";
  const Outcome o = run_reader(Reader::Rgb, "", 0, 0, path);
  ASSERT_TRUE(o.run.exited);
  EXPECT_EQ(o.run.status, 0);
  EXPECT_EQ(o.run.out, lines_rgb(320, 240));
  EXPECT_EQ(o.run.err, "");
  ASSERT_TRUE(o.canvas_dumped);
  int untouched = 0;
  for (uint16_t c : o.canvas) untouched += c == kBackground;
  EXPECT_EQ(untouched, 0);
  // White outer ring, black ring inside it, at all four corners.
  for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {319, 0}, {0, 239}, {319, 239}})
    EXPECT_EQ(o.at(x, y), WHITE) << x << "," << y;
  for (const auto &[x, y] : std::vector<std::pair<int, int>>{{1, 1}, {318, 1}, {1, 238}, {318, 238}})
    EXPECT_EQ(o.at(x, y), BLACK) << x << "," << y;
}

}  // namespace
}  // namespace bmptest

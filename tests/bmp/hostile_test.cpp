// Files made to break the readers: truncated headers, sizes at and past every bound, sizes
// that would overflow, offsets out of reach, paths that are not picture files. In this build
// the readers' process end throws instead, so the test sees that nothing was drawn.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "bmp_fixture.h"
#include "files.h"

struct ReaderEnded {
  int status;
};

[[noreturn]] void bmp_test_exit(int status) { throw ReaderEnded{status}; }

namespace bmptest {
namespace {

// Runs the call; a refused file ends with the reader's status, as the program would.
int guarded(const std::function<void()> &call) {
  try {
    call();
    return 0;
  } catch (const ReaderEnded &e) {
    return 100 + e.status;   // distinguishable from a return
  }
}

const std::string kTooShort = "Debug : the file is too short to hold the bmp headers!\n";
const std::string kNoTable = "Debug : the file is too short to hold the bmp colour table!\n";
const std::string kTooLarge = "Debug : the bmp Image size is out of range (at most 4096 x 4096 pixels)!\n";

struct Refusal {
  std::string name;
  Reader reader;
  std::string file;
  std::string out;
  std::string path = "";
};
std::ostream &operator<<(std::ostream &os, const Refusal &r) { return os << r.name; }

std::string pixel_line(int64_t w, int64_t h) {
  return "pixel = " + std::to_string(w) + " * " + std::to_string(h) + "\r\n";
}

// What each reader prints before its size verdict.
std::string before_size_check(Reader r, int32_t w, int32_t h) {
  if (r == Reader::Mono) return pixel_line(w, h);
  return pixel_line(w, h) + "biBitCount = " + (r == Reader::Rgb ? "24" : "4") + "\r\n";
}

uint16_t bits_of(Reader r) { return r == Reader::Mono ? 1 : r == Reader::Gray4 ? 4 : 24; }

std::vector<Refusal> refusals() {
  std::vector<Refusal> v;
  const std::string whole = BmpFile{2, 2, 24, "", std::string(16, '\0')}.bytes();
  for (size_t len : {size_t{0}, size_t{1}, size_t{13}, size_t{14}, size_t{53}})
    v.push_back({"HeadersCutAt" + std::to_string(len), Reader::Rgb, whole.substr(0, len), kTooShort});
  const std::string mono = BmpFile{2, 2, 1, table_first(0xFF, 0xFF, 0xFF), std::string(8, '\0')}.bytes();
  for (Reader r : {Reader::Mono, Reader::Gray4})
    v.push_back({std::string("HeadersCutAt53") + reader_name(r), r, mono.substr(0, 53), kTooShort});
  for (size_t len : {size_t{54}, size_t{57}, size_t{61}})
    v.push_back({"ColourTableCutAt" + std::to_string(len), Reader::Mono, mono.substr(0, len),
                 pixel_line(2, 2) + kNoTable});

  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const std::vector<std::pair<int32_t, int32_t>> sizes = {
      {4097, 1}, {1, 4097}, {1, -4097}, {-1, 1}, {kMax, kMax}, {kMin, 1}, {1, kMin}, {kMax, 2}, {-1, -1},
      {0x55555556, 3},   // 3 x w wraps a 32-bit row size to 2
      {0x40000001, 4},   // 4 x w wraps to 4
      {65536, 65536},    // w x h wraps to 0 in 32 bits
  };
  for (Reader r : {Reader::Mono, Reader::Gray4, Reader::Rgb})
    for (const auto &[w, h] : sizes)
      v.push_back({std::string(reader_name(r)) + "Size" + std::to_string(w) + "x" + std::to_string(h), r,
                   BmpFile{w, h, bits_of(r), r == Reader::Mono ? table_first(0, 0, 0) : "", ""}.bytes(),
                   before_size_check(r, w, h) + kTooLarge});
  for (size_t i = 0; i < v.size(); ++i)
    for (char &ch : v[i].name)
      if (ch == '-') ch = 'm';
  return v;
}

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, ClearLineStatusOneNothingDrawn) {
  const Refusal &c = GetParam();
  const Outcome o = run_reader(c.reader, c.file, 0, 0, c.path, guarded);
  ASSERT_TRUE(o.run.exited) << "killed by signal " << o.run.signal;
  EXPECT_EQ(o.run.status, 101) << "the reader must end the process with status 1";
  EXPECT_EQ(o.run.out, c.out);
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(canvas_mismatch(o, {}, 0, 0), "");
}

INSTANTIATE_TEST_SUITE_P(Bmp, Refused, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal> &i) { return i.param.name; });

// The largest pictures accepted are decoded in full: a buffer of the largest size, every
// row reported missing, the canvas's part drawn in the initial content.
TEST(Bounds, LargestPicturesAreAccepted) {
  struct Accept {
    Reader reader;
    int32_t w, h;
    uint16_t colour;
  };
  for (const Accept &a : {Accept{Reader::Rgb, 4096, 4096, BLACK}, Accept{Reader::Rgb, 4096, -4096, BLACK},
                          Accept{Reader::Gray4, 4096, 4096, WHITE}, Accept{Reader::Mono, 4096, 4096, WHITE}}) {
    SCOPED_TRACE(std::string(reader_name(a.reader)) + " " + std::to_string(a.w) + " x " + std::to_string(a.h));
    const std::string file =
        BmpFile{a.w, a.h, bits_of(a.reader), a.reader == Reader::Mono ? table_first(0, 0, 0) : "", ""}.bytes();
    const Outcome o = run_reader(a.reader, file, 0, 0, "", guarded);
    ASSERT_TRUE(o.run.exited);
    EXPECT_EQ(o.run.status, 0);
    const std::string lines = a.reader == Reader::Rgb     ? lines_rgb(a.w, a.h)
                              : a.reader == Reader::Gray4 ? lines_gray(a.w, a.h)
                                                          : lines_mono(a.w, a.h);
    // Column 320 of rows 0-240 and row 240 up to column 320 are handed over and refused.
    EXPECT_EQ(o.run.out, lines + repeat(kRejected, 240 + 321));
    EXPECT_EQ(o.run.err, repeat(kShortRow, 4096));
    EXPECT_EQ(canvas_mismatch(o, std::vector<std::vector<uint16_t>>(240, std::vector<uint16_t>(320, a.colour)), 0, 0),
              "");
  }
}

// A pixel array beyond the end of the file, or beyond what a seek can reach on a 32-bit
// system: every row is missing, on every platform alike.
TEST(Bounds, PixelOffsetOutOfReach) {
  for (uint32_t off : {uint32_t{1000}, uint32_t{0x7FFFFFFF}, uint32_t{0x80000000}, uint32_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(off);
    std::string file = BmpFile{2, 3, 24, "", ""}.bytes();
    file.replace(10, 4, le32(off));
    const Outcome o = run_reader(Reader::Rgb, file, 0, 0, "", guarded);
    ASSERT_TRUE(o.run.exited);
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.run.out, lines_rgb(2, 3));
    EXPECT_EQ(o.run.err, repeat(kShortRow, 3));
    EXPECT_EQ(canvas_mismatch(o, std::vector<std::vector<uint16_t>>(3, std::vector<uint16_t>(2, BLACK)), 0, 0), "");
  }
}

// Paths that are not picture files end like a missing file, or by the header rules, and
// never wait: a pipe without a writer, a directory, a device of endless zeros.
TEST(Paths, NotPictureFiles) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("pipe.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cannot = "Debug : Cann't open the file!\n";
  const std::vector<std::pair<std::string, std::string>> paths = {
      {fifo, cannot},
      {dir.path(), cannot},
      {"/dev/zero", "pixel = 0 * 0\r\nbiBitCount = 0\r\nDebug : the bmp Image is not a 24-bit bitmap!\n"},
      {"/dev/null", kTooShort},
  };
  for (const auto &[path, out] : paths) {
    SCOPED_TRACE(path);
    const Outcome o = run_reader(Reader::Rgb, "", 0, 0, path, guarded);
    ASSERT_TRUE(o.run.exited) << (o.run.timed_out ? "timed out" : "killed");
    EXPECT_EQ(o.run.status, 101);
    EXPECT_EQ(o.run.out, out);
    EXPECT_EQ(canvas_mismatch(o, {}, 0, 0), "");
  }
}

// Placed near the end of the coordinate range: the sums wrap modulo 65536 and every point
// outside the canvas is refused by the canvas, none written out of bounds.
TEST(Bounds, PlacementWrapsAndIsRefused) {
  const std::string file = BmpFile{3, 2, 24, "", stored_rows({bgr_of(0x1111) + bgr_of(0x2222) + bgr_of(0x3333),
                                                              bgr_of(0x4444) + bgr_of(0x5555) + bgr_of(0x6666)})}
                               .bytes();
  const Outcome o = run_reader(Reader::Rgb, file, 65535, 65535, "", guarded);
  ASSERT_TRUE(o.run.exited);
  EXPECT_EQ(o.run.status, 0);
  // The bottom row's columns 1 and 2 wrap to canvas (0, 0) and (1, 0); the other four
  // points stay at 65535 on one axis.
  EXPECT_EQ(o.run.out, lines_rgb(3, 2) + repeat(kRejected, 4));
  EXPECT_EQ(canvas_mismatch(o, {{0x2222, 0x3333}}, 0, 0), "");
}

}  // namespace
}  // namespace bmptest

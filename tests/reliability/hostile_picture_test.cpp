// The demonstration started in a folder whose picture file is hostile: missing pieces,
// impossible sizes, wrong formats, things that are not files at all. Every run must show the
// scene, print the reader's clear line, end with status 0 when the picture is drawn and 1 when
// the reader refused it, and leave the emulated Pi unharmed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "demo_run.h"
#include "files.h"

namespace {

using testsupport::TempDir;

std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The two headers of an uncompressed picture, pixel array right behind them.
std::string headers(int32_t width, int32_t height, uint16_t bits, uint32_t offset = 54) {
  std::string h = "BM" + le32(0) + le32(0) + le32(offset);
  h += le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(height)) + le16(1) +
       le16(bits) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
  return h;
}

// A 320 x 240 24-bit picture, all white, of which only the first `rows` stored rows exist.
std::string white_picture(int rows) { return headers(320, 240, 24) + std::string(960 * rows, '\xFF'); }

enum class Ends {
  Unopenable,    // the reader's open failure: scene stays
  Refused,       // headers read, picture refused: scene stays
  Drawn,         // picture (or what there is of it) drawn over the scene, second frame shown
};

struct Case {
  const char *name;
  std::function<void(const std::string &pic)> make;   // creates pic/LCD_2inch.bmp
  Ends ends;
  std::string reader_out;        // the reader's lines after the canvas set-up
  int short_rows = 0;            // "get bmpdata:" reports on standard error
  long long white_pixels = -1;   // Drawn: white pixels of the final panel (the rest black)
};

void file(const std::string &pic, const std::string &bytes) { ASSERT_TRUE(testsupport::write_file(pic, bytes)); }
void link_to(const std::string &pic, const std::string &target) { ASSERT_EQ(symlink(target.c_str(), pic.c_str()), 0); }

const std::string kCannotOpen = "Debug : Cann't open the file!\n";
const std::string kNot24 = "Debug : the bmp Image is not a 24-bit bitmap!\n";
const std::string kTooShort = "Debug : the file is too short to hold the bmp headers!\n";
const std::string kOutOfRange = "Debug : the bmp Image size is out of range (at most 4096 x 4096 pixels)!\n";

std::string sizes(int w, int h, int bits) {
  return "pixel = " + std::to_string(w) + " * " + std::to_string(h) + "\r\nbiBitCount = " + std::to_string(bits) + "\r\n";
}
// The reader's lines for a w x h picture drawn at (0, 0) on the 320 x 240 canvas, the canvas's
// refusals included: a row stops once x passes the width, rows past the height draw nothing,
// and the points in between that lie outside are refused one by one.
std::string drawn(int w, int h) {
  std::string out = sizes(w, h, 24) + "bmpInfoHeader.biWidth = " + std::to_string(w) + "\r\nbmpInfoHeader.biHeight = " +
                    std::to_string(h) + "\r\nWidth = 320\r\nHeight = 240\r\n";
  for (int y = 0; y < h && y <= 240; ++y)
    for (int x = 0; x < w && x <= 320; ++x)
      if (x >= 320 || y >= 240) out += "Debug : Exceeding display boundaries\r\n";
  return out;
}

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"missing", [](const std::string &) {}, Ends::Unopenable, kCannotOpen},
      {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, Ends::Unopenable, kCannotOpen},
      {"dangling_symlink", [](const std::string &p) { link_to(p, "nowhere.bmp"); }, Ends::Unopenable, kCannotOpen},
      {"symlink_loop", [](const std::string &p) { link_to(p, "LCD_2inch.bmp"); }, Ends::Unopenable, kCannotOpen},
      {"symlink_to_directory", [](const std::string &p) { link_to(p, "/"); }, Ends::Unopenable, kCannotOpen},
      {"fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, Ends::Unopenable, kCannotOpen},
      // Opens, but every read fails, root or not.
      {"unreadable_proc_mem", [](const std::string &p) { link_to(p, "/proc/self/mem"); }, Ends::Refused, kTooShort},
      {"empty", [](const std::string &p) { file(p, ""); }, Ends::Refused, kTooShort},
      {"dev_null", [](const std::string &p) { link_to(p, "/dev/null"); }, Ends::Refused, kTooShort},
      {"file_header_cut", [](const std::string &p) { file(p, headers(320, 240, 24).substr(0, 10)); }, Ends::Refused, kTooShort},
      {"info_header_cut", [](const std::string &p) { file(p, headers(320, 240, 24).substr(0, 53)); }, Ends::Refused, kTooShort},
      {"dev_zero", [](const std::string &p) { link_to(p, "/dev/zero"); }, Ends::Refused, sizes(0, 0, 0) + kNot24},
      {"bits_1", [](const std::string &p) { file(p, headers(320, 240, 1)); }, Ends::Refused, sizes(320, 240, 1) + kNot24},
      {"bits_8", [](const std::string &p) { file(p, headers(320, 240, 8)); }, Ends::Refused, sizes(320, 240, 8) + kNot24},
      {"bits_32", [](const std::string &p) { file(p, white_picture(240).replace(28, 2, le16(32))); }, Ends::Refused, sizes(320, 240, 32) + kNot24},
      {"bits_65535", [](const std::string &p) { file(p, headers(320, 240, 65535)); }, Ends::Refused, sizes(320, 240, 65535) + kNot24},
      {"huge_both", [](const std::string &p) { file(p, headers(0x7FFFFFFF, 0x7FFFFFFF, 24)); }, Ends::Refused,
       sizes(0x7FFFFFFF, 0x7FFFFFFF, 24) + kOutOfRange},
      {"width_past_limit", [](const std::string &p) { file(p, headers(4097, 240, 24)); }, Ends::Refused, sizes(4097, 240, 24) + kOutOfRange},
      {"negative_width", [](const std::string &p) { file(p, headers(-320, 240, 24)); }, Ends::Refused, sizes(-320, 240, 24) + kOutOfRange},
      {"most_negative_height", [](const std::string &p) { file(p, headers(320, INT32_MIN, 24)); }, Ends::Refused,
       sizes(320, INT32_MIN, 24) + kOutOfRange},
      // Accepted headers with too little behind them: what is missing stays black.
      {"largest_without_pixels", [](const std::string &p) { file(p, headers(4096, 4096, 24)); }, Ends::Drawn, drawn(4096, 4096), 4096, 0},
      {"largest_sparse", [](const std::string &p) {
         file(p, headers(4096, 4096, 24));
         ASSERT_EQ(truncate(p.c_str(), 54 + 4096LL * 4096 * 3), 0);   // 48 MiB of zero bytes, no disk
       }, Ends::Drawn, drawn(4096, 4096), 0, 0},
      {"offset_past_end", [](const std::string &p) { file(p, white_picture(240).replace(10, 4, le32(0xFFFFFFFF))); }, Ends::Drawn,
       drawn(320, 240), 240, 0},
      {"half_the_rows", [](const std::string &p) { file(p, white_picture(120)); }, Ends::Drawn, drawn(320, 240), 120, 320 * 120},
      {"last_row_cut", [](const std::string &p) { file(p, white_picture(240).substr(0, 54 + 960 * 239 + 96)); }, Ends::Drawn,
       drawn(320, 240), 1, 320 * 239 + 32},
  };
  return table;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class HostilePicture : public testing::TestWithParam<Case> {};

TEST_P(HostilePicture, ShowsTheSceneAndEndsCleanly) {
  const Case &c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("pic").c_str(), 0755), 0);
  c.make(dir.file("pic/LCD_2inch.bmp"));
  const reliability::DemoRun run = reliability::run_demo(dir.path(), {"BCM2835_EMU_FAST=1"}, 60);
  const testsupport::RunResult &r = run.result;
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, c.ends == Ends::Drawn ? 0 : 1) << r.err;
  EXPECT_EQ(r.out, reliability::output_before_picture() + c.reader_out);
  EXPECT_EQ(reliability::hardware_complaints(run), std::vector<std::string>{}) << r.err;

  EXPECT_EQ(testsupport::count_of(r.err, "get bmpdata:"), size_t(c.short_rows));

  const reliability::Picture &shown = run.panel;
  ASSERT_FALSE(shown.rgb.empty()) << "no panel picture";
  if (c.ends == Ends::Drawn) {
    EXPECT_EQ(reliability::state_number(run.state, "full_frames"), 3);   // clear, scene, picture
    long long white = 0, black = 0;
    for (size_t i = 0; i + 2 < shown.rgb.size(); i += 3) {
      const uint32_t px = shown.rgb[i] << 16 | shown.rgb[i + 1] << 8 | shown.rgb[i + 2];
      white += px == 0xFFFFFF;
      black += px == 0;
    }
    EXPECT_EQ(white, c.white_pixels);
    EXPECT_EQ(white + black, 320 * 240);
  } else {
    EXPECT_EQ(reliability::state_number(run.state, "full_frames"), 2);   // clear, scene
    EXPECT_EQ(shown.rgb, reliability::scene_picture().rgb) << "the panel does not show the scene";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostilePicture, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace

// lcd2inch-show on the emulated Pi, as a user runs it: what the panel shows (the emulator's
// pictures, turned upright, against Pillow's decoding), what it says, how it ends.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "png_compare.h"
#include "subprocess.h"
#ifdef LCD_KERNEL_FRONT
#include "kernel_run.h"
#endif

namespace {

using testsupport::RgbImage;
using testsupport::RunResult;

constexpr char kProgram[] = "lcd2inch-show-emu";

std::string fixture(const std::string &name) {
  return std::string(MEDIA_FIXTURES_DIR) + "/" + name;
}

struct Show {
  RunResult result;
  RgbImage panel;                 // upright, 320 x 240
  std::vector<RgbImage> frames;   // after every memory write
  std::string trace;
};

Show show(const std::vector<std::string> &args, testsupport::RunOptions opts = {}) {
  testsupport::TempDir dir;
  opts.env.insert(opts.env.end(), {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG_ROTATE=90",
                                   "BCM2835_EMU_PNG=" + dir.file("panel.png"), "BCM2835_EMU_PNG_FRAMES=" + dir.path(),
                                   "BCM2835_EMU_TRACE=" + dir.file("trace")});
  Show s;
  s.result = testsupport::run_program(kProgram, args, opts);
  s.panel = testsupport::read_png(dir.file("panel.png"));
  s.frames = testsupport::read_frames(dir.path());
  s.trace = testsupport::read_file(dir.file("trace"));
  return s;
}

// Pillow's decoding of a fixture rounded to RGB565 as the library rounds, then widened as the
// emulator's pictures widen it: what the glass shows for that picture at 1:1.
RgbImage expected_565(const std::string &ref_name) {
  std::ifstream in(fixture(ref_name + ".ref"), std::ios::binary);
  unsigned w = 0, h = 0, c = 0;
  in >> w >> h >> c;
  in.get();
  std::vector<uint8_t> px(size_t(w) * h * c);
  in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
  RgbImage img{w, h, {}};
  static constexpr unsigned kLevels[3] = {31, 63, 31};
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned q = (px[i * c + k] * kLevels[k] + 127) / 255;
      img.rgb.push_back(uint8_t(kLevels[k] == 63 ? (q << 2 | q >> 4) : (q << 3 | q >> 2)));
    }
  return img;
}

std::string first_difference(const RgbImage &a, const RgbImage &b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (size_t i = 0; i < a.rgb.size(); ++i)
    if (a.rgb[i] != b.rgb[i]) return "pixel " + std::to_string(i / 3 % a.width) + "," + std::to_string(i / 3 / a.width);
  return "";
}

TEST(Show, APictureAtThePanelsSizeIsPillowsPictureInRgb565) {
  const Show s = show({fixture("rgb.png")});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  EXPECT_EQ(s.result.err, "");
  EXPECT_EQ(first_difference(s.panel, expected_565("rgb.png")), "");
  EXPECT_EQ(s.frames.size(), 1u);
}

// A slideshow with bad files: each one line naming the file and the reason, the panel keeps
// the last good picture, status 1 at the end.
TEST(Show, BadFilesInASlideshowAreSkippedWithOneLineEachAndStatusOne) {
  const Show s = show({"--delay", "0", fixture("rgb.png"), fixture("truncated.png"), fixture("huge.png")});
  ASSERT_TRUE(s.result.exited);
  EXPECT_EQ(s.result.status, 1);
  EXPECT_EQ(s.result.err, "lcd2inch-show-emu: " + fixture("truncated.png") +
                              ": corrupt or truncated file: end of stream\n"
                              "lcd2inch-show-emu: " + fixture("huge.png") +
                              ": too large: 100000 x 100000 is more than 24000000 pixels\n");
  EXPECT_EQ(s.frames.size(), 1u);
  EXPECT_EQ(first_difference(s.panel, expected_565("rgb.png")), "");
}

TEST(Show, AGifPlaysEveryFrameAndAFrameOutsideItsScreenEndsItWithStatusOne) {
  const Show s = show({fixture("anim.gif")});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  ASSERT_EQ(s.frames.size(), 3u);
  // 40 x 30 fitted to 320 x 240: each frame all its colour (Pillow's red, green and blue:
  // green is 0,128,0, which RGB565 keeps as 0,130,0).
  const uint8_t colours[3][3] = {{255, 0, 0}, {0, 130, 0}, {0, 0, 255}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t p = 0; p < s.frames[i].rgb.size(); p += 3)
      ASSERT_TRUE(s.frames[i].rgb[p] == colours[i][0] && s.frames[i].rgb[p + 1] == colours[i][1] &&
                  s.frames[i].rgb[p + 2] == colours[i][2])
          << "frame " << i << " pixel " << p / 3;
  // The program paces the frames by the host's clock, on which the emulated bus takes no time,
  // while the model counts each frame's time on the bus (153,600 bytes at 55 MHz, and the 11
  // bytes of the window's commands): in the model a frame lasts its delay (100, 200 ms) and
  // the bus's time, less what the host took to make and send the next frame, which the program
  // waited less. The wait is whole milliseconds of bcm2835_delay (the rest, under one, is a
  // wait on the host alone). How much less is the host's speed, so it is not asserted; on a Pi
  // the clock sees the bus and a frame lasts its delay (the kernel front shows it, below).
  // The trace's times are to the microsecond.
  std::vector<double> at;
  for (size_t pos = s.trace.find(" RAMWR "); pos != std::string::npos; pos = s.trace.find(" RAMWR ", pos + 1))
    at.push_back(std::stod(s.trace.substr(s.trace.rfind('\n', pos) + 1)));
  ASSERT_EQ(at.size(), 3u);
  const double sent_ms = (153600 + 11) * 8 / 55e6 * 1000;
  for (const auto &[n, delay] : {std::pair{1, 100.0}, std::pair{2, 200.0}}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const double waited = at[n] - at[n - 1] - sent_ms;
    EXPECT_LE(waited, delay + 0.001);
    EXPECT_NEAR(waited, std::round(waited), 0.001);
  }
  const Show bad = show({fixture("outside.gif")});
  EXPECT_EQ(bad.result.status, 1);
  EXPECT_NE(bad.result.err.find("outside.gif: corrupt or truncated file: frame 2 (16 x 16 at 10,10) lies outside "
                                "the 16 x 16 screen\n"),
            std::string::npos)
      << bad.result.err;
  EXPECT_EQ(bad.frames.size(), 1u);
}

// --at places the picture 1:1 and sends only its rectangle: one window of the picture's size.
TEST(Show, AtSendsOnlyThePicturesRectangle) {
  const Show s = show({"--at", "10,20", fixture("noise.png")});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  // Landscape (10,20) to (47,43) is the portrait window of columns 20-42, rows 273-309.
  EXPECT_NE(s.trace.find("RAMWR window 20 42 273 309 pixels 851"), std::string::npos) << s.trace;
  const RgbImage want = expected_565("noise.png");
  ASSERT_EQ(s.panel.width, 320u);
  for (unsigned y = 0; y < 23; ++y)
    for (unsigned x = 0; x < 37; ++x)
      for (unsigned k = 0; k < 3; ++k)
        ASSERT_EQ(s.panel.rgb[((20 + y) * 320 + 10 + x) * 3 + k], want.rgb[(y * 37 + x) * 3 + k]) << x << "," << y;
}

// --backlight goes through the brightness: a backlight dimmed by PWM goes dark with off, and
// on keeps the configured brightness.
TEST(Show, BacklightFollowsTheDimmedLine) {
  const Show dimmed = show({"--brightness", "50", fixture("rgb.png")});
  ASSERT_TRUE(dimmed.result.exited && dimmed.result.status == 0) << dimmed.result.err;
  const Show on = show({"--brightness", "50", "--backlight", "on", fixture("rgb.png")});
  EXPECT_EQ(first_difference(on.panel, dimmed.panel), "");
  const Show off = show({"--brightness", "50", "--backlight", "off", fixture("rgb.png")});
  ASSERT_TRUE(off.result.exited && off.result.status == 0) << off.result.err;
  ASSERT_FALSE(off.panel.rgb.empty());
  EXPECT_EQ(std::count(off.panel.rgb.begin(), off.panel.rgb.end(), 0), std::ptrdiff_t(off.panel.rgb.size()));
  EXPECT_NE(std::count(dimmed.panel.rgb.begin(), dimmed.panel.rgb.end(), 0), std::ptrdiff_t(dimmed.panel.rgb.size()));
}

// The configured panel: a 1.14-inch 135 x 240 glass gets a 240 x 135 landscape canvas, sent
// whole in one window of its size; a configuration refused is one line and status 1.
TEST(Show, TakesTheConfiguredPanel) {
  const Show s = show({"--panel", "135x240", fixture("rgb.png")});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  EXPECT_NE(s.trace.find(" pixels 32400 "), std::string::npos) << s.trace;
  const Show bad = show({"--panel", "nonsense", fixture("rgb.png")});
  EXPECT_EQ(bad.result.status, 1);
  EXPECT_NE(bad.result.err.find("nonsense"), std::string::npos) << bad.result.err;
  EXPECT_EQ(bad.frames.size(), 0u);
}

// Raw frames of each format in, each frame on the panel with the bytes it should have; a
// frame cut short at the end is dropped and counted.
TEST(Show, StreamingShowsEveryFrameThatArrives) {
  testsupport::TempDir dir;
  std::mt19937 rng(23);
  constexpr unsigned N = 4, W = 320, H = 240;
  struct Format {
    const char *name;
    unsigned bytes;
  };
  for (const Format f : {Format{"rgb565be", 2}, Format{"rgb24", 3}, Format{"bgra", 4}}) {
    std::string stream;
    std::vector<RgbImage> want;
    for (unsigned n = 0; n < N; ++n) {
      RgbImage img{W, H, {}};
      for (unsigned i = 0; i < W * H; ++i) {
        const uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
        unsigned q[3];
        if (f.bytes == 2) {
          const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
          stream += char(v >> 8);
          stream += char(v & 0xFF);
          q[0] = r >> 3, q[1] = g >> 2, q[2] = b >> 3;
        } else {
          if (f.bytes == 3) stream += {char(r), char(g), char(b)};
          else stream += {char(b), char(g), char(r), char(255)};
          q[0] = (r * 31u + 127) / 255, q[1] = (g * 63u + 127) / 255, q[2] = (b * 31u + 127) / 255;
        }
        img.rgb.insert(img.rgb.end(), {uint8_t(q[0] << 3 | q[0] >> 2), uint8_t(q[1] << 2 | q[1] >> 4),
                                       uint8_t(q[2] << 3 | q[2] >> 2)});
      }
      want.push_back(img);
    }
    stream += std::string(100, '\0');   // the start of a frame that never ends
    const std::string file = dir.file(std::string("frames.") + f.name);
    ASSERT_TRUE(testsupport::write_file(file, stream));
    const Show s = show({"--raw", std::string("320x240:") + f.name, file});
    ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
    ASSERT_EQ(s.frames.size(), N) << f.name;
    for (unsigned n = 0; n < N; ++n) EXPECT_EQ(first_difference(s.frames[n], want[n]), "") << f.name << " frame " << n;
    EXPECT_TRUE(s.result.err.starts_with("lcd2inch-show-emu: 4 frames in ")) << s.result.err;
    EXPECT_TRUE(s.result.err.ends_with(" frames per second), 1 dropped\n")) << s.result.err;
  }
}

// The frame report's lines of a run, in order.
std::vector<std::string> report_lines(const std::string &err) {
  std::vector<std::string> lines;
  for (size_t at = err.find("bcm2835-emu: frame "); at != std::string::npos; at = err.find("bcm2835-emu: frame ", at + 1))
    lines.push_back(err.substr(at, err.find('\n', at) - at));
  return lines;
}

// Streamed frames follow each other on the bus with nothing between them but the 11 bytes
// that open the window: 1.6 us at 55 MHz, the bus never idle.
TEST(Show, StreamedFramesFollowEachOtherOnTheBus) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::write_file(dir.file("in"), std::string(3 * 320 * 240 * 3, '\x40')));
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_REPORT=1"};
  const Show s = show({"--raw", "320x240:rgb24", dir.file("in")}, opts);
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  const std::string frame = ": 153600 bytes, bus 22.342 ms at 55.000 MHz (divider 10, core 550.000 MHz), "
                            "44.8 frames/s; polled at 9 clocks a byte: 25.135 ms, 39.8 frames/s";
  const std::string gap = ": gap 0.0016 ms (11 other bytes, idle 0.0000 ms)";
  EXPECT_EQ(report_lines(s.result.err),
            (std::vector<std::string>{"bcm2835-emu: frame 1" + frame,
                                      "bcm2835-emu: frame 2" + frame + "; after frame 1" + gap,
                                      "bcm2835-emu: frame 3" + frame + "; after frame 2" + gap}));
}

// --live: of the frames already waiting only the newest is shown, the others counted dropped.
TEST(Show, LiveSkipsToTheNewestWaitingFrame) {
  testsupport::TempDir dir;
  std::string stream;
  for (unsigned n = 0; n < 5; ++n) stream += std::string(320 * 240 * 2, char(n * 0x11));
  ASSERT_TRUE(testsupport::write_file(dir.file("in"), stream));
  const Show s = show({"--live", "--raw", "320x240:rgb565be", dir.file("in")});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  ASSERT_EQ(s.frames.size(), 1u);
  EXPECT_EQ(s.frames[0].rgb[0], 66);   // the fifth frame, 0x4444: red 8 of 31, widened
  EXPECT_TRUE(s.result.err.ends_with("frames per second), 4 dropped\n")) << s.result.err;
}

// Standard input, as from ffmpeg: the frames of a smaller video are fitted to the panel.
TEST(Show, StreamingFromStandardInput) {
#ifdef LCD_TEST_LAUNCHED
  GTEST_SKIP() << "the shell is this machine's program: it runs in the native build";
#else
  testsupport::TempDir dir;
  std::string stream;
  for (unsigned n = 0; n < 3; ++n) stream += std::string(160 * 120 * 3, char(n * 100));
  ASSERT_TRUE(testsupport::write_file(dir.file("in"), stream));
  const std::string cmd = "exec " + testsupport::program_path(kProgram) + " --raw 160x120:rgb24 - < " + dir.file("in");
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=" + dir.file("panel.png"), "BCM2835_EMU_PNG_FRAMES=" + dir.path()};
  const RunResult r = testsupport::run_program("/bin/sh", {"-c", cmd}, opts);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("lcd2inch-show-emu: 3 frames in ")) << r.err;
  const auto frames = testsupport::read_frames(dir.path());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].rgb[0], 198);   // 200 to the nearest of 32 levels, widened again
#endif
}

TEST(Show, TextInThreeScriptsIsDrawn) {
  const Show s = show({"--text", "Größe Ελλάδα سلام", "--size", "28", "--color", "#ffff00"});
  ASSERT_TRUE(s.result.exited && s.result.status == 0) << s.result.err;
  size_t ink = 0;
  for (size_t i = 0; i < s.panel.rgb.size(); i += 3) ink += s.panel.rgb[i] > 128 && s.panel.rgb[i + 2] < 64;
  EXPECT_GT(ink, 800u);
}

// The command line as a newcomer tries it.
TEST(Show, CommandLine) {
  const RunResult help = testsupport::run_program(kProgram, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: lcd2inch-show-emu"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const RunResult version = testsupport::run_program(kProgram, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("lcd2inch-show-emu (lcd2inch) ")) << version.out;
  struct Bad {
    std::vector<std::string> args;
    const char *says;
  };
  for (const Bad &b : {Bad{{"--bogus"}, "--bogus"}, Bad{{"--fit", "zoom", "x.png"}, "--fit takes fit, fill"},
                       Bad{{}, "nothing to show"}, Bad{{"--raw", "320x240:yuv", "-"}, "the formats are"},
                       Bad{{"--at", "1", "x.png"}, "--at takes X,Y"}, Bad{{"--clear", "mauve"}, "not a colour"}}) {
    const RunResult r = testsupport::run_program(kProgram, b.args);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << b.says;
  }
  const Show missing = show({fixture("no-such.png")});
  EXPECT_EQ(missing.result.status, 1);
  EXPECT_EQ(missing.result.err,
            "lcd2inch-show-emu: " + fixture("no-such.png") + ": cannot open the file: No such file or directory\n");
}

// SIGTERM (and Ctrl-C) in the middle of a slideshow's wait: the program stops at once, the
// device layer stopped, status 0, the picture still on the panel.
TEST(Show, StopSignalsEndItCleanlyMidWait) {
  for (const int signo : {SIGTERM, SIGINT}) {
    testsupport::TempDir dir;
    testsupport::RunOptions opts;
    opts.env = {"BCM2835_EMU_PNG=" + dir.file("panel.png"), "BCM2835_EMU_PNG_ROTATE=90",
                "BCM2835_EMU_STATE=" + dir.file("state")};
    opts.sigint_after_output = "BCM2835 SPI Device";
    opts.sigint_delay_ms = 900;   // after the 300 ms of reset, inside the first wait
    opts.stop_signal = signo;
    opts.timeout_s = 20;
    const RunResult r = testsupport::run_program(kProgram, {"--delay", "60", fixture("rgb.png"), fixture("rgb.png")}, opts);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(first_difference(testsupport::read_png(dir.file("panel.png")), expected_565("rgb.png")), "");
  }
}

// A stop while the program waits for the next frame of a live source (a pipe that stays open):
// the wait ends at once and the report still comes.
TEST(Show, StopSignalEndsAStreamWaitingForInput) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("live");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int keep = open(fifo.c_str(), O_RDWR);   // a writer that never closes
  ASSERT_GE(keep, 0);
  const std::string frame(320 * 240 * 2, '\x42');
  ASSERT_EQ(write(keep, frame.data(), 65536), 65536);   // what a pipe holds; the rest follows below
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=" + dir.file("panel.png"), "BCM2835_EMU_PNG_FRAMES=" + dir.path()};
  opts.sigint_after_output = "BCM2835 SPI Device";
  opts.sigint_delay_ms = 500;
  opts.stop_signal = SIGTERM;
  opts.timeout_s = 20;
  std::thread rest([&] { (void)!write(keep, frame.data() + 65536, frame.size() - 65536); });
  const RunResult r = testsupport::run_program(kProgram, {"--raw", "320x240:rgb565be", fifo}, opts);
  rest.join();
  close(keep);
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("lcd2inch-show-emu: 1 frames in ")) << r.err;
  EXPECT_EQ(testsupport::read_frames(dir.path()).size(), 1u);
}

#ifdef SIGINT_TIMER_LIBRARY
// Ctrl-C at instants spread over a whole run (start-up, pictures, an animation, the end): each
// time the program ends by itself with status 0, the SoC's registers and SPI given back, and
// no byte the controller would misread.
TEST(Show, CtrlCAtAnyInstantStopsCleanly) {
  const std::vector<std::string> args = {"--delay", "0.05", fixture("rgb.png"), fixture("anim.gif"), fixture("photo.jpg")};
  auto run = [&](long long after_ns, const std::string &report) {
    testsupport::TempDir dir;
    testsupport::RunOptions opts;
    opts.env = {"LD_PRELOAD=" SIGINT_TIMER_LIBRARY, "BCM2835_EMU_PNG=", "BCM2835_EMU_FAST=1",
                "BCM2835_EMU_STATE=" + dir.file("state")};
    const char *asan = std::getenv("ASAN_OPTIONS");
    opts.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    if (after_ns >= 0) opts.env.push_back("LCD_SIGINT_AFTER_NS=" + std::to_string(after_ns));
    if (!report.empty()) opts.env.push_back("LCD_SIGINT_REPORT=" + report);
    opts.timeout_s = 20;
    const RunResult r = testsupport::run_program(kProgram, args, opts);
    return std::make_pair(r, testsupport::read_state(dir.file("state")));
  };
  testsupport::TempDir scratch;
  run(-1, scratch.file("report"));
  const long long total = std::atoll(testsupport::read_file(scratch.file("report")).c_str());
  ASSERT_GT(total, 0);
  for (int k = 0; k <= 30; ++k) {
    const long long at = total * k / 30;
    const auto [r, state] = run(at, "");
    ASSERT_TRUE(r.exited) << "at " << at << " ns: killed by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << "at " << at << " ns: " << r.err;
    EXPECT_EQ(state.count("mapped") ? state.at("mapped") : "?", "0") << "at " << at << " ns";
    EXPECT_EQ(state.count("spi_begun") ? state.at("spi_begun") : "?", "0") << "at " << at << " ns";
    EXPECT_EQ(state.count("protocol_errors") ? state.at("protocol_errors") : "?", "0") << "at " << at << " ns";
  }
}
#endif

#ifdef LCD_KERNEL_FRONT
// The kernel build under the emulator's kernel front: the same frames, byte for byte.
TEST(ShowKernel, StreamsOverSpidevLikeTheEmulatorBuild) {
  testsupport::TempDir dir;
  std::string stream;
  for (unsigned n = 0; n < 3; ++n)
    for (unsigned i = 0; i < 320 * 240; ++i) stream += {char(i * (n + 1)), char(i >> 8), char(n * 90)};
  ASSERT_TRUE(testsupport::write_file(dir.file("in"), stream));
  kerneltest::KernelRunOptions opts;
  opts.env = {"BCM2835_EMU_PNG_ROTATE=90"};
  const kerneltest::KernelRun k = kerneltest::run_with_kernel_front("lcd2inch-show", {"--raw", "320x240:rgb24", dir.file("in")}, opts);
  ASSERT_TRUE(k.result.exited && k.result.status == 0) << k.result.err;
  const Show e = show({"--raw", "320x240:rgb24", dir.file("in")});
  ASSERT_EQ(k.frames.size(), 3u);
  ASSERT_EQ(e.frames.size(), 3u);
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(first_difference(k.frames[n], e.frames[n]), "") << n;
}

// Over spidev too the frames follow each other with only the window's 11 bytes between them:
// the gap less the idle time is their 1.6 us. The idle time is what the host took beyond the
// bus's time between two reads of the program's clock, so it is not asserted here.
TEST(ShowKernel, StreamedFramesHaveOnlyTheWindowBetweenThem) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::write_file(dir.file("in"), std::string(3 * 320 * 240 * 3, '\x40')));
  kerneltest::KernelRunOptions opts;
  opts.env = {"BCM2835_EMU_REPORT=1"};
  const kerneltest::KernelRun k = kerneltest::run_with_kernel_front("lcd2inch-show", {"--raw", "320x240:rgb24", dir.file("in")}, opts);
  ASSERT_TRUE(k.result.exited && k.result.status == 0) << k.result.err;
  const std::vector<std::string> lines = report_lines(k.result.err);
  ASSERT_EQ(lines.size(), 3u) << k.result.err;
  for (size_t n = 1; n < 3; ++n) {
    SCOPED_TRACE(lines[n]);
    const size_t at = lines[n].find("; after frame " + std::to_string(n) + ": gap ");
    ASSERT_NE(at, std::string::npos);
    double gap_ms = 0, idle_ms = 0;
    unsigned others = 0;
    ASSERT_EQ(std::sscanf(lines[n].c_str() + at, "; after frame %*u: gap %lf ms (%u other bytes, idle %lf ms)",
                          &gap_ms, &others, &idle_ms), 3);
    EXPECT_EQ(others, 11u);
    EXPECT_NEAR(gap_ms - idle_ms, 11 * 8 / 55e6 * 1000, 0.0001);
  }
}

// Over the kernel's devices the program's monotonic clock is the model's, bus time included:
// each picture goes when the one before went plus its stay, and lasts exactly that, to the
// microsecond of the clock (the report's gap is the time since the previous frame's last byte
// that was not this frame's pixels, which take 22.342 ms). In the GIF, the 20 ms frame is
// shorter than its successor's time on the bus: that one goes as soon as it can, and the stay
// after it is whole, not cut to make up for it; no frame is skipped. A slideshow's --delay is
// kept the same way, the next picture's decoding inside it.
TEST(ShowKernel, FramesAndPicturesLastTheirDelays) {
  auto lasted = [](const std::vector<std::string> &args, size_t frames) {
    kerneltest::KernelRunOptions opts;
    opts.env = {"BCM2835_EMU_REPORT=1"};
    const kerneltest::KernelRun k = kerneltest::run_with_kernel_front("lcd2inch-show", args, opts);
    EXPECT_TRUE(k.result.exited && k.result.status == 0) << k.result.err;
    EXPECT_EQ(k.frames.size(), frames);
    const std::vector<std::string> lines = report_lines(k.result.err);
    EXPECT_EQ(lines.size(), frames) << k.result.err;
    std::vector<double> ms;
    for (size_t n = 1; n < lines.size(); ++n) {
      const size_t at = lines[n].find("; after frame " + std::to_string(n) + ": gap ");
      double gap_ms = -1;
      if (at != std::string::npos) std::sscanf(lines[n].c_str() + at, "; after frame %*u: gap %lf ms", &gap_ms);
      EXPECT_GE(gap_ms, 0) << lines[n];
      ms.push_back(gap_ms + 153600 * 8 / 55e6 * 1000);
    }
    return ms;
  };
  // The host time between the program's reading of the clock and its sleep counts as its own
  // (a busy wait, as on a Pi): microseconds here, milliseconds under a loaded qemu. The fault
  // this catches is a frame's 22 ms on the bus added to its delay.
  constexpr double kWorkMs = 10;
  const std::vector<double> gif = lasted({fixture("paced.gif")}, 4);
  ASSERT_EQ(gif.size(), 3u);
  EXPECT_NEAR(gif[0], 1000, kWorkMs);
  EXPECT_LT(gif[1], 1000);
  EXPECT_NEAR(gif[2], 1500, kWorkMs);
  const std::vector<double> slides = lasted({"--delay", "2", fixture("rgb.png"), fixture("photo.jpg")}, 2);
  ASSERT_EQ(slides.size(), 1u);
  EXPECT_NEAR(slides[0], 2000, kWorkMs);
}
#endif

}  // namespace

#ifdef LCD_MEDIA_EXAMPLES
namespace {

// The examples on the library's calls: the photo frame shows what it can and says what it
// cannot; the greeting shapes each of its lines.
TEST(Examples, PhotoFrameAndGreetingRunOnTheEmulatedPi) {
  testsupport::RunOptions opts;
  opts.env = {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG="};
  const RunResult frame = testsupport::run_program("photo_frame", {fixture("photo.jpg"), fixture("midscan.jpg")}, opts);
  EXPECT_EQ(frame.status, 1);
  EXPECT_EQ(frame.err, fixture("midscan.jpg") + ": corrupt or truncated file: Premature end of JPEG file\n");
  const RunResult greeting = testsupport::run_program("greeting", {}, opts);
  EXPECT_EQ(greeting.status, 0) << greeting.err;
  EXPECT_NE(greeting.out.find("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85: "
                              "13 glyphs"),
            std::string::npos)
      << greeting.out;
  EXPECT_NE(greeting.out.find(", right to left\n"), std::string::npos);
}

}  // namespace
#endif

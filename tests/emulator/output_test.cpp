// What the emulator shows and leaves behind: the glass's colours, PNG pictures read back with
// libpng, the state file, the bus trace, and its lines on standard error.
#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bus.h"
#include "files.h"
#include "subprocess.h"

namespace {
using namespace emutest;
using testsupport::TempDir;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture read_png(const std::string &path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
  p.width = image.width;
  p.height = image.height;
  return p;
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override { emu::reset(quiet_options()); }
  void TearDown() override { emu::reset(quiet_options()); }
  emu::Options files() const {
    emu::Options o = quiet_options();
    o.png_path = dir.file("panel.png");
    o.state_path = dir.file("state");
    return o;
  }
  TempDir dir;
};

struct ShownCase {
  const char *what;
  std::function<void()> change;
  uint16_t stored;
  uint8_t r, g, b;
};

TEST_F(Output, TheGlassShowsMemoryAsAnIpsPanelDoes) {
  const ShownCase cases[] = {
      {"inversion on: as stored", [] {}, 0xF800, 255, 0, 0},
      {"bits widened by replication", [] {}, 0x8410, 132, 130, 132},
      {"inversion off: every bit inverted", [] { command(0x20); }, 0xF800, 0, 255, 255},
      {"BGR order swaps red and blue", [] { command(0x36, {0x08}); }, 0xF800, 0, 0, 255},
      {"LCMCTRL XINV turns INVON around", [] { command(0xC0, {0x3C}); }, 0x001F, 255, 255, 0},
      {"asleep", [] { command(0x10); }, 0xFFFF, 0, 0, 0},
      {"display off", [] { command(0x28); }, 0xFFFF, 0, 0, 0},
      {"backlight off", [] { bcm2835_gpio_write(emu::kPinBacklight, LOW); }, 0xFFFF, 0, 0, 0},
      {"in reset", [] { bcm2835_gpio_write(emu::kPinReset, LOW); }, 0xFFFF, 0, 0, 0},
  };
  for (const ShownCase &c : cases) {
    SCOPED_TRACE(c.what);
    emu::reset(quiet_options());
    start();
    init_panel();
    fill_frame(c.stored);
    c.change();
    const std::vector<uint8_t> shown = emu::shown_rgb888();
    ASSERT_EQ(shown.size(), 240u * 320u * 3u);
    for (size_t i : {size_t(0), size_t(240 * 320 - 1)}) {
      EXPECT_EQ(shown[3 * i], c.r);
      EXPECT_EQ(shown[3 * i + 1], c.g);
      EXPECT_EQ(shown[3 * i + 2], c.b);
    }
    EXPECT_EQ(emu::pixel(5, 5), c.stored) << "memory itself is unchanged";
  }
}

TEST_F(Output, PngHoldsWhatTheGlassShowsPixelForPixel) {
  start();
  init_panel();
  send(test_frame());
  ASSERT_TRUE(emu::save_png(dir.file("a.png").c_str()));
  const Picture p = read_png(dir.file("a.png"));
  EXPECT_EQ(p.width, 240u);
  EXPECT_EQ(p.height, 320u);
  EXPECT_TRUE(p.rgb == emu::shown_rgb888());
  const uint16_t corner = emu::pixel(239, 319);
  EXPECT_EQ(p.rgb[3 * (240 * 320 - 1)], (corner >> 11) << 3 | (corner >> 11) >> 2);
}

TEST_F(Output, CloseSavesPictureAndStateFile) {
  emu::reset(files());
  start();
  init_panel();
  send(test_frame());
  bcm2835_spi_end();
  ASSERT_TRUE(read_png(dir.file("panel.png")).rgb.empty()) << "nothing before the stop";
  const std::vector<uint8_t> shown = emu::shown_rgb888();
  const emu::Counters n = emu::counters();
  bcm2835_close();

  EXPECT_TRUE(read_png(dir.file("panel.png")).rgb == shown);
  auto kv = testsupport::read_state(dir.file("state"));
  const std::map<std::string, std::string> want = {
      {"mapped", "0"}, {"spi_begun", "0"}, {"spi_divider", "10"}, {"spi_clock_hz", "55000000"},
      {"gpio 8", "fsel 0 level 1"}, {"gpio 10", "fsel 0 level 0"}, {"gpio 18", "fsel 1 level 1"},
      {"gpio 27", "fsel 1 level 1"}, {"backlight", "1"}, {"sleeping", "0"}, {"display_on", "1"},
      {"inverted", "1"}, {"colmod", "0x05"}, {"madctl", "0x00"}, {"window", "0 239 0 319"},
      {"protocol_errors", "0"}, {"full_frames", "1"}, {"bytes", std::to_string(n.bytes)},
      {"transfers", std::to_string(n.transfer_calls + n.transfernb_calls)},
      {"transfernb_calls", "320"}, {"delay_total_ms", "305"},
  };
  for (const auto &[key, value] : want) EXPECT_EQ(kv[key], value) << key;
  EXPECT_EQ(kv.count("gpio 53"), 1u);
}

TEST_F(Output, ExitWithoutCloseStillSavesAndReports) {
  const emu::Options o = files();
  testsupport::RunResult r = testsupport::run_in_child([o] {
    emu::reset(o);
    start();
    init_panel();
    fill_frame(0x07E0);
    command(0xFF);
    std::exit(0);   // as a module that ends the process does
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "bcm2835-emu: unknown command 0xff\n");
  const Picture p = read_png(dir.file("panel.png"));
  ASSERT_EQ(p.rgb.size(), 240u * 320u * 3u);
  EXPECT_EQ(p.rgb[0], 0);
  EXPECT_EQ(p.rgb[1], 255);
  EXPECT_EQ(testsupport::read_state(dir.file("state"))["mapped"], "1");
  EXPECT_EQ(testsupport::read_state(dir.file("state"))["protocol_errors"], "1");
}

TEST_F(Output, ErrorsBeyondTheKeptOnesAreCountedAndSummed) {
  testsupport::RunResult r = testsupport::run_in_child([] {
    emu::reset(quiet_options());
    start();
    init_panel();
    for (int i = 0; i < 4100; ++i) command(0xFF);
    const bool kept = emu::protocol_errors().size() == 4096 && emu::protocol_error_count() == 4100;
    bcm2835_close();
    _exit(kept ? 0 : 1);
  });
  EXPECT_EQ(r.status, 0);
  const std::string last = "bcm2835-emu: ... and 4 more protocol errors not listed\n";
  ASSERT_GE(r.err.size(), last.size());
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
  EXPECT_EQ(r.err.substr(0, 34), "bcm2835-emu: unknown command 0xff\n");
}

TEST_F(Output, CloseFromASignalHandlerSavesThePicture) {
  const emu::Options o = files();
  testsupport::RunResult r = testsupport::run_in_child([o] {
    emu::reset(o);
    start();
    init_panel();
    fill_frame(0x001F);
    std::signal(SIGINT, [](int) {
      bcm2835_spi_end();
      bcm2835_close();
      _exit(0);
    });
    window(0, 0, 239, 319);
    raise(SIGINT);
    _exit(3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Picture p = read_png(dir.file("panel.png"));
  ASSERT_EQ(p.rgb.size(), 240u * 320u * 3u);
  EXPECT_EQ(p.rgb[2], 255);
  EXPECT_EQ(testsupport::read_state(dir.file("state"))["gpio 8"], "fsel 0 level 1");
}

// The frame report on, the panel set up, then what the test sends; in a child, whose standard
// error is the report.
testsupport::RunResult reporting(emu::Options o, const std::function<void()> &send) {
  o.report_frames = true;
  return testsupport::run_in_child([&o, &send] {
    emu::reset(o);
    start();
    init_panel();
    send();
  });
}

// Pictures come after every completed memory write, full frames or not; the report is about
// full frames alone.
TEST_F(Output, EveryWriteCanBeSavedAndEveryFullFrameReported) {
  emu::Options o = quiet_options();
  o.png_frames_dir = dir.path();
  testsupport::RunResult r = reporting(o, [] {
    fill_frame(0xFFFF);
    fill_frame(0xF800);
    window(0, 0, 9, 9);
    data(std::vector<uint8_t>(200));
  });
  const std::string line =
      "bcm2835-emu: frame %: 153600 bytes, bus 22.342 ms at 55.000 MHz (divider 10, core 550.000 "
      "MHz), 44.8 frames/s; polled at 9 clocks a byte: 25.135 ms, 39.8 frames/s\n";
  auto numbered = [&line](char n) {
    std::string s = line;
    s[s.find('%')] = n;
    return s;
  };
  std::string after_first = numbered('2');
  after_first.insert(after_first.size() - 1, "; after frame 1: gap 0.0016 ms (11 other bytes, idle 0.0000 ms)");
  EXPECT_EQ(r.err, numbered('1') + after_first);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_png(dir.file("frame-001.png")).rgb, std::vector<uint8_t>(240 * 320 * 3, 255));
  const Picture second = read_png(dir.file("frame-002.png"));
  ASSERT_EQ(second.rgb.size(), 240u * 320u * 3u);
  EXPECT_EQ(second.rgb[0], 255);
  EXPECT_EQ(second.rgb[1], 0);
  const Picture third = read_png(dir.file("frame-003.png"));
  ASSERT_EQ(third.rgb.size(), 240u * 320u * 3u);
  EXPECT_EQ(third.rgb[3 * (240 * 9 + 9)], 0) << "the 10 x 10 window, black";
  EXPECT_EQ(third.rgb[3 * (240 * 9 + 10)], 255) << "red beside it";
  EXPECT_TRUE(read_png(dir.file("frame-004.png")).rgb.empty());
}

// A file the emulator cannot write is said once a run, with the reason and the variable to
// change: a frames folder that takes no frame is given no more (four frames, one line), and the
// trace, the animation and the state file, written again at a second stop, are not said again,
// whether they cannot be created (a missing folder) or written (a full disk).
TEST_F(Output, AFileThatCannotBeWrittenIsSaidOnce) {
  const std::string missing = dir.file("no-such-folder");
  const std::string file_tail = " names it; give a file in a folder you may write, or empty for none)\n";
  const std::string frames_tail =
      "BCM2835_EMU_PNG_FRAMES names its folder; give a folder you may write, or empty for none); "
      "no later frame is saved\n";
  struct Case {
    std::string frames, apng, state, trace, err;
  };
  for (const Case &c : {
           Case{missing, missing + "/run.png", missing + "/state", missing + "/trace",
                "bcm2835-emu: cannot write the trace to " + missing +
                    "/trace: No such file or directory (BCM2835_EMU_TRACE" + file_tail +
                    "bcm2835-emu: cannot write " + missing + "/frame-001.png: No such file or directory (" +
                    frames_tail + "bcm2835-emu: cannot write the animated picture to " + missing +
                    "/run.png: No such file or directory (BCM2835_EMU_APNG" + file_tail +
                    "bcm2835-emu: cannot write the state file " + missing +
                    "/state: No such file or directory (BCM2835_EMU_STATE" + file_tail},
           Case{"/dev/full", "/dev/full", "/dev/full", "/dev/full",
                "bcm2835-emu: cannot write /dev/full/frame-001.png: Not a directory (" + frames_tail +
                    "bcm2835-emu: cannot write the trace to /dev/full: No space left on device "
                    "(BCM2835_EMU_TRACE" + file_tail +
                    "bcm2835-emu: cannot write the animated picture to /dev/full: No space left on device "
                    "(BCM2835_EMU_APNG" + file_tail +
                    "bcm2835-emu: cannot write the state file /dev/full: No space left on device "
                    "(BCM2835_EMU_STATE" + file_tail}}) {
    SCOPED_TRACE(c.frames);
    emu::Options o = quiet_options();
    o.png_frames_dir = c.frames;
    o.apng_path = c.apng;
    o.state_path = c.state;
    o.trace_path = c.trace;
    const testsupport::RunResult r = testsupport::run_in_child([o] {
      emu::reset(o);
      start();
      init_panel();
      fill_frame(0xFFFF);
      fill_frame(0xF800);
      fill_frame(0x001F);
      bcm2835_close();
      start();
      fill_frame(0x07E0);
      bcm2835_close();
    });
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Between two frames the report says what the bus did: the gap is the time that was not the
// frame's own pixels, the other bytes' time on the bus (the window's 11 bytes, 1.6 us at 55 MHz)
// and the time it stood idle. Frames sent back to back leave no idle time; a wait does, before
// the window or within the frame; frames streamed in one write, one of them ending inside a
// transfer, leave no gap at all.
TEST_F(Output, TheReportSaysTheGapBetweenFrames) {
  testsupport::RunResult r = reporting(quiet_options(), [] {
    fill_frame(0xFFFF);
    fill_frame(0xF800);   // back to back
    bcm2835_delay(5);
    command(0x00);        // a NOP in the wait
    fill_frame(0x07E0);
    window(0, 0, 239, 319);
    data(std::vector<uint8_t>(2 * 153600, 0x1F));   // two frames in one transfer
    window(0, 0, 239, 319);
    bcm2835_gpio_write(emu::kPinDc, HIGH);
    std::vector<char> half(76800), rx(76800);
    for (unsigned i = 0; i < 2; ++i) {   // a frame in two halves, each after 4.5 ms
      bcm2835_delayMicroseconds(4500);
      bcm2835_spi_transfernb(half.data(), rx.data(), 76800);
    }
  });
  const std::string frame = " bytes, bus 22.342 ms at 55.000 MHz (divider 10, core 550.000 MHz), 44.8 frames/s; "
                            "polled at 9 clocks a byte: 25.135 ms, 39.8 frames/s";
  auto line = [&frame](unsigned n, const std::string &gap) {
    return "bcm2835-emu: frame " + std::to_string(n) + ": 153600" + frame +
           (gap.empty() ? "" : "; after frame " + std::to_string(n - 1) + ": gap " + gap) + "\n";
  };
  EXPECT_EQ(r.err, line(1, "") + line(2, "0.0016 ms (11 other bytes, idle 0.0000 ms)") +
                       line(3, "5.0017 ms (12 other bytes, idle 5.0000 ms)") +
                       line(4, "0.0016 ms (11 other bytes, idle 0.0000 ms)") +
                       line(5, "0.0000 ms (0 other bytes, idle 0.0000 ms)") +
                       line(6, "9.0016 ms (11 other bytes, idle 9.0000 ms)"));
}

// The bytes level: every event of the bus, each line led by the virtual time.
TEST_F(Output, TraceHasOneLineAnEvent) {
  emu::Options o = quiet_options();
  o.trace_path = dir.file("trace");
  o.trace_level = emu::TraceLevel::Bytes;
  emu::reset(o);
  bcm2835_init();
  bcm2835_gpio_fsel(emu::kPinDc, BCM2835_GPIO_FSEL_OUTP);
  bcm2835_spi_begin();
  bcm2835_spi_set_speed_hz(25000000);
  bcm2835_delay(3);
  bcm2835_gpio_write(emu::kPinDc, HIGH);
  char tx[2] = {char(0xAB), 0x01}, rx[2];
  bcm2835_spi_transfernb(tx, rx, 2);
  bcm2835_spi_setChipSelectPolarity(0, HIGH);
  bcm2835_spi_transfer(0x2C);
  bcm2835_spi_set_speed_hz(1000000);   // divider 250: 2.2 MHz, 3.636 us a byte
  bcm2835_spi_transfernb(tx, rx, 2);
  bcm2835_close();
  // Each byte's line at the time it starts on the bus, 0.145 us a byte at 55 MHz first.
  EXPECT_EQ(testsupport::read_file(dir.file("trace")),
            "0.000 init\n"
            "0.000 fsel 25 1\n"
            "0.000 fsel 7 4\n0.000 fsel 8 4\n0.000 fsel 9 4\n0.000 fsel 10 4\n0.000 fsel 11 4\n"
            "0.000 spi_begin\n"
            "0.000 speed_hz 25000000 10\n"
            "0.000 delay 3\n"
            "3.000 write 25 1\n"
            "3.000 xfer 2\n3.000 byte ab dc 1 sel 1\n3.000 byte 01 dc 1 sel 1\n"
            "3.000 error data byte 0xab with no command before it\n"
            "3.000 end\n"
            "3.000 cs_polarity 0 1\n"
            "3.000 xfer 1\n3.000 byte 2c dc 1 sel 0\n"
            "3.000 error byte 0x2c (DC 1) and what followed lost: the panel was not selected (CE0 high)\n"
            "3.000 end\n"
            "3.000 speed_hz 1000000 250\n"
            "3.000 xfer 2\n3.000 byte ab dc 1 sel 0\n3.004 byte 01 dc 1 sel 0\n"
            "3.007 end\n"
            "3.007 close\n");
}

TEST_F(Output, EnvironmentConfiguresTheEmulator) {
  testsupport::RunResult r = testsupport::run_in_child([this] {
    setenv("BCM2835_EMU_PNG", "", 1);
    setenv("BCM2835_EMU_STATE", dir.file("env-state").c_str(), 1);
    setenv("BCM2835_EMU_FAIL", "spi", 1);
    setenv("BCM2835_EMU_FAST", "1", 1);
    setenv("BCM2835_EMU_CORE_HZ", "400000000", 1);
    emu::reset();
    const emu::Options &o = emu::options();
    const bool ok = o.png_path.empty() && o.failure == emu::Failure::SpiBegin && o.skip_delays &&
                    o.core_clock_hz == 400000000u && !o.report_frames;
    bcm2835_init();
    bcm2835_spi_begin();
    bcm2835_delay(60000);   // skipped
    bcm2835_close();
    _exit(ok ? 0 : 1);
  }, 20);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  auto kv = testsupport::read_state(dir.file("env-state"));
  EXPECT_EQ(kv["spi_begun"], "0");
  EXPECT_EQ(kv["core_clock_hz"], "400000000");
  EXPECT_EQ(kv["delay_total_ms"], "60000");
}

}  // namespace

// The pictures the emulator saves, as the user sees them: turned and enlarged as asked,
// compressed, one after every completed memory write, and the animation of the whole run;
// each compared pixel for pixel with what the glass showed at that moment.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <string>
#include <vector>

#include "bus.h"
#include "files.h"
#include "png_compare.h"
#include "pictures.h"
#include "subprocess.h"

namespace {
using namespace emutest;
using testsupport::RgbImage;
using testsupport::TempDir;

constexpr unsigned W = 240, H = 320;

// What the glass shows now, as a picture turned and enlarged like the saved ones.
RgbImage glass_now(unsigned degrees = 0, unsigned scale = 1) { return turned(emu::shown_rgb888(), degrees, scale); }

std::string frame_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%03d.png", n);
  return name;
}

class Pictures : public ::testing::Test {
 protected:
  void TearDown() override { emu::reset(quiet_options()); }
  TempDir dir;
};

struct TurnCase {
  unsigned degrees, scale;
  unsigned width, height;
  unsigned corner_x, corner_y;   // where the glass's top-left pixel lands (before enlarging)
};

TEST_F(Pictures, AreTurnedClockwiseAndEnlargedAsAsked) {
  const TurnCase cases[] = {
      {0, 1, 240, 320, 0, 0},     {90, 1, 320, 240, 319, 0}, {180, 1, 240, 320, 239, 319},
      {270, 1, 320, 240, 0, 239}, {90, 2, 640, 480, 319, 0}, {270, 3, 960, 720, 0, 239},
  };
  for (const TurnCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, scale " + std::to_string(c.scale));
    emu::Options o = quiet_options();
    o.png_rotate = c.degrees;
    o.png_scale = c.scale;
    emu::reset(o);
    start();
    init_panel();
    send(test_frame());
    ASSERT_TRUE(emu::save_png(dir.file("turned.png").c_str()));
    const RgbImage saved = testsupport::read_png(dir.file("turned.png"));
    ASSERT_EQ(saved.width, c.width);
    ASSERT_EQ(saved.height, c.height);
    EXPECT_TRUE(saved.rgb == glass_now(c.degrees, c.scale).rgb);
    const uint8_t *corner = &saved.rgb[(size_t(c.corner_y * c.scale) * saved.width + c.corner_x * c.scale) * 3];
    const std::vector<uint8_t> glass = emu::shown_rgb888();
    EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), std::vector<uint8_t>(glass.begin(), glass.begin() + 3));
  }
}

// A flat white frame is a few hundred bytes, a busy one a few kilobytes; stored, either would
// be 230,000 bytes.
TEST_F(Pictures, AreCompressed) {
  emu::Options o = quiet_options();
  o.png_path = dir.file("panel.png");
  emu::reset(o);
  start();
  init_panel();
  fill_frame(0xFFFF);
  ASSERT_TRUE(emu::save_png(dir.file("white.png").c_str()));
  send(test_frame());
  const RgbImage glass = glass_now();
  bcm2835_close();
  EXPECT_LT(testsupport::read_file(dir.file("white.png")).size(), 2000u);
  EXPECT_LT(testsupport::read_file(dir.file("panel.png")).size(), 60000u);
  EXPECT_TRUE(testsupport::read_png(dir.file("panel.png")).rgb == glass.rgb);
}

struct WriteStep {
  const char *what;
  void (*run)();
  bool makes_picture;
};

// One picture after every completed memory write, numbered in order: a whole frame, a window
// update, a write ended short of its window, a single pixel. A write of no pixels and a write
// still open at the stop make none.
TEST_F(Pictures, EveryCompletedWriteMakesItsOwnPicture) {
  const WriteStep steps[] = {
      {"a whole frame", [] { send(test_frame()); }, true},
      {"a window update", [] {
         window(100, 150, 109, 159);
         data(std::vector<uint8_t>(200, 0x00));
       }, true},
      {"a write of no pixels", [] {
         window(0, 0, 9, 9);
         command(0x00);
       }, false},
      {"a write ended short", [] {
         window(20, 30, 23, 33);
         data(std::vector<uint8_t>(10, 0xFF));
         command(0x00);
       }, true},
      {"a single pixel", [] {
         window(239, 319, 239, 319);
         data({0xF8, 0x00});
       }, true},
      {"a write still open", [] {
         window(0, 0, 9, 9);
         data({0x07, 0xE0});
       }, false},
  };
  for (unsigned degrees : {0u, 270u}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    TempDir frames;
    emu::Options o = quiet_options();
    o.png_frames_dir = frames.path();
    o.png_rotate = degrees;
    emu::reset(o);
    start();
    init_panel();
    std::vector<RgbImage> expected;
    for (const WriteStep &s : steps) {
      s.run();
      if (s.makes_picture) expected.push_back(glass_now(degrees));
    }
    bcm2835_close();
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(frame_name(int(i + 1)));
      const RgbImage saved = testsupport::read_png(frames.file(frame_name(int(i + 1))));
      ASSERT_FALSE(saved.empty());
      EXPECT_TRUE(saved.rgb == expected[i].rgb);
    }
    EXPECT_TRUE(testsupport::read_png(frames.file(frame_name(int(expected.size() + 1)))).empty());
  }
}

// Pictures asked for from a signal handler while the program itself is compressing one: each
// is whole, and those that interrupted the compressor are stored instead (230,400 bytes of
// pixels and more). A handler that runs while nothing is compressed compresses its own.
TEST_F(Pictures, ASignalHandlerGetsWholePicturesEvenMidCompression) {
  const std::string path = dir.file("handler.png"), own = dir.file("own.png");
  const testsupport::RunResult r = testsupport::run_in_child([path, own] {
    static const char *handler_path;
    static volatile sig_atomic_t fired;
    handler_path = path.c_str();
    emu::reset(quiet_options());
    start();
    init_panel();
    send(test_frame());
    const std::vector<uint8_t> glass = emu::shown_rgb888();
    std::signal(SIGALRM, [](int) {
      emu::save_png(handler_path);
      fired = 1;
    });
    sigset_t alarm, others;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    int stored = 0, compressed = 0, broken = 0;
    for (int i = 0; i < 300 && stored < 3; ++i) {
      fired = 0;
      if (i == 0) {
        raise(SIGALRM);   // nothing is being compressed
      } else {
        const itimerval once{{0, 0}, {0, 1 + 50 * (i % 30)}};   // somewhere in the next 1.5 ms
        setitimer(ITIMER_REAL, &once, nullptr);
      }
      emu::save_png(own.c_str());
      sigprocmask(SIG_BLOCK, &alarm, &others);
      while (!fired) sigsuspend(&others);
      sigprocmask(SIG_SETMASK, &others, nullptr);
      const size_t size = testsupport::read_file(path).size();
      if (testsupport::read_png(path).rgb != glass) ++broken;
      else ++(size > 230400 ? stored : compressed);
    }
    std::printf("stored %s, compressed %s, broken %d", stored > 0 ? "some" : "none",
                compressed > 0 ? "some" : "none", broken);
  }, 120);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "stored some, compressed some, broken 0");
}

// The animation: a frame at every completed write shown until the next one, a frame that shows
// nothing new only lengthening the one before, and the glass as it is at the stop. The stop
// here comes from a signal handler that closes the library and ends the process with _exit.
TEST_F(Pictures, TheAnimationHoldsTheWholeRun) {
  for (unsigned degrees : {0u, 90u}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const std::string path = dir.file("run.png");
    const std::string glass_path = dir.file("glass");
    const testsupport::RunResult r = testsupport::run_in_child([path, glass_path, degrees] {
      emu::Options o = quiet_options();
      o.apng_path = path;
      o.png_rotate = degrees;
      emu::reset(o);
      start();
      init_panel();
      std::string pictures;
      auto keep = [&pictures, degrees] {
        const RgbImage p = glass_now(degrees);
        pictures.append(p.rgb.begin(), p.rgb.end());
      };
      fill_frame(0xFFFF);
      keep();
      bcm2835_delay(40);
      send(test_frame());
      keep();
      bcm2835_delay(1000);
      send(test_frame());   // the same again: the frame before lasts on
      bcm2835_delay(500);
      window(100, 150, 109, 159);
      data(std::vector<uint8_t>(200, 0x00));
      keep();
      bcm2835_delay(250);
      command(0x28);   // display off: dark at the stop
      keep();
      testsupport::write_file(glass_path, pictures);
      std::signal(SIGINT, [](int) {
        bcm2835_close();
        _exit(0);
      });
      raise(SIGINT);
    });
    ASSERT_EQ(r.status, 0);
    const Animation a = apng_frames(path);
    ASSERT_EQ(a.frames.size(), 4u);
    EXPECT_EQ(a.plays, 1u);
    // A frame lasts until the next write has completed, its time on the bus included: 22.342
    // ms for a whole frame at 55 MHz, 0.031 ms for the 10 x 10 window.
    const unsigned delays_ms[] = {62, 1522, 250, 0};
    const std::string glass = testsupport::read_file(glass_path);
    const RgbImage first = testsupport::read_png(path);   // a plain PNG reader sees the first frame
    for (size_t i = 0; i < a.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      const RgbFrame &f = a.frames[i];
      EXPECT_EQ(f.width, degrees == 0 ? 240u : 320u);
      EXPECT_EQ(f.delay_num, delays_ms[i]);
      EXPECT_EQ(f.delay_den, 1000u);
      const size_t size = size_t(W) * H * 3;
      ASSERT_EQ(glass.size(), 4 * size);
      EXPECT_TRUE(f.rgb == std::vector<uint8_t>(glass.begin() + long(i * size), glass.begin() + long((i + 1) * size)));
      if (i == 0) {
        EXPECT_TRUE(first.rgb == f.rgb);
      }
    }
  }
}

}  // namespace

// Strict mode: a program that made a protocol error and would end successfully ends with
// kStrictExitStatus instead, however it ends (exit, or _exit from the signal handler that
// closes the library), and only after every output is written. A program's own failure status
// is kept; without strict mode, or without an error, nothing changes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>

#include "bus.h"
#include "files.h"
#include "png_compare.h"
#include "subprocess.h"

namespace {
using namespace emutest;

void exit_success() { std::exit(0); }
void exit_failure() { std::exit(1); }
void close_in_handler() {
  std::signal(SIGINT, [](int) {
    bcm2835_close();
    _exit(0);
  });
  raise(SIGINT);
}
void handler_own_failure() {
  std::signal(SIGINT, [](int) {
    bcm2835_close();
    _exit(2);
  });
  raise(SIGINT);
}

struct Ending {
  const char *name;
  bool strict, error;
  void (*end)();
  int status;
};

const Ending kEndings[] = {
    {"ExitWithAnError", true, true, exit_success, emu::kStrictExitStatus},
    {"HandlerWithAnError", true, true, close_in_handler, emu::kStrictExitStatus},
    {"OwnFailureKept", true, true, exit_failure, 1},
    {"HandlerOwnFailureKept", true, true, handler_own_failure, 2},
    {"NoError", true, false, exit_success, 0},
    {"HandlerNoError", true, false, close_in_handler, 0},
    {"NotStrict", false, true, exit_success, 0},
    {"HandlerNotStrict", false, true, close_in_handler, 0},
};

// Named, not dumped byte by byte: the padding between the fields is never written.
void PrintTo(const Ending &c, std::ostream *os) { *os << c.name; }

class Strict : public ::testing::TestWithParam<Ending> {};

TEST_P(Strict, EndsAsTheRunDeserves) {
  const Ending &c = GetParam();
  testsupport::TempDir dir;
  emu::Options o = quiet_options();
  o.strict = c.strict;
  o.png_path = dir.file("panel.png");
  o.state_path = dir.file("state");
  const testsupport::RunResult r = testsupport::run_in_child([&o, &c] {
    emu::reset(o);
    start();
    init_panel();
    fill_frame(0x07E0);
    if (c.error) command(0xFF);
    c.end();
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, c.status);
  std::string err = c.error ? "bcm2835-emu: unknown command 0xff\n" : "";
  if (c.status == emu::kStrictExitStatus) err += "bcm2835-emu: strict mode: 1 protocol error, exit status 3\n";
  EXPECT_EQ(r.err, err);
  // Everything was written before the process ended.
  const std::string state = testsupport::read_file(dir.file("state"));
  EXPECT_NE(state.find(c.error ? "\nprotocol_errors 1\n" : "\nprotocol_errors 0\n"), std::string::npos);
  const testsupport::RgbImage panel = testsupport::read_png(dir.file("panel.png"));
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ(panel.rgb[1], 255) << "green";
}

INSTANTIATE_TEST_SUITE_P(Endings, Strict, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending> &i) { return i.param.name; });

TEST(StrictSetting, ComesFromTheEnvironment) {
  const testsupport::RunResult r = testsupport::run_in_child([] {
    setenv("BCM2835_EMU_STRICT", "1", 1);
    emu::reset();
    const bool on = emu::options().strict;
    setenv("BCM2835_EMU_STRICT", "yes", 1);
    emu::reset();
    _exit(on && !emu::options().strict ? 0 : 1);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "bcm2835-emu: BCM2835_EMU_STRICT=yes: takes 1 or 0; ignored\n");
}

}  // namespace

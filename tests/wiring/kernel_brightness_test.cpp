// DEV_SetBrightness over the kernel backend in this process, the emulator's kernel front
// linked ahead of the C library: each case in a child process with its configuration and the
// overlay its Pi booted with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bcm2835_emu.h"
#include "brightness_steps.h"
#include "files.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

using brightness::in_child;

// With the overlay the line is the PWM's for the whole run, at 0 and 100 % too, and the glass
// follows its duty cycle; without it, a line that has PWM is on or off and the overlay that
// would dim it is said once; a line without PWM says so once.
TEST(KernelBrightness, RunTimeBrightnessDimsTheGlassThroughThePwmClass) {
  struct Case {
    const char *name, *conf, *overlay;
    unsigned start;
    std::vector<brightness::Step> steps;
    std::string said;   // a line said exactly once; "" none with "brightness" in it
  };
  const Case cases[] = {
      {"the overlay", "", "pwm,pin=18,func=2", 100,
       {{50, 50, true}, {20, 20, true}, {0, 0, true}, {100, 100, true}, {35, 35, true}}, ""},
      {"the overlay, active low", "bl = 13:low\nbrightness = 25\n", "pwm,pin=13,func=4", 25,
       {{50, 50, true}, {0, 0, true}, {70, 70, true}}, ""},
      {"no overlay", "", "", 100, {{50, 100, false}, {20, 100, false}, {0, 0, false}, {100, 100, false}},
       "lcd2inch: brightness 50 %: the kernel offers no PWM for GPIO 18 (no pwmchip of the Pi's PWM "
       "in /sys/class/pwm), so the backlight is full on; to dim it, add dtoverlay=pwm,pin=18,func=2 "
       "to /boot/firmware/config.txt and reboot\n"},
      {"no PWM on the line", "bl = 22\n", "pwm,pin=18,func=2", 100,
       {{50, 100, false}, {20, 100, false}, {0, 0, false}, {100, 100, false}},
       "lcd2inch: brightness 50 %: GPIO 22 has no hardware PWM (GPIO 12, 13, 18 and 19 have), so "
       "the backlight is full on\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const testsupport::RunResult r = in_child(k.conf, k.overlay, [&] {
      brightness::run_in_child(k.start, k.steps);
    });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (k.said.empty()) {
      EXPECT_EQ(r.err.find("brightness"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(testsupport::count_of(r.err, k.said), 1u) << r.err;
      EXPECT_EQ(testsupport::count_of(r.err, "lcd2inch: brightness"), 1u) << r.err;
    }
  }
}

// No backlight line: ENOTSUP and nothing touched. After a run-time failure the call does
// nothing and answers with the failure's errno.
TEST(KernelBrightness, RefusedWithoutALineAndAfterAFailure) {
  const testsupport::RunResult none = in_child("bl = none\n", "pwm", [] {
    if (DEV_ModuleInit() != 0) _exit(8);
    emu::clear_events();
    const bool ok = DEV_SetBrightness(50) == ENOTSUP && emu::events().empty();
    _exit(ok ? 0 : 9);
  });
  EXPECT_EQ(none.status, 0) << none.err;
  // Every transfer fails: the panel's first command is the failure.
  const testsupport::RunResult failed = in_child("", "pwm", [] {
    if (DEV_ModuleInit() != 0) _exit(8);
    if (DEV_SetBrightness(40) != 0) _exit(7);
    LCD_Init();
    const bool ok = DEV_ModuleError() == EIO && DEV_SetBrightness(80) == EIO &&
                    emu::panel_state().backlight && DEV_SetBrightness(0) == EIO &&
                    emu::panel_state().backlight;
    _exit(ok ? 0 : 9);
  }, emu::Fault::SpiEio);
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_EQ(testsupport::count_of(failed.err, "failed: Input/output error (EIO); the panel's lines are released"), 1u)
      << failed.err;
}

}  // namespace

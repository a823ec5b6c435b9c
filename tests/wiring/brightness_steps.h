// DEV_SetBrightness while the device layer runs, on the emulated Pi, for either backend: a
// picture of many shades is shown, then the steps are taken, and after each the glass must be
// the full-light glass with every channel at that share of its light (truncated, as the
// emulated glass and the start-up brightness tests have it).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "bcm2835.h"
#include "bcm2835_emu.h"
#include "files.h"
#include "subprocess.h"

namespace brightness {

// Starts the emulated Pi with this configuration file (and, on the kernel front, the overlay
// and the fault) and runs fn in a child.
inline testsupport::RunResult in_child(const std::string &conf, const std::string &overlay,
                                       const std::function<void()> &fn,
                                       bcm2835_emu::Fault fault = bcm2835_emu::Fault::None) {
  testsupport::TempDir dir;
  const std::string path = dir.file("lcd2inch.conf");
  EXPECT_TRUE(testsupport::write_file(path, conf));
  return testsupport::run_in_child([&] {
    setenv("LCD2INCH_CONFIG", path.c_str(), 1);
    bcm2835_emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    o.dtoverlay = overlay;
    o.fault = fault;
    bcm2835_emu::reset(o);
    fn();
  });
}

struct Step {
  uint32_t percent;
  unsigned light;   // the share of its full light the glass shows after it
  bool pwm;         // the backlight's line is then in its PWM function (not a plain output)
};

// Each pixel's RGB565 value its index: every level of each channel shows on the glass.
inline void show_shades() {
  std::vector<uint8_t> frame(size_t(LCD_Width()) * LCD_Height() * 2);
  for (size_t i = 0; i < frame.size() / 2; ++i) {
    frame[2 * i] = uint8_t(i >> 8);
    frame[2 * i + 1] = uint8_t(i);
  }
  LCD_Display(frame.data());
}

inline bool dimmed_to(const std::vector<uint8_t> &shown, const std::vector<uint8_t> &full, unsigned light) {
  if (shown.size() != full.size() || full.empty()) return false;
  for (size_t i = 0; i < full.size(); ++i)
    if (shown[i] != uint8_t(full[i] * light / 100)) return false;
  return true;
}

// What went wrong, "" when nothing: the device layer started with the configuration already in
// place (at `start_light`), full light asked for to have the glass to compare with, then the
// steps; the refusals around them.
inline std::string run(unsigned start_light, const std::vector<Step> &steps) {
  std::string wrong;
  if (DEV_SetBrightness(50) != EBADF) wrong += "taken before the start; ";
  if (DEV_ModuleInit() != 0) return "no start";
  LCD_Init();
  show_shades();
  const std::vector<uint8_t> start = bcm2835_emu::shown_rgb888();
  if (DEV_SetBrightness(100) != 0) wrong += "100 refused; ";
  const std::vector<uint8_t> full = bcm2835_emu::shown_rgb888();
  if (!dimmed_to(start, full, start_light)) wrong += "the start's glass; ";
  if (!dimmed_to(full, full, 100) || full == std::vector<uint8_t>(full.size(), 0)) wrong += "a dark glass; ";
  for (const Step &s : steps) {
    const std::string at = std::to_string(s.percent) + " %: ";
    if (const int err = DEV_SetBrightness(s.percent); err != 0) wrong += at + "error " + std::to_string(err) + "; ";
    if (!dimmed_to(bcm2835_emu::shown_rgb888(), full, s.light)) wrong += at + "the glass; ";
    const bool pwm = bcm2835_emu::gpio_function(unsigned(DEV_BL_PIN)) != BCM2835_GPIO_FSEL_OUTP;
    if (pwm != s.pwm) wrong += at + (s.pwm ? "not the PWM's; " : "not an output; ");
  }
  if (DEV_SetBrightness(101) != EINVAL) wrong += "101 taken; ";
  if (DEV_ModuleError() != 0) wrong += "a run-time failure; ";
  if (bcm2835_emu::protocol_error_count() != 0) wrong += "protocol errors; ";
  DEV_ModuleExit();
  if (DEV_SetBrightness(50) != EBADF) wrong += "taken after the exit; ";
  return wrong;
}

// In the child: run, what went wrong printed on standard output, and the child's status 0 when
// nothing did.
[[noreturn]] inline void run_in_child(unsigned start_light, const std::vector<Step> &steps) {
  const std::string wrong = run(start_light, steps);
  std::printf("%s", wrong.c_str());
  std::fflush(stdout);
  _exit(wrong.empty() ? 0 : 9);
}

}  // namespace brightness

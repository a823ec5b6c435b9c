// lcd_demo_kernel on the emulated Pi with a configuration: refused before any device is opened,
// or opening the configured SPI device and holding the configured lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "kernel_run.h"

namespace {

kerneltest::KernelRun run_with(const std::string &conf, const testsupport::TempDir &dir,
                               const std::vector<std::string> &env = {}) {
  const std::string path = dir.file("lcd2inch.conf");
  EXPECT_TRUE(testsupport::write_file(path, conf));
  kerneltest::KernelRunOptions opts;
  opts.env = {"LCD2INCH_CONFIG=" + path};
  opts.env.insert(opts.env.end(), env.begin(), env.end());
  return kerneltest::run_with_kernel_front("lcd_demo_kernel", {}, opts);
}

// The glass lcd_demo_emu (the bcm2835 backend on the emulated Pi) leaves with this
// configuration.
testsupport::RgbImage bcm2835_glass(const std::string &conf, const testsupport::TempDir &dir) {
  const std::string path = dir.file("bcm2835.conf");
  EXPECT_TRUE(testsupport::write_file(path, conf));
  testsupport::RunOptions opts;
  opts.env = {"LCD2INCH_CONFIG=" + path, "BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG=" + dir.file("bcm2835.png")};
  opts.unset = {"BCM2835_EMU_FAIL", "BCM2835_EMU_BOARD", "BCM2835_EMU_DTOVERLAY", "BCM2835_EMU_ISSUE"};
  // It finds its picture folder in the working directory, beside it.
  const std::string program = testsupport::program_path("lcd_demo_emu");
  opts.cwd = program.substr(0, program.rfind('/'));
  const testsupport::RunResult r = testsupport::run_program("lcd_demo_emu", {}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  return testsupport::read_png(dir.file("bcm2835.png"));
}

TEST(KernelWiring, ARefusedConfigurationOpensNothing) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with("dc = 25\nbl = 9\n", dir);
  ASSERT_TRUE(r.result.exited);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(r.result.out, "");
  EXPECT_EQ(r.result.err, "lcd_demo_kernel: wiring: bl on GPIO 9: GPIO 9 is a line of SPI bus 0\n");
  EXPECT_EQ(kerneltest::device_lines(r), std::vector<std::string>{});
  // Not a file opened, not a line asked for: the trace has nothing to say.
  EXPECT_EQ(r.trace, std::vector<std::string>{});
}

TEST(KernelWiring, OpensTheConfiguredDeviceAndHoldsOnlyTheWiredLines) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with("spi = 0.1\ndc = 24\nrst = none\nbl = 13\nspi-hz = 32000000\n", dir);
  ASSERT_TRUE(r.result.exited);
  const std::vector<std::string> want = {"open /dev/spidev0.1", "request gpiochip0 24 13 lcd2inch",
                                         "release gpiochip0 24 13", "close /dev/spidev0.1"};
  EXPECT_EQ(kerneltest::device_lines(r), want);
  EXPECT_NE(r.result.err.find("SPI device /dev/spidev0.1: mode 0, 8-bit words, MSB first, "
                              "32000000 Hz"),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("GPIO 24 and 13 held as lcd2inch"), std::string::npos)
      << r.result.err;
  EXPECT_EQ(r.state.at("gpio 13"), "fsel 1 level 1");
  // The emulated module is wired the same way, from the same file: it took every byte.
  EXPECT_EQ(r.result.err.find("bcm2835-emu"), std::string::npos) << r.result.err;
  EXPECT_EQ(r.state.at("display_on"), "1");
  EXPECT_EQ(r.state.at("backlight"), "1");
  EXPECT_EQ(r.frames.size(), 3u);
}

// Without the pwm overlay the kernel offers no PWM: a brightness between is full on, and the
// overlay line that would dim it is said once; 0 is dark and says nothing.
TEST(KernelWiring, BrightnessWithoutTheOverlayIsOnOrOffAndSaysWhatToAdd) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun half = run_with("brightness = 50\n", dir);
  EXPECT_EQ(half.result.status, 0);
  const std::string said =
      "lcd2inch: brightness 50 %: the kernel offers no PWM for GPIO 18 (no pwmchip of the Pi's "
      "PWM in /sys/class/pwm), so the backlight is full on; to dim it, add "
      "dtoverlay=pwm,pin=18,func=2 to /boot/firmware/config.txt and reboot\n";
  EXPECT_EQ(testsupport::count_of(half.result.err, said), 1u) << half.result.err;
  EXPECT_EQ(half.state.at("backlight"), "1");
  EXPECT_EQ(half.state.at("backlight_brightness"), "100");
  EXPECT_EQ(half.state.at("gpio 18"), "fsel 1 level 1");
  const kerneltest::KernelRun dark = run_with("brightness = 0\n", dir);
  EXPECT_EQ(dark.result.status, 0);
  EXPECT_EQ(dark.result.err.find("brightness"), std::string::npos) << dark.result.err;
  EXPECT_EQ(dark.state.at("backlight"), "0");
}

// With the overlay, the line is the PWM's: never requested as a GPIO, its channel exported
// and run at 10 kHz with the share of its period the brightness asks for (inverted for an
// active-low backlight), and the glass shows every pixel at that share of its full light.
TEST(KernelWiring, BrightnessDimsThroughThePwmClassWithTheOverlay) {
  struct Case {
    const char *name, *conf, *overlay, *board;
    std::string pwm_key, pwm, chip_line, request, line_key, function;
    unsigned light;
  };
  const Case cases[] = {
      {"GPIO 18 at 50 %", "brightness = 50\n", "pwm,pin=18,func=2", "pi4b", "pwm 0",
       "enabled 1 range 10000 data 5000 inverted 0", "PWM channel 0 of /sys/class/pwm/pwmchip0",
       "request gpiochip0 25 27 lcd2inch", "gpio 18", "fsel 2 ", 50},
      {"active low on GPIO 13", "bl = 13:low\nbrightness = 25\n", "pwm,pin=13,func=4", "pi3b",
       "pwm 1", "enabled 1 range 10000 data 7500 inverted 0", "PWM channel 1 of /sys/class/pwm/pwmchip0",
       "request gpiochip0 25 27 lcd2inch", "gpio 13", "fsel 4 ", 25},
      {"the RP1's PWM0 on a Pi 5", "brightness = 50\n", "pwm-2chan", "pi5", "pwm 2",
       "enabled 1 range 5000 data 2500 inverted 0", "PWM channel 2 of /sys/class/pwm/pwmchip2",
       "request gpiochip0 25 27 lcd2inch", "gpio 18", "fsel 2 ", 50},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const testsupport::TempDir dir;
    const std::vector<std::string> env = {std::string("BCM2835_EMU_DTOVERLAY=") + k.overlay,
                                          std::string("BCM2835_EMU_BOARD=") + k.board};
    const std::string full_conf = std::string(k.conf).substr(0, std::string(k.conf).find("brightness"));
    const kerneltest::KernelRun full = run_with(full_conf, dir, env);
    const kerneltest::KernelRun dim = run_with(k.conf, dir, env);
    ASSERT_EQ(dim.result.status, 0) << dim.result.err;
    EXPECT_EQ(dim.state.at(k.pwm_key), k.pwm);
    EXPECT_EQ(dim.state.at("backlight_brightness"), std::to_string(k.light));
    EXPECT_NE(dim.result.err.find(k.chip_line + ", 10000 Hz, " + std::to_string(k.light) + " %"),
              std::string::npos)
        << dim.result.err;
    EXPECT_EQ(dim.result.err.find("lcd2inch: brightness"), std::string::npos) << dim.result.err;
    EXPECT_EQ(dim.state.at("protocol_errors"), "0");
    const std::vector<std::string> devices = kerneltest::device_lines(dim);
    ASSERT_GE(devices.size(), 2u);
    EXPECT_EQ(devices[1], k.request);
    // The line stayed in the function the overlay gave it: a GPIO request would have made it
    // an output and taken it from the PWM.
    EXPECT_EQ(dim.state.at(k.line_key).rfind(k.function, 0), 0u) << dim.state.at(k.line_key);
    // Pixel for pixel, the dimmed glass is the undimmed one at that share of the light.
    ASSERT_EQ(full.state.at("backlight_brightness"), "100");
    ASSERT_FALSE(full.panel.empty());
    ASSERT_EQ(dim.panel.rgb.size(), full.panel.rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i < full.panel.rgb.size(); ++i)
      if (dim.panel.rgb[i] != uint8_t(full.panel.rgb[i] * k.light / 100)) ++differing;
    EXPECT_EQ(differing, 0u);
    // And it is the glass the bcm2835 backend's PWM block gives at that brightness.
    if (std::string(k.board) == "pi4b") {
      const testsupport::RgbImage bcm2835 = bcm2835_glass(k.conf, dir);
      EXPECT_TRUE(bcm2835.rgb == dim.panel.rgb);
    }
  }
}

// An overlay line the emulator would not boot with is said, and the Pi boots without it.
TEST(KernelWiring, AnOverlayTheHeaderCannotHaveIsSaidAndLeftOut) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with("brightness = 50\n", dir, {"BCM2835_EMU_DTOVERLAY=pwm,pin=17"});
  EXPECT_EQ(r.result.status, 0);
  EXPECT_NE(r.result.err.find("bcm2835-emu: BCM2835_EMU_DTOVERLAY=pwm,pin=17: takes pwm[,pin=P,func=F] "
                              "or pwm-2chan[,pin=P,func=F,pin2=P,func2=F] with the header's pairs "
                              "12,4 13,4 18,2 19,2; ignored\n"),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("the kernel offers no PWM for GPIO 18"), std::string::npos) << r.result.err;
}

// What the kernel refuses stops the start in the backend's one failure line: here the user
// outside the gpio group, whom the class's files do not let write.
TEST(KernelWiring, APwmClassRefusalIsTheOneFailureLine) {
  const testsupport::TempDir dir;
  const kerneltest::KernelRun r = run_with(
      "brightness = 50\n", dir, {"BCM2835_EMU_DTOVERLAY=pwm", "BCM2835_EMU_FAIL=pwm-access"});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_EQ(testsupport::count_of(r.result.err, "lcd_demo_kernel: "), 1u) << r.result.err;
  EXPECT_NE(r.result.err.find("lcd_demo_kernel: /sys/class/pwm/pwmchip0/export: exporting channel 0 "
                              "failed: Permission denied (EACCES); the panel's lines are released "
                              "and the device closed\n"),
            std::string::npos)
      << r.result.err;
}

// The emulated class answers as the kernel's: what it refuses is refused with the kernel's
// error and reported; what it takes drives the PWM. Debian's Python writes each file once.
TEST(KernelWiring, TheEmulatedPwmClassChecksAsTheKernelDoes) {
  const std::string why = kerneltest::why_no_host_program("/usr/bin/python3");
  if (!why.empty()) GTEST_SKIP() << why;
  kerneltest::KernelRunOptions opts;
  opts.host_program = true;
  opts.env = {"BCM2835_EMU_DTOVERLAY=pwm"};
  const std::string script = R"(import errno, os
p = "/sys/class/pwm/pwmchip0/"
def w(value, name):
    try:
        fd = os.open(p + name, os.O_WRONLY)
        try:
            os.write(fd, (value + "\n").encode())
        finally:
            os.close(fd)
        print("ok", value, name)
    except OSError as e:
        print(errno.errorcode[e.errno], value, name)
def r(name):
    try:
        with open(p + name) as f:
            print(f.read(), end="")
    except OSError as e:
        print(errno.errorcode[e.errno], name)
r("npwm")
w("0", "export")
w("0", "export")
w("2", "export")
w("1", "pwm0/duty_cycle")
w("100000", "pwm0/period")
w("0x9c40", "pwm0/duty_cycle")
w("1", "pwm0/enable")
w("200000", "pwm0/duty_cycle")
w("sideways", "pwm0/polarity")
w("2", "pwm0/enable")
r("pwm0/duty_cycle")
r("pwm0/enable")
r("pwm0/polarity")
r("export")
w("0", "unexport")
w("0", "unexport")
r("pwm0/period")
)";
  const kerneltest::KernelRun r = kerneltest::run_with_kernel_front("/usr/bin/python3", {"-c", script}, opts);
  EXPECT_EQ(r.result.out,
            "2\nok 0 export\nEBUSY 0 export\nENODEV 2 export\nEINVAL 1 pwm0/duty_cycle\n"
            "ok 100000 pwm0/period\nok 0x9c40 pwm0/duty_cycle\nok 1 pwm0/enable\n"
            "EINVAL 200000 pwm0/duty_cycle\nEINVAL sideways pwm0/polarity\nEINVAL 2 pwm0/enable\n"
            "40000\n1\nnormal\nEACCES export\nok 0 unexport\nENODEV 0 unexport\nENOENT pwm0/period\n")
      << r.result.err;
  for (const char *refusal :
       {"write \"0\\n\" to /sys/class/pwm/pwmchip0/export: channel 0 is exported already (EBUSY)",
        "write \"2\\n\" to /sys/class/pwm/pwmchip0/export: the chip has channels 0 to 1 (ENODEV)",
        "write \"1\\n\" to /sys/class/pwm/pwmchip0/pwm0/duty_cycle: the period is under the chip's 2 "
        "clock cycles (EINVAL)",
        "write \"200000\\n\" to /sys/class/pwm/pwmchip0/pwm0/duty_cycle: the duty cycle exceeds the "
        "period of an enabled PWM (EINVAL)",
        "write \"sideways\\n\" to /sys/class/pwm/pwmchip0/pwm0/polarity: takes normal or inversed "
        "(EINVAL)",
        "write \"0\\n\" to /sys/class/pwm/pwmchip0/unexport: channel 0 is not exported (ENODEV)"})
    EXPECT_NE(r.result.err.find(refusal), std::string::npos) << refusal << "\n" << r.result.err;
  // The channel's last state reached the SoC's PWM; its unexport stopped the channel and left
  // the registers as they were.
  EXPECT_EQ(r.state.at("pwm 0"), "enabled 0 range 10000 data 4000 inverted 0");
}

}  // namespace

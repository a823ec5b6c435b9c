#include "kernel_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "files.h"

namespace kerneltest {

namespace {

std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The sanitizers' run-time must come first in a process; a program that is not sanitized gets
// it preloaded ahead of the front.
std::string preload(const KernelRunOptions &opts) {
  std::string libraries = opts.host_program ? SANITIZER_RUNTIMES : "";
  if (!opts.preload_first.empty()) libraries += opts.preload_first + " ";
  return libraries + KERNEL_EMU_LIBRARY;
}

}  // namespace

std::string bin_dir() {
  const std::string program = testsupport::program_path("lcd_demo_kernel");
  return program.substr(0, program.rfind('/'));
}

std::string gpiod_tools_dir() { return GPIOD_TOOLS_DIR; }

std::string why_no_gpiod_tools() {
  if (LCD_TEST_LAUNCHED)
    return "the gpiod tools are this machine's programs and the preload library is built for "
           "the target: they run in the native build";
  if (std::string(GPIOD_TOOLS_DIR).empty() || access((gpiod_tools_dir() + "/gpioinfo").c_str(), X_OK) != 0)
    return "Debian's gpiod package is not installed (tools/setup.sh test installs it)";
  return "";
}

bool front_sanitized() { return !std::string(SANITIZER_RUNTIMES).empty(); }

std::string why_no_host_program(const std::string &path) {
  if (LCD_TEST_LAUNCHED)
    return path + " is this machine's program and the preload library is built for the target: "
                  "it runs in the native build";
  if (access(path.c_str(), X_OK) != 0) return path + " is not installed";
  return "";
}

KernelRun run_with_kernel_front(const std::string &program, const std::vector<std::string> &args,
                                const KernelRunOptions &opts) {
  testsupport::TempDir scratch;
  testsupport::RunOptions run;
  run.env = {
      (LCD_TEST_LAUNCHED ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") + preload(opts),
      "BCM2835_EMU_STATE=" + scratch.file("state"),
      "BCM2835_EMU_TRACE=" + scratch.file("trace"),
      "BCM2835_EMU_TRACE_LEVEL=bytes",
      "BCM2835_EMU_PNG=" + scratch.file("panel.png"),
      "BCM2835_EMU_PNG_FRAMES=" + scratch.path(),
  };
  // The preloaded front comes ahead of the sanitizer's run-time, which otherwise insists on
  // being first; the host's tools are not this project's to check for leaks.
  const char *asan = std::getenv("ASAN_OPTIONS");
  run.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0" + (opts.host_program ? ":detect_leaks=0" : ""));
  if (opts.fast) run.env.push_back("BCM2835_EMU_FAST=1");
  run.env.insert(run.env.end(), opts.env.begin(), opts.env.end());
  run.unset = {"BCM2835_EMU_FAIL", "BCM2835_EMU_BOARD", "BCM2835_EMU_REPORT", "BCM2835_EMU_ISSUE",
               "BCM2835_EMU_CORE_HZ", "BCM2835_EMU_SPIDEV_BUFSIZ", "BCM2835_EMU_LINES_HELD",
               "BCM2835_EMU_STRICT", "BCM2835_EMU_VIEW", "BCM2835_EMU_PNG_ROTATE", "BCM2835_EMU_PNG_SCALE",
               "BCM2835_EMU_APNG"};
  if (!opts.fast) run.unset.push_back("BCM2835_EMU_FAST");
  run.cwd = opts.cwd.empty() ? bin_dir() : opts.cwd;
  run.sigint_after_output = opts.stop_after;
  run.sigint_delay_ms = opts.stop_delay_ms;
  if (opts.stop_signal != 0) run.stop_signal = opts.stop_signal;

  KernelRun r;
  r.result = testsupport::run_program(program, args, run);
  r.state = testsupport::read_state(scratch.file("state"));
  // Each line past the virtual time that leads it.
  for (const std::string &line : read_lines(scratch.file("trace"))) r.trace.push_back(line.substr(line.find(' ') + 1));
  r.panel = testsupport::read_png(scratch.file("panel.png"));
  r.frames = testsupport::read_frames(scratch.path());
  return r;
}

std::vector<std::string> device_lines(const KernelRun &run) {
  std::vector<std::string> lines;
  for (const std::string &line : run.trace)
    for (const char *word : {"open ", "close ", "request ", "release "})
      if (line.rfind(word, 0) == 0) lines.push_back(line);
  return lines;
}

std::string start_out(const std::string &model) { return "Current environment: " + model + "\r\n"; }

std::string start_err(const std::string &label, unsigned chunk) {
  return "SPI device /dev/spidev0.0: mode 0, 8-bit words, MSB first, 62500000 Hz, up to " +
         std::to_string(chunk) + " bytes a transfer\n" + "GPIO chip /dev/gpiochip0 (" + label +
         "): GPIO 25, 27 and 18 held as lcd2inch\n";
}

long long state_number(const KernelRun &run, const std::string &key) {
  const auto it = run.state.find(key);
  if (it == run.state.end()) return -1;
  return std::strtoll(it->second.c_str(), nullptr, 0);
}

}  // namespace kerneltest

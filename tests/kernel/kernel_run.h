// Running a program on the emulated Pi through the emulator's kernel front, preloaded, and what
// the emulator left behind: the state file, the trace, the panel's pictures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "png_compare.h"
#include "subprocess.h"

namespace kerneltest {

struct KernelRun {
  testsupport::RunResult result;
  std::map<std::string, std::string> state;   // "key value" lines; "gpio <n>", "pwm <n>" key those lines
  std::vector<std::string> trace;             // one event a line, bytes level, time left off
  testsupport::RgbImage panel;                // the panel when the program stopped
  std::vector<testsupport::RgbImage> frames;  // after every full-frame write
};

struct KernelRunOptions {
  std::vector<std::string> env;   // BCM2835_EMU_* and the like, added to the emulator's own
  std::string cwd;                // empty: the folder of the built programs (their pic/ beside)
  bool fast = true;               // delays skipped (virtual time still counts)
  bool host_program = false;      // a program of this machine's, not of the build's target
  std::string preload_first;      // a library preloaded ahead of the front
  std::string stop_after;         // send stop_signal once this is printed...
  int stop_delay_ms = -1;         // ...and this much later
  int stop_signal = 0;
};

// Runs program (a built program's name, or a path) with the kernel front preloaded.
KernelRun run_with_kernel_front(const std::string &program, const std::vector<std::string> &args,
                                const KernelRunOptions &opts = {});

// The trace's lines that say what the devices did: opens, requests, releases and closes.
std::vector<std::string> device_lines(const KernelRun &run);

// The number in a state line, -1 when absent.
long long state_number(const KernelRun &run, const std::string &key);

// What the kernel backend says at its start on an emulated Pi: the board on standard output,
// where its start-up line always was, and on standard error the devices it took.
std::string start_out(const std::string &model);
std::string start_err(const std::string &label, unsigned chunk = 4096);

// The folder of the built programs; whether the gpiod tools can run here, and the folder they
// are in; why not, when they cannot.
std::string bin_dir();
std::string gpiod_tools_dir();
std::string why_no_gpiod_tools();
// Whether the front is built with the sanitizers, whose run-time is preloaded ahead of it.
bool front_sanitized();
// Why a program of this machine's (a path) cannot run here under the front; empty when it can.
std::string why_no_host_program(const std::string &path);

}  // namespace kerneltest

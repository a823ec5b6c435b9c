// Running the program, or a piece of the stack that may end the process, in a child process
// whose exit status, standard output and standard error are captured byte for byte.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  bool exited = false;   // ended through exit/_exit (else killed by a signal)
  int status = -1;       // exit status when exited
  int signal = 0;        // terminating signal otherwise
  bool timed_out = false;
  std::string out;       // standard output, exact bytes
  std::string err;       // standard error, exact bytes
};

struct RunOptions {
  std::vector<std::string> env;   // "NAME=value" entries added to (or replacing) the environment
  std::vector<std::string> unset; // names removed from the environment
  std::string cwd;                // working directory of the child; empty = current
  // Send SIGINT (or stop_signal) once standard output contains this text (empty = never)...
  std::string sigint_after_output;
  // ...and this many milliseconds after that (or after the start, when the text is empty and
  // the delay is not negative).
  int sigint_delay_ms = -1;
  int stop_signal = SIGINT;       // the signal sent
  double timeout_s = 60;          // killed with SIGKILL after this
};

// Runs a built program (a name in the build's bin folder, or a path) with arguments, through
// the cross-build launcher when there is one.
RunResult run_program(const std::string &program, const std::vector<std::string> &args = {},
                      const RunOptions &opts = {});

// Forks and runs fn in the child with standard output and error captured; the child exits 0
// when fn returns (after flushing stdio), or with whatever status fn ends the process.
RunResult run_in_child(const std::function<void()> &fn, double timeout_s = 60);

// How many times part occurs in text (a program's output, say), overlaps counted.
size_t count_of(const std::string &text, const std::string &part);

// Full path of a built program; the source tree's root.
std::string program_path(const std::string &name);
std::string source_dir();

}  // namespace testsupport

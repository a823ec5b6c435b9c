// The command line every program of the project shares, on CLI11: --help (usage on standard
// output, status 0), --version (the project's version, status 0), and for anything it does not
// take the reason and the usage on standard error, status 2. A program adds its own options to
// app() before parse().
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace lcd {

class ProgramOptions {
 public:
  // description: one line saying what the program does, printed above the usage.
  explicit ProgramOptions(std::string description);

  ProgramOptions(const ProgramOptions &) = delete;
  ProgramOptions &operator=(const ProgramOptions &) = delete;

  CLI::App &app() { return app_; }

  // Reads the command line; the program's name in the usage is argv[0]'s last part. nullopt
  // when the program goes on; otherwise the status to end with at once, everything printed.
  std::optional<int> parse(int argc, const char *const *argv);

 private:
  CLI::App app_;
};

// The project's version, as the build states it.
const char *version();

// For a program with no options of its own: its whole command line in one call.
std::optional<int> parse_common(int argc, const char *const *argv, std::string description);

}  // namespace lcd

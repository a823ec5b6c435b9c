// Every program's command line: --help prints the usage on standard output and ends with 0,
// --version names the program and the project's version, and what a program does not take
// gives one line saying why and the same usage on standard error, with status 2, before the
// program touches anything.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

std::vector<std::string> programs() {
  std::vector<std::string> names;
  std::stringstream list(LCD_PROGRAMS_LIST);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// --help and --version of one program; the usage it printed.
std::string check_help_and_version(const std::string &program, const std::string &name,
                                   const std::vector<std::string> &prefix = {}) {
  std::vector<std::string> args = prefix;
  args.push_back("--help");
  const testsupport::RunResult help = testsupport::run_program(program, args);
  EXPECT_TRUE(help.exited) << program;
  EXPECT_EQ(help.status, 0) << program;
  EXPECT_EQ(help.err, "") << program;
  EXPECT_NE(help.out.find("Usage: " + name + " [OPTIONS]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;

  args.back() = "--version";
  const testsupport::RunResult version = testsupport::run_program(program, args);
  EXPECT_EQ(version.status, 0) << program;
  EXPECT_EQ(version.out, name + " (lcd2inch) " LCD_VERSION "\n");
  EXPECT_EQ(version.err, "") << program;
  return help.out;
}

void check_refused(const std::string &program, const std::string &name, const std::string &usage,
                   const std::vector<std::string> &args, const std::string &reason) {
  const testsupport::RunResult r = testsupport::run_program(program, args);
  ASSERT_TRUE(r.exited) << program;
  EXPECT_EQ(r.status, 2) << program << " " << testing::PrintToString(args);
  EXPECT_EQ(r.out, "") << program;
  EXPECT_EQ(r.err, name + ": " + reason + "\n" + usage) << program;
}

TEST(ProgramOptions, EveryProgramTakesHelpAndVersionAndRefusesTheRest) {
  ASSERT_FALSE(programs().empty());
  for (const std::string &program : programs()) {
    const std::string usage = check_help_and_version(program, program);
    check_refused(program, program, usage, {"--no-such-option"},
                  "The following argument was not expected: --no-such-option");
    check_refused(program, program, usage, {"extra", "words"},
                  "The following arguments were not expected: words extra");
  }
}

TEST(ProgramOptions, TheEmulateScriptOnTheSameTerms) {
#ifdef LCD_TEST_LAUNCHED
  GTEST_SKIP() << "a shell script does not run under the target's launcher";
#endif
  const std::string script = LCD_EMULATE_SCRIPT;
  if (script.empty()) GTEST_SKIP() << "no kernel front in this build";
  const std::string usage =
      check_help_and_version("/bin/sh", "lcd2inch-emulate", {script});
  EXPECT_NE(usage.find("COMMAND [ARGS...]"), std::string::npos) << usage;
  const testsupport::RunResult bad = testsupport::run_program("/bin/sh", {script, "--bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "lcd2inch-emulate: The following argument was not expected: --bogus\n" + usage);
  const testsupport::RunResult none = testsupport::run_program("/bin/sh", {script});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "lcd2inch-emulate: A COMMAND is required\n" + usage);
}

}  // namespace

// A shell's redirection onto spidev on the emulated Pi: the shell opens the device, moves the
// descriptor onto its standard output (dup2, its own output saved with fcntl's F_DUPFD), and its
// builtin writes there. Debian's /bin/sh, dash, writes with write(), which reaches spidev as
// one write; bash writes through the C library's stdout, inside it, where the front cannot see.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "kernel_run.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::KernelRunOptions;

struct ShellCase {
  const char *name;
  const char *shell;
  const char *script;
  int status;
  std::vector<std::string> bus;   // the trace's transfers and bytes
  std::string err;                // the shell's own lines, past the emulator's
};
void PrintTo(const ShellCase &c, std::ostream *os) { *os << c.name; }

class ShellRedirection : public testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    const std::string why = kerneltest::why_no_host_program(GetParam().shell);
    if (!why.empty()) GTEST_SKIP() << why;
    // AddressSanitizer's preloaded run-time starts at its first allocation, which in bash is
    // inside the constructor of a library the front brings in (libgpg-error's bindtextdomain,
    // through SDL2 and libsystemd): it deadlocks there on the C library's gettext lock.
    if (kerneltest::front_sanitized() && std::string(GetParam().shell) == "/bin/bash")
      GTEST_SKIP() << "bash does not start under the sanitizers' preloaded run-time";
  }
};

// The device tree's rate, at which a first write goes out, overclocks the panel: said once.
const std::string kOverclocked =
    "bcm2835-emu: bytes clocked at 91.667 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)\n";

TEST_P(ShellRedirection, WhatTheBuiltinWritesGoesOutAsOneSpidevWrite) {
  const ShellCase &c = GetParam();
  KernelRunOptions opts;
  opts.host_program = true;
  opts.cwd = testing::TempDir();
  const KernelRun r = kerneltest::run_with_kernel_front(c.shell, {"-c", c.script}, opts);
  ASSERT_TRUE(r.result.exited) << r.result.err;
  EXPECT_EQ(r.result.status, c.status) << r.result.err;
  EXPECT_EQ(r.result.out, "");
  std::vector<std::string> bus;
  for (const std::string &line : r.trace)
    if (line.rfind("xfer ", 0) == 0 || line.rfind("byte ", 0) == 0) bus.push_back(line);
  EXPECT_EQ(bus, c.bus);
  EXPECT_EQ(kerneltest::device_lines(r), (std::vector<std::string>{"open /dev/spidev0.0", "close /dev/spidev0.0"}));
  EXPECT_EQ(r.result.err, (c.bus.empty() ? "" : kOverclocked) + c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ShellRedirection,
    testing::Values(ShellCase{"dash_printf", "/bin/dash", "printf '\\000\\000\\000' > /dev/spidev0.0", 0,
                              {"xfer 3", "byte 00 dc 0 sel 1", "byte 00 dc 0 sel 1", "byte 00 dc 0 sel 1"}, ""},
                    ShellCase{"dash_echo", "/bin/dash", "echo > /dev/spidev0.0", 0,
                              {"xfer 1", "byte 0a dc 0 sel 1"}, "bcm2835-emu: unknown command 0x0a\n"},
                    // The shell saves and closes what descriptor 3 had, then puts the device there:
                    // the emulator's trace is out of the way.
                    ShellCase{"dash_exec", "/bin/dash", "exec 3>/dev/spidev0.0; printf '\\000\\000' >&3; exec 3>&-", 0,
                              {"xfer 2", "byte 00 dc 0 sel 1", "byte 00 dc 0 sel 1"}, ""},
                    // README's limits: the bytes go past the front, into the descriptor under the
                    // device, which refuses them.
                    ShellCase{"bash_printf", "/bin/bash", "printf '\\000' > /dev/spidev0.0", 1, {},
                              "/bin/bash: line 1: printf: write error: Invalid argument\n"}),
    [](const testing::TestParamInfo<ShellCase> &i) { return std::string(i.param.name); });

}  // namespace

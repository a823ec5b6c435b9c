// Ctrl-C at any instant of lcd_demo_kernel's run on the emulated Pi: the program is started
// again and again and interrupted a little later each time, from its handler's installation to
// the end of a run with delays skipped. Each run ends with status 0 and the output so far, the
// handler's lines once, nothing the kernel would refuse, and the devices either never opened
// (stopped before start-up) or let go: the lines released and spidev closed, also from the
// handler, whatever it cut across (a joined transfer being filled, a flush, a line write).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "kernel_run.h"

namespace {

using kerneltest::KernelRun;
using kerneltest::KernelRunOptions;

KernelRun interrupted_at(long long after_ns, const std::string &report = "") {
  KernelRunOptions opts;
  opts.preload_first = SIGINT_TIMER_LIBRARY;
  if (after_ns >= 0) opts.env.push_back("LCD_SIGINT_AFTER_NS=" + std::to_string(after_ns));
  if (!report.empty()) opts.env.push_back("LCD_SIGINT_REPORT=" + report);
  return kerneltest::run_with_kernel_front("lcd_demo_kernel", {}, opts);
}


TEST(KernelInterrupt, EveryInstantLetsTheDevicesGoCleanly) {
  testsupport::TempDir scratch;
  const KernelRun complete = interrupted_at(-1, scratch.file("report"));
  ASSERT_TRUE(complete.result.exited && complete.result.status == 0) << complete.result.err;
  const long long run_ns = std::stoll("0" + testsupport::read_file(scratch.file("report")));
  ASSERT_GT(run_ns, 0);
  const std::vector<std::string> released = {"open /dev/spidev0.0", "request gpiochip0 25 27 18 lcd2inch",
                                             "release gpiochip0 25 27 18", "close /dev/spidev0.0"};
  ASSERT_EQ(kerneltest::device_lines(complete), released);

  constexpr int kInstants = 40;
  int interrupted = 0;
  for (int k = 0; k < kInstants; ++k) {
    const long long at = 1 + run_ns * k / kInstants;
    SCOPED_TRACE("SIGINT " + std::to_string(at) + " ns after the handler");
    const KernelRun r = interrupted_at(at);
    ASSERT_TRUE(r.result.exited) << "signal " << r.result.signal << "\n" << r.result.err;
    EXPECT_EQ(r.result.status, 0);
    // The backend's start-up lines, as far as the run came, and no complaint of the emulator's.
    EXPECT_EQ(complete.result.err.compare(0, r.result.err.size(), r.result.err), 0) << r.result.err;
    // No state file when the program ended before it opened a device (-1).
    EXPECT_LE(kerneltest::state_number(r, "protocol_errors"), 0);
    const std::string &out = r.result.out;
    const std::string handler = "\r\nHandler:exit\r\n";
    if (out == complete.result.out) continue;
    ++interrupted;
    ASSERT_GE(out.size(), handler.size());
    EXPECT_EQ(out.substr(out.size() - handler.size()), handler) << out;
    const std::string before = out.substr(0, out.size() - handler.size());
    EXPECT_EQ(complete.result.out.compare(0, before.size(), before), 0) << out;
    // The trace's own writer may repeat what it was writing out when the signal came; the
    // devices' last word must be their release.
    const std::vector<std::string> devices = kerneltest::device_lines(r);
    const bool let_go = devices.size() >= 2 && devices[devices.size() - 2] == released[2] &&
                        devices.back() == released[3];
    EXPECT_TRUE(devices.empty() || let_go) << testing::PrintToString(devices);
  }
  std::printf("%d of %d runs interrupted\n", interrupted, kInstants);
  RecordProperty("interrupted", interrupted);
  // How many land before the end depends on the machine's load; some always do.
  EXPECT_GE(interrupted, kInstants / 4);
}

}  // namespace

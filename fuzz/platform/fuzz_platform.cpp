// Platform recognition over arbitrary issue files: any bytes, any length, with or without a
// blank anywhere. Each input becomes the emulated Pi's issue file; the device layer is
// started and stopped, and what it printed, returned and did to the pins is checked against
// a small model of the rule. AddressSanitizer watches the 20-byte check buffer; the process's
// open descriptors are counted around every start.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "DEV_Config.h"
#include "bcm2835_emu.h"

namespace {

std::string issue_path;
int output_fd = -1;   // read end of the pipe that standard output goes into

[[noreturn]] void fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "fuzz_platform: %s\n%s\n", what, detail.c_str());
  std::abort();
}

int open_descriptors() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) fail("cannot list /proc/self/fd", "");
  int n = 0;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n - 1;   // the directory's own descriptor
}

std::string take_output() {
  std::fflush(stdout);
  std::string out;
  char buf[4096];
  for (ssize_t got; (got = read(output_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
  return out;
}

std::string printable(const std::string &s) {
  std::string r;
  char hex[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      r += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      r += hex;
    }
  }
  return r;
}

// What start-up must print and do for an issue file with these contents.
struct Expected {
  std::string out;
  bool recognised = false;
};

Expected model(std::string_view issue) {
  constexpr size_t kCheckBuffer = 20;
  Expected e;
  e.out = "bcm2835 init success !!! \r\nCurrent environment: ";
  const size_t blank = issue.substr(0, kCheckBuffer).find(' ');
  if (blank != std::string_view::npos) {
    e.out.append(issue.substr(0, blank));
    e.out += "\r\n";
    if (blank <= 4) {
      e.out += "Unrecognizable\r\n";
    } else {
      e.recognised = issue.substr(0, 6) == "Raspbi";
    }
  } else {
    // The file ends inside its first word, or the word fills the whole check buffer: what was
    // read is echoed and its line ended; no platform is recognised.
    e.out.append(issue.substr(0, kCheckBuffer));
    e.out += "\r\n";
  }
  if (e.recognised) {
    e.out += "BCM2835 SPI Device\r\n";
  } else {
    e.out += "Device read failed or unrecognized!!!\r\n";
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char dir[] = "/tmp/fuzz-platform-XXXXXX";
  if (mkdtemp(dir) == nullptr) fail("mkdtemp failed", "");
  issue_path = std::string(dir) + "/issue";
  static std::string scratch_dir = dir;
  std::atexit([] {
    unlink(issue_path.c_str());
    rmdir(scratch_dir.c_str());
  });
  setenv("BCM2835_EMU_ISSUE", issue_path.c_str(), 1);
  setenv("BCM2835_EMU_PNG", "", 1);
  setenv("BCM2835_EMU_FAST", "1", 1);
  for (const char *name : {"BCM2835_EMU_STATE", "BCM2835_EMU_TRACE", "BCM2835_EMU_FAIL", "BCM2835_EMU_PNG_FRAMES"})
    unsetenv(name);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed", "");
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::fflush(stdout);
  dup2(fds[1], STDOUT_FILENO);
  close(fds[1]);
  output_fd = fds[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view issue(reinterpret_cast<const char *>(data), size);
  {
    const int fd = open(issue_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
      fail("cannot write the issue file", issue_path);
  }
  bcm2835_emu::reset();
  const int descriptors = open_descriptors();
  const int started = DEV_ModuleInit();
  const std::string out = take_output();
  const int descriptors_after = open_descriptors();
  const Expected e = model(issue);

  const std::string context = "issue file: \"" + printable(std::string(issue)) + "\"\nprinted:  \"" +
                              printable(out) + "\"\nexpected: \"" + printable(e.out) + "\"";
  if (descriptors_after != descriptors) fail("the issue file was left open", context);
  if (out != e.out) fail("printed output differs from the rule", context);
  if (started != (e.recognised ? 0 : 1)) fail("DEV_ModuleInit's result differs from the rule", context);

  // Pins: the display's four outputs with the backlight on, or nothing configured at all.
  if (e.recognised) {
    for (unsigned pin : {bcm2835_emu::kPinReset, bcm2835_emu::kPinDc, bcm2835_emu::kPinBacklight})
      if (bcm2835_emu::gpio_function(pin) != 1) fail("a display pin is not an output", context);
    if (!bcm2835_emu::gpio_level(bcm2835_emu::kPinBacklight)) fail("backlight off", context);
    if (!bcm2835_emu::spi_state().begun) fail("SPI0 not set up", context);
    DEV_ModuleExit();
  } else {
    for (unsigned pin = 0; pin < bcm2835_emu::kGpioCount; ++pin)
      if (bcm2835_emu::gpio_function(pin) != 0) fail("a pin was configured on an unknown platform", context);
    if (bcm2835_emu::spi_state().begun) fail("SPI0 set up on an unknown platform", context);
  }
  if (!bcm2835_emu::protocol_errors().empty())
    fail("the emulated Pi saw a protocol error", context + "\n" + bcm2835_emu::protocol_errors().front());
  return 0;
}

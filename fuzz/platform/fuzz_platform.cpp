// Platform recognition over arbitrary issue files and device-tree models: any bytes, any
// length, with or without a blank anywhere. An input with a NUL byte is a model (the bytes
// before it, served NUL-terminated) and an issue file (the bytes after it); one without is an
// issue file on a machine without a device tree. The device layer is started and stopped, and
// what it printed, returned and did to the pins is checked against a small model of the rule.
// AddressSanitizer watches the check buffers; the process's open descriptors are counted
// around every start.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
  bool refused = false;   // an RP1 board: the library is never started
};

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word && (text.size() == word.size() || text[word.size()] == ' ');
}

bool rp1_model(std::string_view m) {
  constexpr std::string_view kPi = "Raspberry Pi ";
  if (m.substr(0, kPi.size()) != kPi) return false;
  m.remove_prefix(kPi.size());
  return starts_with_word(m, "5") || starts_with_word(m, "500") || starts_with_word(m, "Compute Module 5");
}

Expected rule(std::string_view issue, bool has_model, std::string_view device_model) {
  constexpr size_t kCheckBuffer = 20;
  Expected e;
  if (has_model && rp1_model(device_model)) {
    // The refusal is a line of ours, so it goes to standard error: nothing on standard output.
    e.refused = true;
    return e;
  }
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
  if (has_model && device_model.substr(0, 12) == "Raspberry Pi") e.recognised = true;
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
  std::string_view issue(reinterpret_cast<const char *>(data), size);
  bcm2835_emu::Options options;
  options.board = "pc";
  options.skip_delays = true;
  const size_t nul = issue.find('\0');
  const bool has_model = nul != std::string_view::npos;
  std::string_view device_model;
  if (has_model) {
    device_model = issue.substr(0, std::min<size_t>(nul, 127));   // what the emulator serves
    options.model = std::string(issue.substr(0, nul));
    issue.remove_prefix(nul + 1);
  }
  {
    const int fd = open(issue_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, issue.data(), issue.size()) != static_cast<ssize_t>(issue.size()) || close(fd) != 0)
      fail("cannot write the issue file", issue_path);
  }
  bcm2835_emu::reset(options);
  const int descriptors = open_descriptors();
  const int started = DEV_ModuleInit();
  const std::string out = take_output();
  const int descriptors_after = open_descriptors();
  const Expected e = rule(issue, has_model, device_model);

  const std::string context = "model: " + (has_model ? "\"" + printable(std::string(device_model)) + "\"" : "none") +
                              "\nissue file: \"" + printable(std::string(issue)) + "\"\nprinted:  \"" +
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
    const uint16_t divider = bcm2835_emu::spi_state().divider;
    if (divider != 4 && divider != 8 && divider != 10) fail("a divider no board has", context);
    if (!(has_model && device_model.substr(0, 13) == "Raspberry Pi ") && divider != 10)
      fail("a board not recognised is not taken at 550 MHz", context);
    DEV_ModuleExit();
  } else {
    for (unsigned pin = 0; pin < bcm2835_emu::kGpioCount; ++pin)
      if (bcm2835_emu::gpio_function(pin) != 0) fail("a pin was configured on an unknown platform", context);
    if (bcm2835_emu::spi_state().begun) fail("SPI0 set up on an unknown platform", context);
    if (e.refused && bcm2835_emu::peripherals_mapped()) fail("the library was started on an RP1 board", context);
  }
  if (!bcm2835_emu::protocol_errors().empty())
    fail("the emulated Pi saw a protocol error", context + "\n" + bcm2835_emu::protocol_errors().front());
  return 0;
}

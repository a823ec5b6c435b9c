#include "sysfs_gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

// Where the kernel's GPIO files live; a build may point it elsewhere.
#ifndef SYSFS_GPIO_ROOT
#define SYSFS_GPIO_ROOT "/sys/class/gpio"
#endif

namespace {

constexpr char kRoot[] = SYSFS_GPIO_ROOT;

// Room for the root, any int in decimal and the longest file name after it.
using Path = std::array<char, sizeof kRoot + sizeof "/gpio-2147483648/direction">;

Path control_path(const char *name) {
  Path path{};
  std::snprintf(path.data(), path.size(), "%s/%s", kRoot, name);
  return path;
}

Path pin_path(int pin, const char *name) {
  Path path{};
  std::snprintf(path.data(), path.size(), "%s/gpio%d/%s", kRoot, pin, name);
  return path;
}

// One open file, closed on every way out of an operation.
class File {
 public:
  File(const Path &path, int flags) : fd_(open(path.data(), flags)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Empty when the file cannot be opened; otherwise whether all of text went in.
std::optional<bool> write_file(const Path &path, std::string_view text) {
  const File file(path, O_WRONLY);
  if (!file.is_open()) return std::nullopt;
  return write(file.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// ODDITY: the kernel's verdict on the pin (already exported, out of range) is not read back:
// once the file opened the result is 0, as callers of export and unexport have always had it.
// Pinned by SysfsGpio.ExportAndUnexportWriteThePinNumber. Numbers of any length are written
// whole.
int write_pin_number(const char *control, int pin) {
  std::array<char, 12> digits{};  // "-2147483648"
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), pin).ptr;
  const auto written =
      write_file(control_path(control), std::string_view(digits.data(), end - digits.data()));
  return written.has_value() ? 0 : -1;
}

int result_of(std::optional<bool> written) { return written.value_or(false) ? 0 : -1; }

}  // namespace

int SYSFS_GPIO_Export(int Pin) { return write_pin_number("export", Pin); }

int SYSFS_GPIO_Unexport(int Pin) { return write_pin_number("unexport", Pin); }

int SYSFS_GPIO_Direction(int Pin, int Dir) {
  return result_of(write_file(pin_path(Pin, "direction"), Dir == 0 ? "in" : "out"));
}

// The kernel writes the value and a line feed; a read that brings nothing is a failure.
int SYSFS_GPIO_Read(int Pin) {
  const File file(pin_path(Pin, "value"), O_RDONLY);
  if (!file.is_open()) return -1;
  std::array<char, 4> text{};  // three bytes and the terminator the conversion stops at
  if (read(file.fd(), text.data(), text.size() - 1) <= 0) return -1;
  return std::atoi(text.data());
}

int SYSFS_GPIO_Write(int Pin, int value) {
  return result_of(write_file(pin_path(Pin, "value"), value == 0 ? "0" : "1"));
}

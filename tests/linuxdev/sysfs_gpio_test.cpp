// GPIO through sysfs, against a tree of plain files that stands in for the kernel's. Tests run
// in parallel processes, so each one uses pins of its own; only one test touches the export
// and unexport files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "sysfs_gpio.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = SYSFS_GPIO_ROOT;

void put(const fs::path &file, const std::string &text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path pin_dir(int pin) { return kRoot / ("gpio" + std::to_string(pin)); }

// An exported pin: its folder with empty direction and value files.
void export_pin(int pin) {
  fs::remove_all(pin_dir(pin));
  fs::create_directories(pin_dir(pin));
  put(pin_dir(pin) / "direction", "");
  put(pin_dir(pin) / "value", "");
}

// The lowest free descriptor number: it moves when an operation leaves a file open.
int lowest_free_fd() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

// Runs op and checks that it closed whatever it opened.
int without_leak(const std::function<int()> &op) {
  const int before = lowest_free_fd();
  const int result = op();
  EXPECT_EQ(lowest_free_fd(), before) << "a file was left open";
  return result;
}

class SysfsGpio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;  // another test process may create it at the same moment
    fs::create_directories(kRoot, ignored);
    ASSERT_TRUE(fs::is_directory(kRoot));
  }
};

// The number goes in as written in decimal, whole and without a line end; the kernel's
// refusal (a failing write, here /dev/full) is not read back.
TEST_F(SysfsGpio, ExportAndUnexportWriteThePinNumber) {
  struct Case {
    const char *file;
    std::function<int(int)> op;
    int pin;
    const char *text;
  };
  const Case cases[] = {
      {"export", SYSFS_GPIO_Export, 25, "25"},
      {"export", SYSFS_GPIO_Export, 0, "0"},
      {"export", SYSFS_GPIO_Export, 999, "999"},
      {"export", SYSFS_GPIO_Export, 1023, "1023"},
      {"export", SYSFS_GPIO_Export, -2147483647 - 1, "-2147483648"},
      {"unexport", SYSFS_GPIO_Unexport, 25, "25"},
      {"unexport", SYSFS_GPIO_Unexport, 4096, "4096"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.text);
    const fs::path file = kRoot / c.file;
    fs::remove(file);
    put(file, "");
    EXPECT_EQ(without_leak([&] { return c.op(c.pin); }), 0);
    EXPECT_EQ(contents(file), c.text);

    fs::remove(file);
    fs::create_symlink("/dev/full", file);
    EXPECT_EQ(without_leak([&] { return c.op(c.pin); }), 0);

    fs::remove(file);
    EXPECT_EQ(without_leak([&] { return c.op(c.pin); }), -1);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(SysfsGpio, DirectionAndValueWriteTheirTextWithoutLineEnd) {
  constexpr int kPin = 25;
  export_pin(kPin);
  struct Case {
    const char *file;
    std::function<int()> op;
    const char *text;
  };
  const Case cases[] = {
      {"direction", [] { return SYSFS_GPIO_Direction(kPin, 0); }, "in"},
      {"direction", [] { return SYSFS_GPIO_Direction(kPin, 1); }, "out"},
      {"direction", [] { return SYSFS_GPIO_Direction(kPin, 7); }, "out"},
      {"direction", [] { return SYSFS_GPIO_Direction(kPin, -1); }, "out"},
      {"value", [] { return SYSFS_GPIO_Write(kPin, 0); }, "0"},
      {"value", [] { return SYSFS_GPIO_Write(kPin, 1); }, "1"},
      {"value", [] { return SYSFS_GPIO_Write(kPin, 5); }, "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.text);
    const fs::path file = pin_dir(kPin) / c.file;
    put(file, "");
    EXPECT_EQ(without_leak(c.op), 0);
    EXPECT_EQ(contents(file), c.text);
  }
}

TEST_F(SysfsGpio, FailedWritesAreReported) {
  constexpr int kPin = 26;
  export_pin(kPin);
  for (const char *name : {"direction", "value"}) {
    fs::remove(pin_dir(kPin) / name);
    fs::create_symlink("/dev/full", pin_dir(kPin) / name);
  }
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Direction(kPin, 0); }), -1);
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Direction(kPin, 1); }), -1);
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Write(kPin, 1); }), -1);
}

// Up to three bytes, read as a decimal number; nothing at all is a failure.
TEST_F(SysfsGpio, ReadTakesTheLeadingDecimalNumber) {
  constexpr int kPin = 27;
  export_pin(kPin);
  const std::pair<const char *, int> cases[] = {
      {"1\n", 1}, {"0\n", 0}, {"1", 1}, {"12\n", 12}, {"123", 123}, {"4567\n", 456}, {"", -1},
  };
  for (const auto &[text, value] : cases) {
    SCOPED_TRACE(text);
    put(pin_dir(kPin) / "value", text);
    EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Read(kPin); }), value);
  }
}

TEST_F(SysfsGpio, FailedReadIsReported) {
  constexpr int kPin = 28;
  export_pin(kPin);
  fs::remove(pin_dir(kPin) / "value");
  fs::create_directory(pin_dir(kPin) / "value");  // opens for reading, but cannot be read
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Read(kPin); }), -1);
}

// Nothing is created: the kernel makes a pin's files when the pin is exported.
TEST_F(SysfsGpio, PinNeverExportedHasNoFiles) {
  constexpr int kPin = 29;
  fs::remove_all(pin_dir(kPin));
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Read(kPin); }), -1);
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Write(kPin, 1); }), -1);
  EXPECT_EQ(without_leak([] { return SYSFS_GPIO_Direction(kPin, 1); }), -1);

  fs::create_directories(pin_dir(kPin));
  EXPECT_EQ(SYSFS_GPIO_Write(kPin, 1), -1);
  EXPECT_EQ(SYSFS_GPIO_Direction(kPin, 1), -1);
  EXPECT_TRUE(fs::is_empty(pin_dir(kPin)));
}

}  // namespace

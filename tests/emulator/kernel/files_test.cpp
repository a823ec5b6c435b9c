// The files around the emulated Pi's devices, as a program finds and checks them (libgpiod
// 1.6 does: scandir of /dev, lstat as a character device, /sys/bus/gpio's dev attribute against
// the device number), and the program's sleeps as the model's time.
#include <dirent.h>
#include <linux/gpio.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "front.h"

namespace {

using fronttest::Fd;
using fronttest::outcome;
using fronttest::power_on;
namespace emu = bcm2835_emu;

class KernelFiles : public testing::Test {
 protected:
  void TearDown() override { emu::reset(emu::Options{}); }
};

TEST_F(KernelFiles, DeviceNodesAreCharacterDevicesOfTheirDriversNumbers) {
  power_on("pi5");
  struct Node {
    const char *path;
    unsigned major, minor;
  };
  for (const Node &n : {Node{"/dev/gpiochip0", 254, 0}, Node{"/dev/gpiochip12", 254, 12},
                        Node{"/dev/spidev0.0", 153, 0}, Node{"/dev/spidev0.1", 153, 1}}) {
    SCOPED_TRACE(n.path);
    struct stat st {}, lst {};
    ASSERT_EQ(stat(n.path, &st), 0);
    ASSERT_EQ(lstat(n.path, &lst), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(S_ISCHR(lst.st_mode)) << "no link";
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_rdev, makedev(n.major, n.minor));
    EXPECT_EQ(access(n.path, R_OK | W_OK), 0);
    EXPECT_EQ(outcome(access(n.path, X_OK)), "errno 13");
  }
  errno = 0;
  struct stat st {};
  EXPECT_EQ(stat("/dev/gpiochip1", &st), -1) << "not a chip of the Pi 5";
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(KernelFiles, SysfsNamesEachChipsDeviceNumberAndSpidevsBufferSize) {
  power_on("pi4b", emu::Failure::None, 65536);
  EXPECT_EQ(testsupport::read_file("/sys/bus/gpio/devices/gpiochip0/dev"), "254:0\n");
  EXPECT_EQ(testsupport::read_file("/sys/bus/gpio/devices/gpiochip1/dev"), "254:1\n");
  EXPECT_EQ(testsupport::read_file("/sys/module/spidev/parameters/bufsiz"), "65536\n");
  EXPECT_EQ(access("/sys/bus/gpio/devices/gpiochip0/dev", R_OK), 0);
  EXPECT_EQ(outcome(access("/sys/bus/gpio/devices/gpiochip0/dev", W_OK)), "errno 13");
  EXPECT_EQ(outcome(access("/sys/bus/gpio/devices/gpiochip2/dev", F_OK)), "errno 2");
  struct stat st {};
  ASSERT_EQ(stat("/sys/module/spidev/parameters/bufsiz", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 6);
}

TEST_F(KernelFiles, WithSpiOffThereIsNoSpidevAndTheChipSelectsAreFree) {
  power_on("pi4b", emu::Failure::NoSpidev);
  EXPECT_EQ(outcome(access("/dev/spidev0.0", F_OK)), "errno 2");
  EXPECT_EQ(outcome(access("/sys/module/spidev/parameters/bufsiz", F_OK)), "errno 2");
  EXPECT_EQ(emu::gpio_function(emu::kPinCe0), 0) << "CE0 is an input nobody holds";
  EXPECT_EQ(emu::gpio_function(10), 0);
}

TEST_F(KernelFiles, DevListsTheEmulatedNodesInsteadOfTheHosts) {
  power_on("pi3b");
  struct dirent **list = nullptr;
  const int n = scandir(
      "/dev", &list, [](const struct dirent *e) { return e->d_name[0] == 'g' || e->d_name[0] == 's' ? 1 : 0; },
      alphasort);
  ASSERT_GE(n, 0);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    const std::string name = list[i]->d_name;
    if (name.rfind("gpiochip", 0) == 0 || name.rfind("spidev", 0) == 0) names.push_back(name);
    std::free(list[i]);
  }
  std::free(list);
  EXPECT_EQ(names, (std::vector<std::string>{"gpiochip0", "gpiochip1", "gpiochip2", "spidev0.0", "spidev0.1"}));

  DIR *dir = opendir("/dev");
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> seen;
  bool host_entry = false;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "null") host_entry = true;
    if (name.rfind("gpiochip", 0) == 0 || name.rfind("spidev", 0) == 0) {
      seen.push_back(name);
      EXPECT_EQ(e->d_type, DT_CHR);
    }
  }
  closedir(dir);
  EXPECT_TRUE(host_entry) << "the host's other nodes stay";
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, names);
}

TEST_F(KernelFiles, TheModelFileIsARegularFileToStat) {
  power_on("pi4b");
  struct stat st {};
  ASSERT_EQ(stat("/proc/device-tree/model", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, static_cast<off_t>(sizeof "Raspberry Pi 4 Model B Rev 1.4"));
}

// Every sleep moves the virtual clock on by what it asked for; with delays skipped at once.
TEST_F(KernelFiles, SleepsAreTheModelsTime) {
  power_on();
  const uint64_t start = emu::virtual_time_us();
  const timespec hundred_ms{0, 100000000};
  ASSERT_EQ(nanosleep(&hundred_ms, nullptr), 0);
  EXPECT_EQ(emu::virtual_time_us() - start, 100000u);
  EXPECT_EQ(emu::delay_total_ms(), 100u);
  ASSERT_EQ(usleep(1500), 0);
  EXPECT_EQ(emu::virtual_time_us() - start, 101500u);
  ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &hundred_ms, nullptr), 0);
  EXPECT_EQ(emu::virtual_time_us() - start, 201500u);
  EXPECT_EQ(emu::delay_total_ms(), 200u) << "whole milliseconds count as delays, the rest as microseconds";
  ASSERT_EQ(sleep(3), 0u);
  EXPECT_EQ(emu::delay_total_ms(), 3200u);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec later{now.tv_sec + 2, now.tv_nsec};
  const uint64_t before = emu::virtual_time_us();
  ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &later, nullptr), 0);
  const uint64_t waited = emu::virtual_time_us() - before;
  EXPECT_GT(waited, 1990000u) << "until the deadline";
  EXPECT_LE(waited, 2000000u);
}

// A write to the SPI device takes its bytes' time on the bus, as through the library: 4096
// bytes at the 55 MHz the driver gives for 62.5 MHz on a Pi 4 are 595.8 us, and the program's
// clock has moved on by them.
TEST_F(KernelFiles, TransfersAreTheModelsTimeToo) {
  power_on("pi4b");
  Fd spi("/dev/spidev0.0");
  const uint32_t hz = 62500000;
  ASSERT_EQ(ioctl(spi.get(), SPI_IOC_WR_MAX_SPEED_HZ, &hz), 0);
  const std::vector<uint8_t> bytes(4096);
  timespec before{}, after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const uint64_t t0 = emu::virtual_time_us();
  ASSERT_EQ(write(spi.get(), bytes.data(), bytes.size()), 4096);
  ASSERT_DOUBLE_EQ(emu::spi_state().clock_hz, 55e6);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's allocator reads the monotonic clock inside the write, and the host time
  // between two reads counts as a busy wait: the model's time then passes by more.
  EXPECT_GE(emu::virtual_time_us() - t0, 595u);
#else
  EXPECT_EQ(emu::virtual_time_us() - t0, 595u);
#endif
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE((after.tv_sec - before.tv_sec) * 1000000000 + (after.tv_nsec - before.tv_nsec), 595000);
  EXPECT_EQ(emu::delay_total_ms(), 0u);
}

// The monotonic clock the program reads is the model's time: a sleep skipped in fast mode has
// passed on it, and a program that waits by watching it (a busy wait) makes the model count
// the wait, so the panel's pause after sleep out is kept with no sleep at all.
TEST_F(KernelFiles, TheMonotonicClockIsTheModelsTimeAndCountsABusyWait) {
  power_on();
  const auto now_ns = [] {
    timespec t{};
    EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &t), 0);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const int64_t before_sleep = now_ns();
  const timespec second{1, 0};
  ASSERT_EQ(nanosleep(&second, nullptr), 0);
  EXPECT_GE(now_ns() - before_sleep, 1000000000) << "the skipped second has passed for the program";

  // The panel's lines and device, as a program of one's own takes them.
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request req{};
  req.offsets[0] = emu::kPinDc;
  req.offsets[1] = emu::kPinReset;
  req.num_lines = 2;
  req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  req.config.num_attrs = 1;
  req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  req.config.attrs[0].attr.values = 0b10;   // DC low (commands), RST high
  req.config.attrs[0].mask = 0b11;
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req), 0);
  Fd lines(req.fd);
  Fd spi("/dev/spidev0.0");
  const uint32_t hz = 62500000;
  ASSERT_EQ(ioctl(spi.get(), SPI_IOC_WR_MAX_SPEED_HZ, &hz), 0);
  const uint8_t slpout = 0x11, dispon = 0x29;
  const auto wait_until = [](int64_t deadline, auto now) {
    while (now() < deadline) {
    }
  };
  wait_until(now_ns() + 6000000, now_ns);   // past the 5 ms after the power-on reset
  const uint64_t before_wait = emu::virtual_time_us();
  ASSERT_EQ(write(spi.get(), &slpout, 1), 1);
  wait_until(now_ns() + 6000000, now_ns);
  ASSERT_EQ(write(spi.get(), &dispon, 1), 1);
  EXPECT_GE(emu::virtual_time_us() - before_wait, 6000u);
  EXPECT_EQ(emu::protocol_errors(), std::vector<std::string>{});
  EXPECT_EQ(emu::delay_total_ms(), 1000u) << "a busy wait is no delay asked for";
}

}  // namespace

namespace {

// A program on the real bcm2835 library, preloaded by mistake, finds no memory to map: the
// front refuses both mappings as for a user without the right, and says why.
TEST_F(KernelFiles, TheRegisterMappingsAreRefused) {
  power_on();
  for (const char *path : {"/dev/mem", "/dev/gpiomem"}) {
    errno = 0;
    EXPECT_EQ(open(path, O_RDWR | O_SYNC), -1) << path;
    EXPECT_EQ(errno, EACCES) << path;
  }
  ASSERT_EQ(emu::protocol_errors().size(), 2u);
  EXPECT_EQ(emu::protocol_errors()[0],
            "open /dev/mem: the kernel front maps no registers; a program on the bcm2835 library runs on the "
            "emulator library bcm2835_emu instead (EACCES)");
}

}  // namespace

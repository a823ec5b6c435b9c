// I2C over i2c-dev: bus opening, slave selection and the transfers the module makes, against
// the recording stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_hardware_i2c.h"
#include "subprocess.h"
#include "syscall_standin.h"

namespace {

using standin::Call;

constexpr const char *kBus = "/dev/i2c-1";

const int fd_at_start = hardware_i2c.fd;

class I2cdev : public ::testing::Test {
 protected:
  void SetUp() override {
    DEV_HARDWARE_I2C_end();
    standin::reset();
    device_ = &standin::add_device(kBus);
  }
  void TearDown() override { DEV_HARDWARE_I2C_end(); }

  // Opens the bus and selects the slave, then forgets those calls.
  static void open_slave(uint8_t address) {
    DEV_HARDWARE_I2C_begin(kBus);
    DEV_HARDWARE_I2C_setSlaveAddress(address);
    standin::clear_events();
  }

  standin::Device *device_ = nullptr;
};

TEST(I2cdevRecord, NoBusBeforeTheFirstOpening) { EXPECT_EQ(fd_at_start, -1); }

TEST_F(I2cdev, BeginOpensTheBusAndTheAddressGoesToTheKernel) {
  DEV_HARDWARE_I2C_begin(kBus);
  DEV_HARDWARE_I2C_setSlaveAddress(0x3C);

  const auto &events = standin::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].call, Call::Open);
  EXPECT_EQ(events[0].path, kBus);
  EXPECT_EQ(events[0].flags, O_RDWR);
  EXPECT_EQ(hardware_i2c.fd, events[0].fd);
  EXPECT_EQ(events[1].call, Call::Ioctl);
  EXPECT_EQ(events[1].fd, events[0].fd);
  EXPECT_EQ(events[1].request, static_cast<unsigned long>(I2C_SLAVE));
  EXPECT_EQ(events[1].value, 0x3Cu);
}

TEST_F(I2cdev, WriteIsOneTransferAndAlwaysReturnsZero) {
  open_slave(0x20);
  const uint8_t bytes[3] = {0x01, 0x80, 0xFF};
  EXPECT_EQ(DEV_HARDWARE_I2C_write(bytes, 3), 0);

  // A slave that does not acknowledge.
  standin::fail(Call::Write, EREMOTEIO);
  EXPECT_EQ(DEV_HARDWARE_I2C_write(bytes, 2), 0);

  const auto writes = standin::events_of(Call::Write);
  ASSERT_EQ(standin::events().size(), 2u);
  EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x01, 0x80, 0xFF}));
  EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0x01, 0x80}));
  EXPECT_EQ(writes[1].result, -1);
}

TEST_F(I2cdev, RegisterReadIsAOneByteWriteThenASeparateRead) {
  device_->reply = {0xAB, 0xCD};
  open_slave(0x68);
  uint8_t buffer[2] = {0, 0};

  EXPECT_EQ(DEV_HARDWARE_I2C_read(0x10, buffer, 2), 0);

  const auto &events = standin::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].call, Call::Write);
  EXPECT_EQ(events[0].data, (std::vector<uint8_t>{0x10}));
  EXPECT_EQ(events[1].call, Call::Read);
  EXPECT_EQ(events[1].data, (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0xCD);
}

TEST_F(I2cdev, FailedReadLeavesTheBufferAsItWas) {
  device_->reply = {0xAB};
  open_slave(0x68);
  standin::fail(Call::Read, EIO);
  uint8_t buffer[2] = {0x5A, 0x5A};
  EXPECT_EQ(DEV_HARDWARE_I2C_read(0x10, buffer, 2), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[1], 0x5A);
}

TEST_F(I2cdev, OpeningAgainClosesThePreviousDescriptor) {
  standin::add_device("/dev/i2c-0");
  DEV_HARDWARE_I2C_begin(kBus);
  const int first = hardware_i2c.fd;
  DEV_HARDWARE_I2C_begin("/dev/i2c-0");

  const auto closes = standin::events_of(Call::Close);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].fd, first);
  EXPECT_EQ(standin::open_descriptors(), 1);
  EXPECT_EQ(hardware_i2c.fd, standin::events_of(Call::Open).at(1).fd);
}

TEST_F(I2cdev, EndClosesTheBus) {
  DEV_HARDWARE_I2C_begin(kBus);
  const int fd = hardware_i2c.fd;
  standin::clear_events();
  DEV_HARDWARE_I2C_end();
  ASSERT_EQ(standin::events().size(), 1u);
  EXPECT_EQ(standin::events()[0].call, Call::Close);
  EXPECT_EQ(standin::events()[0].fd, fd);
  EXPECT_EQ(hardware_i2c.fd, -1);
}

TEST_F(I2cdev, TransfersWithoutAnOpenBusTouchNothing) {
  DEV_HARDWARE_I2C_begin(kBus);
  DEV_HARDWARE_I2C_end();
  standin::clear_events();
  const uint8_t bytes[1] = {7};
  uint8_t buffer[1] = {0x5A};

  EXPECT_EQ(DEV_HARDWARE_I2C_write(bytes, 1), 0);
  EXPECT_EQ(DEV_HARDWARE_I2C_read(0x10, buffer, 1), 0);
  DEV_HARDWARE_I2C_end();

  EXPECT_TRUE(standin::events().empty());
  EXPECT_EQ(buffer[0], 0x5A);
}

// Each way out: what the module prints on both streams and the calls made before it ends the
// process (told by an exit handler after the module's lines).
TEST_F(I2cdev, FailuresThatEndTheProcess) {
  struct Case {
    const char *name;
    void (*run)();
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"bus cannot be opened",
       [] {
         standin::fail(Call::Open, ENOENT);
         DEV_HARDWARE_I2C_begin(kBus);
       },
       "Failed to open i2c device\r\ncalls: 1\n",
       standin::perror_text("Failed to open i2c device.\n", ENOENT)},
      {"address refused",
       [] {
         DEV_HARDWARE_I2C_begin(kBus);
         standin::fail(Call::Ioctl, EBUSY, I2C_SLAVE);
         DEV_HARDWARE_I2C_setSlaveAddress(0x3C);
       },
       "Failed to access bus.\ncalls: 2\n", ""},
      {"address without an open bus",
       [] { DEV_HARDWARE_I2C_setSlaveAddress(0x3C); },
       "Failed to access bus.\ncalls: 0\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = testsupport::run_in_child([&] {
      standin::clear_events();
      std::atexit([] { std::printf("calls: %zu\n", standin::events().size()); });
      c.run();
      std::printf("went on\n");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(I2cdev, FailedCloseIsReportedAndTheProcessGoesOn) {
  const auto r = testsupport::run_in_child([] {
    DEV_HARDWARE_I2C_begin(kBus);
    standin::fail(Call::Close, EIO);
    DEV_HARDWARE_I2C_end();
    std::printf("fd %d, %d open\n", hardware_i2c.fd, standin::open_descriptors());
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "fd -1, 0 open\n");
  EXPECT_EQ(r.err, standin::perror_text("Failed to close i2c device.\n", EIO));
}

}  // namespace

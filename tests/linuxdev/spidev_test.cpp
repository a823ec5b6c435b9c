// SPI over spidev: the requests the module makes of the driver, in order, with the exact
// transfer records, against the recording stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dev_hardware_SPI.h"
#include "subprocess.h"
#include "syscall_standin.h"

namespace {

using standin::Call;

constexpr const char *kPath = "/dev/spidev0.0";

// Read before any test runs: the record is set up before the program starts.
const int fd_at_start = hardware_SPI.fd;

class Spidev : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from a closed module that last talked to an 8-bit driver (the word
    // size it reports is kept from one opening to the next).
    standin::reset();
    standin::add_device(kPath).bits = 8;
    DEV_HARDWARE_SPI_begin(kPath);
    DEV_HARDWARE_SPI_end();
    standin::reset();
    device_ = &standin::add_device(kPath);
  }
  void TearDown() override { DEV_HARDWARE_SPI_end(); }

  // The one record of the last SPI message, with the bytes it sent.
  static const standin::Event &last_message() {
    const auto &events = standin::events();
    for (auto e = events.rbegin(); e != events.rend(); ++e)
      if (e->call == Call::Ioctl && e->request == SPI_IOC_MESSAGE(1)) return *e;
    throw std::runtime_error("no SPI message was sent");
  }

  standin::Device *device_ = nullptr;
};

struct Request {
  Call call;
  unsigned long request;
  bool operator==(const Request &) const = default;
};

std::vector<Request> requests() {
  std::vector<Request> seen;
  for (const auto &e : standin::events()) seen.push_back({e.call, e.request});
  return seen;
}

// An opening: the device file, the word size, the mode requests, the rate.
std::vector<Request> opening_requests(int mode_requests) {
  std::vector<Request> r = {{Call::Open, 0},
                            {Call::Ioctl, SPI_IOC_WR_BITS_PER_WORD},
                            {Call::Ioctl, SPI_IOC_RD_BITS_PER_WORD}};
  r.insert(r.end(), static_cast<size_t>(mode_requests), {Call::Ioctl, SPI_IOC_WR_MODE});
  r.push_back({Call::Ioctl, SPI_IOC_WR_MAX_SPEED_HZ});
  r.push_back({Call::Ioctl, SPI_IOC_RD_MAX_SPEED_HZ});
  return r;
}

// The record of a transfer right after begin: every member but these is zero.
spi_ioc_transfer record_after_begin(uint64_t tx, uint64_t rx, uint32_t len) {
  spi_ioc_transfer t;
  std::memset(&t, 0, sizeof t);
  t.tx_buf = tx;
  t.rx_buf = rx;
  t.len = len;
  t.speed_hz = 10000000;
  t.delay_usecs = 10;
  t.bits_per_word = 8;
  return t;
}

bool same_record(const spi_ioc_transfer &a, const spi_ioc_transfer &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SpidevRecord, NoDeviceBeforeTheFirstOpening) { EXPECT_EQ(fd_at_start, -1); }

TEST_F(Spidev, BeginAsksForModeZeroActiveLowCsLsbFirstAndTenMegahertz) {
  DEV_HARDWARE_SPI_begin(kPath);

  EXPECT_EQ(requests(), opening_requests(3));
  const auto open = standin::events_of(Call::Open).at(0);
  EXPECT_EQ(open.path, kPath);
  EXPECT_EQ(open.flags, O_RDWR);
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_BITS_PER_WORD), (std::vector<uint32_t>{8}));
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MODE), (std::vector<uint32_t>{0x00, 0x00, 0x08}));
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MAX_SPEED_HZ), (std::vector<uint32_t>{10000000}));
  for (const auto &e : standin::events_of(Call::Ioctl)) EXPECT_EQ(e.fd, open.fd);

  EXPECT_EQ(hardware_SPI.fd, open.fd);
  EXPECT_EQ(hardware_SPI.mode, 0x08);
  EXPECT_EQ(hardware_SPI.delay, 10);
  EXPECT_EQ(hardware_SPI.speed, 10000000u);
}

TEST_F(Spidev, BeginKeepsTheWordSizeAndRateTheDriverReports) {
  device_->bits = 9;
  device_->max_speed = 4000000;
  DEV_HARDWARE_SPI_begin(kPath);
  EXPECT_EQ(hardware_SPI.speed, 4000000u);

  DEV_HARDWARE_SPI_TransferByte(0x00);
  const spi_ioc_transfer &t = last_message().transfers.at(0);
  EXPECT_EQ(t.bits_per_word, 9);
  EXPECT_EQ(t.speed_hz, 4000000u);
}

TEST_F(Spidev, BeginSetLeavesTheBitOrderMsbFirst) {
  DEV_HARDWARE_SPI_begin(kPath);  // LSB first
  DEV_HARDWARE_SPI_end();
  standin::clear_events();

  DEV_HARDWARE_SPI_beginSet(kPath, 3, 1000000);

  EXPECT_EQ(requests(), opening_requests(2));
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MODE), (std::vector<uint32_t>{0x03, 0x03}));
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MAX_SPEED_HZ), (std::vector<uint32_t>{1000000}));
  EXPECT_EQ(hardware_SPI.mode, 0x03);
  EXPECT_EQ(hardware_SPI.delay, 10);
  EXPECT_EQ(hardware_SPI.speed, 1000000u);
}

TEST_F(Spidev, OpeningAgainClosesThePreviousDescriptor) {
  standin::add_device("/dev/spidev0.1");
  DEV_HARDWARE_SPI_begin(kPath);
  const int first = hardware_SPI.fd;
  DEV_HARDWARE_SPI_beginSet("/dev/spidev0.1", 1, 2000000);
  DEV_HARDWARE_SPI_begin(kPath);

  const auto closes = standin::events_of(Call::Close);
  const auto opens = standin::events_of(Call::Open);
  ASSERT_EQ(closes.size(), 2u);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(closes[0].fd, first);
  EXPECT_EQ(closes[1].fd, opens[1].fd);
  EXPECT_EQ(standin::open_descriptors(), 1);
  EXPECT_EQ(hardware_SPI.fd, opens[2].fd);
  EXPECT_EQ(hardware_SPI.mode, 0x08);  // the second begin's own settings, not the first's
}

// Each setter changes mode as its table says and sends the new low byte, once, whether or not
// anything changed.
TEST_F(Spidev, ModeSettersChangeTheirBitsAndAlwaysSendTheMode) {
  struct Step {
    const char *name;
    std::function<int()> call;
    uint16_t mode;
  };
  const Step steps[] = {
      {"CSEN(1)", [] { return DEV_HARDWARE_SPI_CSEN(1); }, 0x48},
      {"ChipSelect(1)", [] { return DEV_HARDWARE_SPI_ChipSelect(1); }, 0x0C},
      {"ChipSelect(3)", [] { return DEV_HARDWARE_SPI_ChipSelect(3); }, 0x4C},
      {"ChipSelect(2)", [] { return DEV_HARDWARE_SPI_ChipSelect(2); }, 0x4C},
      {"ChipSelect(0)", [] { return DEV_HARDWARE_SPI_ChipSelect(0); }, 0x08},
      {"ChipSelect(3) when active low", [] { return DEV_HARDWARE_SPI_ChipSelect(3); }, 0x48},
      {"ChipSelect(0) again", [] { return DEV_HARDWARE_SPI_ChipSelect(0); }, 0x08},
      {"CSEN(1) again", [] { return DEV_HARDWARE_SPI_CSEN(1); }, 0x48},
      {"CSEN(5)", [] { return DEV_HARDWARE_SPI_CSEN(5); }, 0x08},
      {"CSEN(0)", [] { return DEV_HARDWARE_SPI_CSEN(0); }, 0x08},
      {"Mode(1)", [] { return DEV_HARDWARE_SPI_Mode(1); }, 0x09},
      {"Mode(2)", [] { return DEV_HARDWARE_SPI_Mode(2); }, 0x0A},
      {"Mode(3)", [] { return DEV_HARDWARE_SPI_Mode(3); }, 0x0B},
      {"Mode(0)", [] { return DEV_HARDWARE_SPI_Mode(0); }, 0x08},
      {"SetBitOrder(1)", [] { return DEV_HARDWARE_SPI_SetBitOrder(1); }, 0x00},
      {"SetBitOrder(7)", [] { return DEV_HARDWARE_SPI_SetBitOrder(7); }, 0x00},
      {"SetBitOrder(0)", [] { return DEV_HARDWARE_SPI_SetBitOrder(0); }, 0x08},
      {"SetBusMode(0)", [] { return DEV_HARDWARE_SPI_SetBusMode(0); }, 0x18},
      {"SetBusMode(2)", [] { return DEV_HARDWARE_SPI_SetBusMode(2); }, 0x18},
      {"SetBusMode(1)", [] { return DEV_HARDWARE_SPI_SetBusMode(1); }, 0x08},
      {"Mode(5)", [] { return DEV_HARDWARE_SPI_Mode(5); }, 0x0D},
  };
  DEV_HARDWARE_SPI_begin(kPath);
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    standin::clear_events();
    EXPECT_EQ(step.call(), 1);
    EXPECT_EQ(hardware_SPI.mode, step.mode);
    EXPECT_EQ(requests(), (std::vector<Request>{{Call::Ioctl, SPI_IOC_WR_MODE}}));
    EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MODE), (std::vector<uint32_t>{step.mode}));
  }
}

TEST_F(Spidev, ModeClearsTheUpperByteOfMode) {
  DEV_HARDWARE_SPI_begin(kPath);
  hardware_SPI.mode = 0x0148;
  EXPECT_EQ(DEV_HARDWARE_SPI_Mode(1), 1);
  EXPECT_EQ(hardware_SPI.mode, 0x49);
}

// A refused request leaves mode as the driver last accepted it, so the next request does not
// carry the refused bits again.
TEST_F(Spidev, RefusedModeRequestLeavesWhatTheDriverLastAccepted) {
  DEV_HARDWARE_SPI_begin(kPath);
  standin::fail(Call::Ioctl, EINVAL, SPI_IOC_WR_MODE, 2);
  EXPECT_EQ(DEV_HARDWARE_SPI_SetBusMode(0), -1);
  EXPECT_EQ(hardware_SPI.mode, 0x08);
  EXPECT_EQ(DEV_HARDWARE_SPI_ChipSelect(2), -1);
  EXPECT_EQ(hardware_SPI.mode, 0x08);
  EXPECT_EQ(DEV_HARDWARE_SPI_CSEN(1), 1);
  EXPECT_EQ(hardware_SPI.mode, 0x48);
  const auto sent = standin::values_sent(SPI_IOC_WR_MODE);
  EXPECT_EQ(std::vector<uint32_t>(sent.end() - 3, sent.end()),
            (std::vector<uint32_t>{0x18, 0x08, 0x48}));
}

// On a Pi, begin's request for LSB first is refused; the module goes on most significant bit
// first and every later setter works.
TEST_F(Spidev, BeginOnADriverThatRefusesLsbFirstLeavesModeUsable) {
  device_->refused_mode_bits = SPI_LSB_FIRST;
  DEV_HARDWARE_SPI_begin(kPath);
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MODE), (std::vector<uint32_t>{0x00, 0x00, 0x08}));
  EXPECT_EQ(hardware_SPI.mode, 0x00);
  EXPECT_EQ(DEV_HARDWARE_SPI_Mode(3), 1);
  EXPECT_EQ(DEV_HARDWARE_SPI_ChipSelect(1), 1);
  EXPECT_EQ(hardware_SPI.mode, 0x07);
  EXPECT_EQ(DEV_HARDWARE_SPI_SetBitOrder(0), -1);
  EXPECT_EQ(hardware_SPI.mode, 0x07);
  EXPECT_EQ(DEV_HARDWARE_SPI_SetBitOrder(1), 1);
}

TEST_F(Spidev, SetSpeedStoresTheRateTheDriverGrants) {
  device_->max_speed = 8000000;
  DEV_HARDWARE_SPI_begin(kPath);
  EXPECT_EQ(hardware_SPI.speed, 8000000u);
  device_->max_speed = 16000000;
  EXPECT_EQ(DEV_HARDWARE_SPI_setSpeed(20000000), 1);
  EXPECT_EQ(hardware_SPI.speed, 16000000u);
  EXPECT_EQ(standin::values_sent(SPI_IOC_WR_MAX_SPEED_HZ).back(), 20000000u);

  DEV_HARDWARE_SPI_Transfer(std::vector<uint8_t>{1}.data(), 1);
  EXPECT_EQ(last_message().transfers.at(0).speed_hz, 16000000u);
}

TEST_F(Spidev, FailedSetSpeedKeepsTheFormerRate) {
  for (const unsigned long refused : {SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ}) {
    SCOPED_TRACE(refused);
    DEV_HARDWARE_SPI_begin(kPath);
    standin::fail(Call::Ioctl, EINVAL, refused, 1);
    EXPECT_EQ(DEV_HARDWARE_SPI_setSpeed(32000000), -1);
    EXPECT_EQ(hardware_SPI.speed, 10000000u);
    DEV_HARDWARE_SPI_TransferByte(0);
    EXPECT_EQ(last_message().transfers.at(0).speed_hz, 10000000u);
  }
}

// One zeroed record: the two buffers, length, rate, pause and word size, nothing else.
TEST_F(Spidev, TransferByteSendsOneRecordAndReturnsTheByteClockedIn) {
  device_->reply = {0xA5};
  DEV_HARDWARE_SPI_begin(kPath);
  standin::clear_events();

  EXPECT_EQ(DEV_HARDWARE_SPI_TransferByte(0x3C), 0xA5);

  ASSERT_EQ(requests(), (std::vector<Request>{{Call::Ioctl, SPI_IOC_MESSAGE(1)}}));
  const auto &message = last_message();
  EXPECT_EQ(message.data, (std::vector<uint8_t>{0x3C}));
  ASSERT_EQ(message.transfers.size(), 1u);
  const spi_ioc_transfer &t = message.transfers[0];
  EXPECT_NE(t.tx_buf, 0u);
  EXPECT_NE(t.rx_buf, 0u);
  EXPECT_NE(t.rx_buf, t.tx_buf);
  EXPECT_TRUE(same_record(t, record_after_begin(t.tx_buf, t.rx_buf, 1)));
}

TEST_F(Spidev, TransferByteThatDoesNotHappenReturnsZero) {
  device_->reply = {0xA5};
  DEV_HARDWARE_SPI_begin(kPath);
  standin::fail(Call::Ioctl, EIO, SPI_IOC_MESSAGE(1));
  EXPECT_EQ(DEV_HARDWARE_SPI_TransferByte(0x3C), 0);
}

TEST_F(Spidev, TransferSendsTheBufferAndLeavesItUnchanged) {
  device_->reply = {0xEE};
  DEV_HARDWARE_SPI_begin(kPath);
  std::vector<uint8_t> buffer = {1, 2, 3, 4, 5};

  EXPECT_EQ(DEV_HARDWARE_SPI_Transfer(buffer.data(), 5), 1);

  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  const auto &message = last_message();
  EXPECT_EQ(message.data, buffer);
  const spi_ioc_transfer &t = message.transfers.at(0);
  EXPECT_TRUE(same_record(t, record_after_begin(reinterpret_cast<uintptr_t>(buffer.data()),
                                                t.rx_buf, 5)));
  EXPECT_NE(t.rx_buf, 0u);
  EXPECT_NE(t.rx_buf, t.tx_buf);
}

// The driver reports 0 bytes for an empty message, which counts as a failure.
TEST_F(Spidev, TransferThatMovesNoBytesFails) {
  struct Case {
    const char *name;
    uint32_t length;
    bool refused;
  };
  for (const Case c : {Case{"empty", 0, false}, Case{"refused", 4, true}}) {
    SCOPED_TRACE(c.name);
    const auto r = testsupport::run_in_child([&] {
      DEV_HARDWARE_SPI_begin(kPath);
      if (c.refused) standin::fail(Call::Ioctl, EMSGSIZE, SPI_IOC_MESSAGE(1));
      const uint8_t bytes[4] = {9, 8, 7, 6};
      std::exit(DEV_HARDWARE_SPI_Transfer(bytes, c.length) == -1 ? 10 : 11);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "can't send spi message\r\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Spidev, NewIntervalIsUsedByTheNextTransferWithoutARequest) {
  DEV_HARDWARE_SPI_begin(kPath);
  standin::clear_events();
  DEV_HARDWARE_SPI_SetDataInterval(250);
  EXPECT_TRUE(standin::events().empty());

  DEV_HARDWARE_SPI_TransferByte(0x11);
  EXPECT_EQ(last_message().transfers.at(0).delay_usecs, 250);
  const uint8_t bytes[2] = {1, 2};
  DEV_HARDWARE_SPI_Transfer(bytes, 2);
  EXPECT_EQ(last_message().transfers.at(0).delay_usecs, 250);
}

TEST_F(Spidev, EndClosesTheDeviceAndClearsMode) {
  DEV_HARDWARE_SPI_begin(kPath);
  const int fd = hardware_SPI.fd;
  standin::clear_events();
  DEV_HARDWARE_SPI_end();
  ASSERT_EQ(requests(), (std::vector<Request>{{Call::Close, 0}}));
  EXPECT_EQ(standin::events()[0].fd, fd);
  EXPECT_EQ(hardware_SPI.mode, 0);
  EXPECT_EQ(hardware_SPI.fd, -1);
  EXPECT_EQ(hardware_SPI.speed, 10000000u);  // kept until the next opening
  EXPECT_EQ(hardware_SPI.delay, 10);
}

// Nothing is asked of any descriptor, not even a stale one.
TEST_F(Spidev, CallsWithoutAnOpenDeviceFailAndTouchNothing) {
  DEV_HARDWARE_SPI_begin(kPath);
  DEV_HARDWARE_SPI_end();
  standin::clear_events();
  const uint8_t bytes[2] = {1, 2};

  EXPECT_EQ(DEV_HARDWARE_SPI_setSpeed(1000000), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_Mode(1), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_CSEN(1), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_ChipSelect(1), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_SetBitOrder(0), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_SetBusMode(0), -1);
  EXPECT_EQ(DEV_HARDWARE_SPI_TransferByte(0x55), 0);
  EXPECT_EQ(DEV_HARDWARE_SPI_Transfer(bytes, 2), -1);
  DEV_HARDWARE_SPI_end();

  EXPECT_TRUE(standin::events().empty());
  EXPECT_EQ(hardware_SPI.mode, 0);
  EXPECT_EQ(hardware_SPI.speed, 10000000u);
}

TEST_F(Spidev, DeviceThatCannotBeOpenedEndsTheProcess) {
  const std::function<void()> openings[] = {
      [] { DEV_HARDWARE_SPI_begin(kPath); },
      [] { DEV_HARDWARE_SPI_beginSet(kPath, 0, 1000000); },
  };
  for (const auto &opening : openings) {
    const auto r = testsupport::run_in_child([&] {
      standin::fail(Call::Open, ENOENT);
      opening();
      std::printf("went on\n");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, standin::perror_text("Failed to open SPI device.\n", ENOENT));
  }
}

TEST_F(Spidev, FailedCloseIsReportedAndTheProcessGoesOn) {
  const auto r = testsupport::run_in_child([] {
    DEV_HARDWARE_SPI_begin(kPath);
    standin::fail(Call::Close, EIO);
    DEV_HARDWARE_SPI_end();
    std::printf("fd %d, %d open\n", hardware_SPI.fd, standin::open_descriptors());
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "fd -1, 0 open\n");
  EXPECT_EQ(r.err, standin::perror_text("Failed to close SPI device.\n", EIO));
}

}  // namespace

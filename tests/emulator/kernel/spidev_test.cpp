// spidev on the emulated Pi as the kernel has it: the device tree's defaults, the mode bits each
// SPI controller has (the BCM2835's, the RP1's), word sizes, rates the divider rounds down, the
// buffer size every transfer must fit, and what reaches the panel.
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "front.h"

namespace {

using fronttest::Fd;
using fronttest::outcome;
using fronttest::power_on;
namespace emu = bcm2835_emu;

class Spidev : public testing::Test {
 protected:
  void TearDown() override { emu::reset(emu::Options{}); }
};

int transfer(int fd, const void *tx, void *rx, uint32_t len, uint32_t speed_hz = 62500000) {
  spi_ioc_transfer t{};
  t.tx_buf = reinterpret_cast<uintptr_t>(tx);
  t.rx_buf = reinterpret_cast<uintptr_t>(rx);
  t.len = len;
  t.speed_hz = speed_hz;
  t.bits_per_word = 8;
  return ioctl(fd, SPI_IOC_MESSAGE(1), &t);
}

// The rate a spidev descriptor's transfers take when they name none.
uint32_t rate(int fd) {
  uint32_t hz = 0;
  EXPECT_EQ(ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &hz), 0);
  return hz;
}

TEST_F(Spidev, BothChipSelectsHaveADeviceAsTheDeviceTreeSetsThemUp) {
  power_on();
  for (const unsigned minor : {0u, 1u}) {
    const std::string path = "/dev/spidev0." + std::to_string(minor);
    Fd fd(path.c_str());
    ASSERT_GE(fd.get(), 0) << path;
    struct stat st {};
    ASSERT_EQ(fstat(fd.get(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(153, minor));
    uint8_t mode = 0xFF, lsb = 0xFF, bits = 0;
    uint32_t speed = 0;
    EXPECT_EQ(ioctl(fd.get(), SPI_IOC_RD_MODE, &mode), 0);
    EXPECT_EQ(ioctl(fd.get(), SPI_IOC_RD_LSB_FIRST, &lsb), 0);
    EXPECT_EQ(ioctl(fd.get(), SPI_IOC_RD_BITS_PER_WORD, &bits), 0);
    EXPECT_EQ(ioctl(fd.get(), SPI_IOC_RD_MAX_SPEED_HZ, &speed), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(lsb, 0);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(speed, 125000000u);
  }
  errno = 0;
  EXPECT_EQ(open("/dev/spidev0.2", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT) << "there are two chip selects";
}

TEST_F(Spidev, AbsentWithSpiOffAndRefusedOutsideTheGroup) {
  power_on("pi4b", emu::Failure::NoSpidev);
  errno = 0;
  EXPECT_EQ(open("/dev/spidev0.0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  power_on("pi4b", emu::Failure::SpidevDenied);
  errno = 0;
  EXPECT_EQ(open("/dev/spidev0.0", O_RDWR), -1);
  EXPECT_EQ(errno, EACCES);
}

// A mode request passes only with bits the controller has; a refused one leaves the mode.
struct ModeCase {
  const char *board;
  uint32_t request;
  bool accepted;
  uint8_t reads_back;   // SPI_IOC_RD_MODE afterwards
};
void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.board << " 0x" << std::hex << c.request; }

class SpidevMode : public Spidev, public testing::WithParamInterface<ModeCase> {};

TEST_P(SpidevMode, PassesWithTheControllersBitsOnly) {
  const ModeCase &c = GetParam();
  power_on(c.board);
  Fd fd("/dev/spidev0.0");
  uint8_t mode = uint8_t(c.request);
  EXPECT_EQ(outcome(ioctl(fd.get(), SPI_IOC_WR_MODE, &mode)), c.accepted ? "ok" : "errno 22");
  uint8_t now = 0xFF;
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_RD_MODE, &now), 0);
  EXPECT_EQ(now, c.reads_back);
  EXPECT_EQ(emu::protocol_error_count(), c.accepted ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, SpidevMode,
    testing::Values(ModeCase{"pi4b", SPI_MODE_3, true, SPI_MODE_3},
                    // Chip select is a GPIO the device tree makes active low: SPI_CS_HIGH is
                    // taken and kept out of what is read back.
                    ModeCase{"pi4b", SPI_CS_HIGH, true, 0}, ModeCase{"pi4b", SPI_LSB_FIRST, false, 0},
                    ModeCase{"pi4b", SPI_3WIRE, true, SPI_3WIRE}, ModeCase{"pi4b", SPI_LOOP, false, 0},
                    ModeCase{"pi4b", SPI_NO_CS, true, SPI_NO_CS}, ModeCase{"pi5", SPI_LSB_FIRST, false, 0},
                    ModeCase{"pi5", SPI_3WIRE, false, 0}, ModeCase{"pi5", SPI_LOOP, true, SPI_LOOP},
                    ModeCase{"pi5", SPI_MODE_1, true, SPI_MODE_1}),
    [](const testing::TestParamInfo<ModeCase> &i) {
      return std::string(i.param.board) + "_" + std::to_string(i.param.request);
    });

TEST_F(Spidev, LsbFirstIsRefusedAndMode32TakesTheSameCheck) {
  power_on();
  Fd fd("/dev/spidev0.0");
  uint8_t lsb = 1;
  EXPECT_EQ(outcome(ioctl(fd.get(), SPI_IOC_WR_LSB_FIRST, &lsb)), "errno 22");
  uint32_t mode32 = SPI_TX_DUAL;   // dropped with a warning by the SPI core, not refused
  EXPECT_EQ(outcome(ioctl(fd.get(), SPI_IOC_WR_MODE32, &mode32)), "ok");
  mode32 = 1u << 20;   // not a bit spidev passes on
  EXPECT_EQ(outcome(ioctl(fd.get(), SPI_IOC_WR_MODE32, &mode32)), "errno 22");
  uint32_t now = 0xFF;
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_RD_MODE32, &now), 0);
  EXPECT_EQ(now, 0u);
  ASSERT_EQ(emu::protocol_errors().size(), 2u);
  EXPECT_EQ(emu::protocol_errors()[0],
            "SPI_IOC_WR_LSB_FIRST on /dev/spidev0.0: mode 0x08: the BCM2835's SPI0 lacks mode bits 0x08 (least "
            "significant bit first) (EINVAL)");
}

TEST_F(Spidev, WordSizesAreTheControllers) {
  power_on("pi4b");
  Fd bcm("/dev/spidev0.0");
  for (const auto &[bits, result, after] : {std::tuple{8, "ok", 8}, {0, "ok", 8}, {16, "errno 22", 8}}) {
    uint8_t b = uint8_t(bits), now = 0;
    EXPECT_EQ(outcome(ioctl(bcm.get(), SPI_IOC_WR_BITS_PER_WORD, &b)), result) << bits;
    ioctl(bcm.get(), SPI_IOC_RD_BITS_PER_WORD, &now);
    EXPECT_EQ(now, after) << bits;
  }
  power_on("pi5");
  Fd rp1("/dev/spidev0.0");
  uint8_t b = 16;
  EXPECT_EQ(outcome(ioctl(rp1.get(), SPI_IOC_WR_BITS_PER_WORD, &b)), "ok");
  b = 3;
  EXPECT_EQ(outcome(ioctl(rp1.get(), SPI_IOC_WR_BITS_PER_WORD, &b)), "errno 22");
}

// The rate asked for is what is read back; each transfer runs at what the divider makes of it,
// rounded down: the smallest even divider of the core clock (of the RP1's 200 MHz).
struct RateCase {
  const char *board;
  uint32_t asked_hz;
  unsigned divider;
  long long clock_hz;
};
void PrintTo(const RateCase &c, std::ostream *os) { *os << c.board << " " << c.asked_hz; }

class SpidevRate : public Spidev, public testing::WithParamInterface<RateCase> {};

TEST_P(SpidevRate, IsRoundedDownByTheDivider) {
  const RateCase &c = GetParam();
  power_on(c.board);
  Fd fd("/dev/spidev0.0");
  uint32_t hz = c.asked_hz, back = 0;
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_WR_MAX_SPEED_HZ, &hz), 0);
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_RD_MAX_SPEED_HZ, &back), 0);
  EXPECT_EQ(back, c.asked_hz);
  const uint8_t byte = 0;
  uint8_t rx = 0xFF;
  ASSERT_EQ(transfer(fd.get(), &byte, &rx, 1, 0), 1);
  EXPECT_EQ(rx, 0) << "MISO reads its pull-down";
  const emu::SpiState spi = emu::spi_state();
  EXPECT_EQ(spi.divider, c.divider);
  EXPECT_EQ(static_cast<long long>(spi.clock_hz + 0.5), c.clock_hz);
  EXPECT_EQ(spi.requested_hz, c.asked_hz);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SpidevRate,
    testing::Values(RateCase{"pi4b", 62500000, 10, 55000000}, RateCase{"pi3b", 62500000, 8, 50000000},
                    RateCase{"pi1b", 62500000, 4, 62500000}, RateCase{"pi5", 62500000, 4, 50000000},
                    RateCase{"pi4b", 1000000000, 2, 275000000}, RateCase{"pi5", 1000000000, 2, 100000000},
                    RateCase{"pi4b", 1000, 0, 8392}),
    [](const testing::TestParamInfo<RateCase> &i) {
      return std::string(i.param.board) + "_" + std::to_string(i.param.asked_hz);
    });

// The rate asked for lasts while the device is open and goes back to the device tree's maximum
// when its last user closes it, as spidev_release has it: a program that reopens starts again
// at 125 MHz.
TEST_F(Spidev, TheLastCloseGivesBackTheDeviceTreesRate) {
  power_on();
  const uint32_t asked = 62500000;
  {
    Fd keeper("/dev/spidev0.0");
    {
      Fd fd("/dev/spidev0.0");
      ASSERT_EQ(ioctl(fd.get(), SPI_IOC_WR_MAX_SPEED_HZ, &asked), 0);
    }
    EXPECT_EQ(rate(keeper.get()), asked) << "another user still has the device open";
    uint8_t mode = SPI_MODE_3;
    ASSERT_EQ(ioctl(keeper.get(), SPI_IOC_WR_MODE, &mode), 0);
  }
  Fd again("/dev/spidev0.0");
  EXPECT_EQ(rate(again.get()), 125000000u);
  uint8_t mode = 0;
  ASSERT_EQ(ioctl(again.get(), SPI_IOC_RD_MODE, &mode), 0);
  EXPECT_EQ(mode, SPI_MODE_3) << "the mode is the SPI device's and survives the close";
  Fd other("/dev/spidev0.1");
  EXPECT_EQ(rate(other.get()), 125000000u);
}

// Copies of a descriptor share its open file, as the kernel's do: a write through a copy is
// spidev's write, and the device is released (its rate back to the device tree's maximum) only
// when the last descriptor of the file is closed.
struct CopyCase {
  const char *name;
  int (*copy)(int fd);
};
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class SpidevCopy : public Spidev, public testing::WithParamInterface<CopyCase> {};

TEST_P(SpidevCopy, SharesTheOpenFileUntilTheLastClose) {
  power_on();
  const uint32_t asked = 62500000;
  const int fd = open("/dev/spidev0.0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &asked), 0);
  const int copy = GetParam().copy(fd);
  ASSERT_GE(copy, 0);
  ASSERT_NE(copy, fd);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(rate(copy), asked) << "the copy keeps the device open";
  const uint8_t bytes[3] = {0x00, 0x00, 0x00};   // NOPs
  EXPECT_EQ(write(copy, bytes, sizeof bytes), 3);
  EXPECT_EQ(emu::counters().bytes, 3u);
  EXPECT_EQ(emu::counters().bus_transfers, 1u) << "one spidev write, one transfer";
  EXPECT_EQ(emu::protocol_errors(), std::vector<std::string>{}) << "at the rate asked on the original";
  ASSERT_EQ(close(copy), 0);
  Fd again("/dev/spidev0.0");
  EXPECT_EQ(rate(again.get()), 125000000u) << "the last close released the device";
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SpidevCopy,
    testing::Values(CopyCase{"dup", [](int fd) { return dup(fd); }},
                    CopyCase{"dup2", [](int fd) { return dup2(fd, 100); }},
                    CopyCase{"dup3", [](int fd) { return dup3(fd, 101, O_CLOEXEC); }},
                    CopyCase{"fcntl_F_DUPFD", [](int fd) { return fcntl(fd, F_DUPFD, 10); }},
                    CopyCase{"fcntl64_F_DUPFD_CLOEXEC", [](int fd) { return fcntl64(fd, F_DUPFD_CLOEXEC, 20); }}),
    [](const testing::TestParamInfo<CopyCase> &i) { return std::string(i.param.name); });

// dup2 onto a device's descriptor closes it first, as do_dup2 does: the device is released and
// the descriptor writes where the copied one does. A dup2 between two descriptors of the same
// open file changes nothing.
TEST_F(Spidev, Dup2OntoADevicesDescriptorReleasesTheDevice) {
  power_on();
  const uint32_t asked = 62500000;
  Fd fd("/dev/spidev0.0");
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_WR_MAX_SPEED_HZ, &asked), 0);
  Fd copy(dup(fd.get()));
  ASSERT_EQ(dup2(copy.get(), fd.get()), fd.get());
  EXPECT_EQ(rate(fd.get()), asked) << "the same open file: still open";

  const std::string path = testing::TempDir() + "/dup2_onto_spidev.txt";
  Fd file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(file.get(), 0);
  ASSERT_EQ(dup2(file.get(), fd.get()), fd.get());
  EXPECT_EQ(rate(copy.get()), asked) << "the copy still holds the device";
  ASSERT_EQ(dup3(file.get(), copy.get(), O_CLOEXEC), copy.get());
  Fd again("/dev/spidev0.0");
  EXPECT_EQ(rate(again.get()), 125000000u) << "its last descriptor replaced, the device was released";
  EXPECT_EQ(write(fd.get(), "to the file", 11), 11);
  EXPECT_EQ(emu::counters().bytes, 0u);
  char text[16] = {};
  EXPECT_EQ(pread(file.get(), text, sizeof text, 0), 11);
  EXPECT_STREQ(text, "to the file");
  std::remove(path.c_str());
}

TEST_F(Spidev, ARateOfZeroIsRefused) {
  power_on();
  Fd fd("/dev/spidev0.0");
  uint32_t hz = 0;
  EXPECT_EQ(outcome(ioctl(fd.get(), SPI_IOC_WR_MAX_SPEED_HZ, &hz)), "errno 22");
}

// Each transfer's share of the bounce buffer is its length rounded up to 128 bytes; the sum of
// them, sent and received apart, must fit spidev's buffer.
struct SizeCase {
  uint32_t bufsiz;
  std::vector<uint32_t> lengths;   // the transfers of one message, each sending and receiving
  bool receives;
  std::string result;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << "bufsiz " << c.bufsiz; }

class SpidevBuffer : public Spidev, public testing::WithParamInterface<SizeCase> {};

TEST_P(SpidevBuffer, TakesWhatFitsAndRefusesTheRestWithEMSGSIZE) {
  const SizeCase &c = GetParam();
  power_on("pi4b", emu::Failure::None, c.bufsiz);
  Fd fd("/dev/spidev0.0");
  std::vector<uint8_t> tx(1 << 16), rx(1 << 16);
  std::vector<spi_ioc_transfer> message(c.lengths.size());
  uint32_t total = 0;
  for (size_t i = 0; i < c.lengths.size(); ++i) {
    message[i].tx_buf = reinterpret_cast<uintptr_t>(tx.data());
    message[i].rx_buf = c.receives ? reinterpret_cast<uintptr_t>(rx.data()) : 0;
    message[i].len = c.lengths[i];
    total += c.lengths[i];
  }
  const unsigned long request =
      _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, message.size() * sizeof(spi_ioc_transfer));
  const int r = ioctl(fd.get(), request, message.data());
  if (c.result == "ok") {
    EXPECT_EQ(r, static_cast<int>(total));
    EXPECT_EQ(emu::counters().bytes, total);
  } else {
    EXPECT_EQ(outcome(r), c.result);
    EXPECT_EQ(emu::counters().bytes, 0u) << "nothing is sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SpidevBuffer,
    testing::Values(SizeCase{4096, {4096}, true, "ok"}, SizeCase{4096, {4097}, true, "errno 90"},
                    SizeCase{4096, {2048, 2048}, true, "ok"}, SizeCase{4096, {2000, 2000, 1}, true, "errno 90"},
                    SizeCase{1000, {1000}, false, "errno 90"}, SizeCase{1000, {896}, true, "ok"},
                    SizeCase{65536, {65536}, true, "ok"}),
    [](const testing::TestParamInfo<SizeCase> &i) { return "Case" + std::to_string(i.index); });

TEST_F(Spidev, WriteAndReadAreTransfersOfTheDevicesSettings) {
  power_on("pi4b", emu::Failure::None, 1000);
  Fd fd("/dev/spidev0.0");
  const std::vector<uint8_t> data(1000, 0x2C);
  EXPECT_EQ(write(fd.get(), data.data(), data.size()), 1000);
  std::vector<uint8_t> got(1001, 0xFF);
  EXPECT_EQ(outcome(int(write(fd.get(), got.data(), got.size()))), "errno 90");
  EXPECT_EQ(read(fd.get(), got.data(), 16), 16);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(emu::counters().bytes, 1016u);
  EXPECT_EQ(emu::counters().bus_transfers, 2u);
}

// A stream on spidev writes as write() does: each flush of the C library's buffer, which a
// device's st_blksize makes 4096 bytes, is one transfer within spidev's buffer.
TEST_F(Spidev, AStreamWritesAsWriteDoes) {
  power_on();
  FILE *f = fopen("/dev/spidev0.0", "w");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> data(5000, 0x00);
  EXPECT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
  EXPECT_EQ(fflush(f), 0);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(emu::counters().bytes, 5000u);
  EXPECT_EQ(emu::counters().bus_transfers, 2u);
  EXPECT_EQ(emu::protocol_errors(),
            std::vector<std::string>{"bytes clocked at 91.667 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)"})
      << "at the device tree's rate, and no write beyond spidev's buffer";
}

// A device closed inside the C library (fclose) is forgotten: the next file opened may get its
// number, and what is written to that file goes to the file, not to the panel.
TEST_F(Spidev, ADescriptorClosedByFcloseIsForgotten) {
  power_on();
  const std::string path = testing::TempDir() + "/fclose_then_file.txt";
  for (const bool by_fdopen : {false, true}) {
    SCOPED_TRACE(by_fdopen ? "fdopen" : "fopen");
    FILE *f = by_fdopen ? fdopen(open("/dev/spidev0.0", O_WRONLY | O_CLOEXEC), "w") : fopen("/dev/spidev0.0", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fclose(f), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "hello panel\n", 12), 12);
    ASSERT_EQ(close(fd), 0);
    FILE *back = fopen(path.c_str(), "r");
    ASSERT_NE(back, nullptr);
    char text[32] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, back), 12u);
    fclose(back);
    EXPECT_STREQ(text, "hello panel\n");
    EXPECT_EQ(emu::counters().bytes, 0u);
    EXPECT_EQ(emu::protocol_errors(), std::vector<std::string>{});
  }
  std::remove(path.c_str());
}

// Chip select is a GPIO output the kernel drives low around each message; the panel, on CE0,
// takes the bytes of spidev0.0 and is not selected by those of spidev0.1.
TEST_F(Spidev, ChipSelectIsAssertedAroundEachMessage) {
  power_on();
  Fd ce0("/dev/spidev0.0"), ce1("/dev/spidev0.1");
  emu::clear_events();
  const uint8_t nop = 0x00;
  uint8_t rx = 0;
  ASSERT_EQ(transfer(ce0.get(), &nop, &rx, 1), 1);
  std::string seen;
  for (const emu::Event &e : emu::events()) {
    if (e.kind == emu::EventKind::PinWrite) seen += " w" + std::to_string(e.pin) + "=" + std::to_string(e.value);
    if (e.kind == emu::EventKind::Byte) seen += " byte sel=" + std::to_string(e.selected);
  }
  EXPECT_EQ(seen, " w8=0 byte sel=1 w8=1");
  EXPECT_EQ(emu::counters().bytes_to_panel, 1u);
  ASSERT_EQ(transfer(ce1.get(), &nop, &rx, 1), 1);
  EXPECT_EQ(emu::counters().bytes_to_panel, 1u);
  EXPECT_EQ(emu::counters().bytes_lost, 1u) << "the panel was not selected";
}

// spidev's own rate, the device tree's 125 MHz, is more than the panel takes: the controller's
// rating is checked as for the bcm2835 front.
TEST_F(Spidev, TheDeviceTreesRateOverclocksThePanel) {
  power_on();
  Fd fd("/dev/spidev0.0");
  const uint8_t nop = 0x00;
  uint8_t rx = 0;
  ASSERT_EQ(transfer(fd.get(), &nop, &rx, 1, 0), 1);
  ASSERT_EQ(emu::protocol_errors().size(), 1u);
  EXPECT_EQ(emu::protocol_errors()[0],
            "bytes clocked at 91.667 MHz: the controller is rated for 62.5 MHz (a 16 ns write cycle)");
}

TEST_F(Spidev, ThreeWiresCannotSendAndReceiveAtOnce) {
  power_on();
  Fd fd("/dev/spidev0.0");
  uint8_t mode = SPI_3WIRE;
  ASSERT_EQ(ioctl(fd.get(), SPI_IOC_WR_MODE, &mode), 0);
  const uint8_t byte = 0;
  uint8_t rx = 0;
  EXPECT_EQ(outcome(transfer(fd.get(), &byte, &rx, 1)), "errno 22");
  EXPECT_EQ(outcome(transfer(fd.get(), &byte, nullptr, 1)), "ok");
}

TEST_F(Spidev, ARequestOfAnotherKindIsNotSpidevs) {
  power_on();
  Fd fd("/dev/spidev0.0");
  int value = 0;
  EXPECT_EQ(outcome(ioctl(fd.get(), _IOR('x', 1, int), &value)), "errno 25");
  EXPECT_EQ(emu::protocol_error_count(), 0u);
}

}  // namespace

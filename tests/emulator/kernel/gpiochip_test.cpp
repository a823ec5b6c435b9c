// The GPIO character devices of the emulated Pi in both interface versions: chip and line info
// as the kernel gives them, requests and the kernel's error numbers for misuse, values on the
// SoC model's lines, and what a released line keeps.
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "front.h"

namespace {

using fronttest::Fd;
using fronttest::outcome;
using fronttest::power_on;
namespace emu = bcm2835_emu;

class GpioChip : public testing::Test {
 protected:
  void TearDown() override { emu::reset(emu::Options{}); }
};

gpio_v2_line_request v2_request(std::initializer_list<uint32_t> offsets, uint64_t flags,
                                const char *consumer = "test", uint64_t values = 0) {
  gpio_v2_line_request r{};
  uint32_t n = 0;
  for (const uint32_t o : offsets) r.offsets[n++] = o;
  r.num_lines = n;
  std::snprintf(r.consumer, sizeof r.consumer, "%s", consumer);
  r.config.flags = flags;
  if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
    r.config.num_attrs = 1;
    r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    r.config.attrs[0].attr.values = values;
    r.config.attrs[0].mask = (uint64_t(1) << n) - 1;
  }
  return r;
}

gpio_v2_line_info v2_info(int chip, uint32_t offset) {
  gpio_v2_line_info info{};
  info.offset = offset;
  EXPECT_EQ(ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info), 0) << offset;
  return info;
}

TEST_F(GpioChip, ChipInfoIsTheBoardsControllers) {
  struct Chip {
    const char *board, *path, *name, *label;
    unsigned lines;
  };
  for (const Chip &c : {Chip{"pi4b", "/dev/gpiochip0", "gpiochip0", "pinctrl-bcm2711", 58},
                        Chip{"pi4b", "/dev/gpiochip1", "gpiochip1", "raspberrypi-exp-gpio", 8},
                        Chip{"zero2w", "/dev/gpiochip0", "gpiochip0", "pinctrl-bcm2835", 54},
                        Chip{"pi5", "/dev/gpiochip0", "gpiochip0", "pinctrl-rp1", 54},
                        Chip{"pi5", "/dev/gpiochip13", "gpiochip13", "gpio-brcmstb@107d517c20", 6}}) {
    SCOPED_TRACE(std::string(c.board) + " " + c.path);
    power_on(c.board);
    Fd chip(c.path);
    ASSERT_GE(chip.get(), 0);
    gpiochip_info info{};
    ASSERT_EQ(ioctl(chip.get(), GPIO_GET_CHIPINFO_IOCTL, &info), 0);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_STREQ(info.label, c.label);
    EXPECT_EQ(info.lines, c.lines);
  }
  power_on("pi5");
  errno = 0;
  EXPECT_EQ(open("/dev/gpiochip4", O_RDWR), -1) << "current kernels number the BCM2712's from 10";
  EXPECT_EQ(errno, ENOENT);
  power_on("pc");
  EXPECT_EQ(open("/dev/gpiochip0", O_RDWR), -1) << "a machine that is not a Pi has none";
}

TEST_F(GpioChip, LineInfoInBothVersionsNamesTheLinesAndTheirUsers) {
  power_on();
  Fd chip("/dev/gpiochip0");
  const gpio_v2_line_info cs = v2_info(chip.get(), 8);
  EXPECT_STREQ(cs.name, "GPIO8");
  EXPECT_STREQ(cs.consumer, "spi0 CS0");
  EXPECT_EQ(cs.flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW);
  const gpio_v2_line_info dc = v2_info(chip.get(), 25);
  EXPECT_STREQ(dc.name, "GPIO25");
  EXPECT_STREQ(dc.consumer, "");
  EXPECT_EQ(dc.flags, GPIO_V2_LINE_FLAG_INPUT);

  gpioline_info v1{};
  v1.line_offset = 7;
  ASSERT_EQ(ioctl(chip.get(), GPIO_GET_LINEINFO_IOCTL, &v1), 0);
  EXPECT_STREQ(v1.name, "GPIO7");
  EXPECT_STREQ(v1.consumer, "spi0 CS1");
  EXPECT_EQ(v1.flags, GPIOLINE_FLAG_KERNEL | GPIOLINE_FLAG_IS_OUT | GPIOLINE_FLAG_ACTIVE_LOW);

  for (const unsigned long request : {GPIO_GET_LINEINFO_IOCTL, GPIO_V2_GET_LINEINFO_IOCTL}) {
    gpio_v2_line_info beyond{};   // large enough for either; the offset comes first in v1 too
    beyond.offset = 58;
    if (request == GPIO_GET_LINEINFO_IOCTL) reinterpret_cast<gpioline_info *>(&beyond)->line_offset = 58;
    EXPECT_EQ(outcome(ioctl(chip.get(), request, &beyond)), "errno 22") << request;
  }
}

TEST_F(GpioChip, TheBoardsOwnNamesAsItsDeviceTreeGivesThem) {
  struct Named {
    const char *board;
    uint32_t offset;
    const char *name;
  };
  for (const Named &n : {Named{"pi3b", 8, "SPI_CE0_N"}, Named{"pi3b", 25, "GPIO25"}, Named{"pi1b", 0, "SDA0"},
                         Named{"pi4b", 0, "ID_SDA"}, Named{"pi5", 25, "GPIO25"}, Named{"pi5", 44, "RP1_STAT_LED"},
                         Named{"cm4", 57, "RGMII_TXD3"}}) {
    power_on(n.board);
    Fd chip("/dev/gpiochip0");
    EXPECT_STREQ(v2_info(chip.get(), n.offset).name, n.name) << n.board << " " << n.offset;
  }
}

TEST_F(GpioChip, AV2RequestDrivesTheSocsLinesAndIsReleasedAsItIs) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request req = v2_request({25, 27}, GPIO_V2_LINE_FLAG_OUTPUT, "lcd", 0b10);
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req), 0);
  Fd lines(req.fd);
  EXPECT_EQ(emu::gpio_function(emu::kPinDc), 1);
  EXPECT_FALSE(emu::gpio_level(emu::kPinDc));
  EXPECT_TRUE(emu::gpio_level(emu::kPinReset));
  const gpio_v2_line_info held = v2_info(chip.get(), 27);
  EXPECT_STREQ(held.consumer, "lcd");
  EXPECT_EQ(held.flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT);

  gpio_v2_line_values set{0b01, 0b11};
  ASSERT_EQ(ioctl(lines.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &set), 0);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
  EXPECT_FALSE(emu::gpio_level(emu::kPinReset));
  gpio_v2_line_values got{0, 0b10};
  ASSERT_EQ(ioctl(lines.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &got), 0);
  EXPECT_EQ(got.bits, 0u);
  gpio_v2_line_values none{1, 0b100};   // a bit past the request's two lines
  EXPECT_EQ(outcome(ioctl(lines.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &none)), "errno 22");

  // A line reconfigured as an input reads its pull, and cannot be set.
  gpio_v2_line_config input{};
  input.num_attrs = 1;
  input.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  input.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_INPUT;
  input.attrs[0].mask = 0b10;
  ASSERT_EQ(ioctl(lines.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &input), 0);
  EXPECT_EQ(emu::gpio_function(emu::kPinReset), 0);
  gpio_v2_line_values level{0, 0b10};
  ASSERT_EQ(ioctl(lines.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &level), 0);
  EXPECT_EQ(level.bits, 0b10u) << "the panel module pulls its reset input up";
  gpio_v2_line_values to_input{0, 0b11};
  EXPECT_EQ(outcome(ioctl(lines.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &to_input)), "errno 1");
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc)) << "a refused set changes nothing";

  close(lines.release());
  const gpio_v2_line_info released = v2_info(chip.get(), 25);
  EXPECT_STREQ(released.consumer, "");
  EXPECT_EQ(released.flags, GPIO_V2_LINE_FLAG_OUTPUT) << "a Raspberry Pi kernel keeps released outputs";
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
}

TEST_F(GpioChip, ActiveLowInvertsTheValuesAndIsSaid) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request req =
      v2_request({18}, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW, "backlight", 1);
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req), 0);
  Fd lines(req.fd);
  EXPECT_FALSE(emu::gpio_level(emu::kPinBacklight));
  EXPECT_FALSE(emu::panel_state().backlight);
  EXPECT_EQ(v2_info(chip.get(), 18).flags,
            GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW);
}

// A line another consumer holds is refused with EBUSY, and so is the request's; lines taken
// before the busy one were set up already (as the kernel does) and are let go again.
TEST_F(GpioChip, ALineHeldElsewhereIsBusy) {
  power_on("pi4b", emu::Failure::None, 4096, "18:pwm-backlight");
  Fd chip("/dev/gpiochip0");
  for (const uint32_t busy : {8u, 18u}) {
    gpio_v2_line_request req = v2_request({25, busy}, GPIO_V2_LINE_FLAG_OUTPUT, "test", 0b01);
    EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req)), "errno 16") << busy;
    EXPECT_STREQ(v2_info(chip.get(), 25).consumer, "") << "freed again";
  }
  EXPECT_EQ(emu::gpio_function(emu::kPinDc), 1) << "set up as an output before the busy line";
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
  EXPECT_STREQ(v2_info(chip.get(), 18).consumer, "pwm-backlight");
  ASSERT_EQ(emu::protocol_errors().size(), 2u);
  EXPECT_EQ(emu::protocol_errors()[1],
            "GPIO_V2_GET_LINE_IOCTL: gpiochip0 line 18 (GPIO18) is held by \"pwm-backlight\" (EBUSY)");

  gpio_v2_line_request mine = v2_request({25}, GPIO_V2_LINE_FLAG_INPUT);
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &mine), 0);
  Fd held(mine.fd);
  gpio_v2_line_request again = v2_request({25}, GPIO_V2_LINE_FLAG_INPUT);
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &again)), "errno 16") << "requested twice";
  gpio_v2_line_request twice = v2_request({24, 24}, GPIO_V2_LINE_FLAG_INPUT);
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &twice)), "errno 16") << "twice in one request";
}

// Requests the kernel refuses with EINVAL (or EOPNOTSUPP), each said as a protocol error.
struct BadRequest {
  const char *name;
  gpio_v2_line_request request;
  int err;
};
void PrintTo(const BadRequest &b, std::ostream *os) { *os << b.name; }

gpio_v2_line_request with(gpio_v2_line_request r, void (*change)(gpio_v2_line_request &)) {
  change(r);
  return r;
}

const BadRequest kBadRequests[] = {
    {"UnknownOffset", v2_request({58}, GPIO_V2_LINE_FLAG_INPUT), EINVAL},
    {"NoLines", with(v2_request({25}, 0), [](gpio_v2_line_request &r) { r.num_lines = 0; }), EINVAL},
    {"TooManyLines", with(v2_request({25}, 0), [](gpio_v2_line_request &r) { r.num_lines = 65; }), EINVAL},
    {"InputAndOutput", v2_request({25}, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT), EINVAL},
    {"EdgeOnAnOutput", v2_request({25}, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_EDGE_RISING), EINVAL},
    {"DriveOnAnInput", v2_request({25}, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN), EINVAL},
    {"BiasWithoutDirection", v2_request({25}, GPIO_V2_LINE_FLAG_BIAS_PULL_UP), EINVAL},
    {"TwoBiases", v2_request({25}, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                       GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN),
     EINVAL},
    {"UnknownFlag", v2_request({25}, uint64_t(1) << 40), EINVAL},
    {"Padding", with(v2_request({25}, 0), [](gpio_v2_line_request &r) { r.padding[2] = 1; }), EINVAL},
    {"HardwareTimestamps", v2_request({25}, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE), EOPNOTSUPP},
};

class GpioBadRequest : public GpioChip, public testing::WithParamInterface<BadRequest> {};

TEST_P(GpioBadRequest, IsRefusedAndChangesNothing) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request req = GetParam().request;
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req)), "errno " + std::to_string(GetParam().err));
  EXPECT_EQ(emu::gpio_function(emu::kPinDc), 0);
  EXPECT_EQ(emu::protocol_error_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, GpioBadRequest, testing::ValuesIn(kBadRequests),
                         [](const testing::TestParamInfo<BadRequest> &i) { return i.param.name; });

// Version 1, as libgpiod 1.6 speaks it: handles with default values, the first line's
// direction deciding whether values may be set, and a consumer of "?" when none is given.
TEST_F(GpioChip, AV1HandleDrivesAndReadsItsLines) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpiohandle_request out{};
  out.lineoffsets[0] = 25;
  out.lineoffsets[1] = 18;
  out.lines = 2;
  out.flags = GPIOHANDLE_REQUEST_OUTPUT;
  out.default_values[1] = 1;
  ASSERT_EQ(ioctl(chip.get(), GPIO_GET_LINEHANDLE_IOCTL, &out), 0);
  Fd handle(out.fd);
  EXPECT_TRUE(emu::panel_state().backlight);
  EXPECT_STREQ(v2_info(chip.get(), 18).consumer, "?");
  gpiohandle_data data{};
  data.values[0] = 1;
  data.values[1] = 0;
  ASSERT_EQ(ioctl(handle.get(), GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data), 0);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
  EXPECT_FALSE(emu::gpio_level(emu::kPinBacklight));
  gpiohandle_data read_back{};
  ASSERT_EQ(ioctl(handle.get(), GPIOHANDLE_GET_LINE_VALUES_IOCTL, &read_back), 0);
  EXPECT_EQ(read_back.values[0], 1);
  EXPECT_EQ(read_back.values[1], 0);

  gpiohandle_request in{};
  in.lineoffsets[0] = 27;
  in.lines = 1;
  in.flags = GPIOHANDLE_REQUEST_INPUT;
  std::snprintf(in.consumer_label, sizeof in.consumer_label, "reader");
  ASSERT_EQ(ioctl(chip.get(), GPIO_GET_LINEHANDLE_IOCTL, &in), 0);
  Fd input(in.fd);
  EXPECT_EQ(outcome(ioctl(input.get(), GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data)), "errno 1");
  EXPECT_EQ(outcome(ioctl(input.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &data)), "errno 22")
      << "a handle takes version 1's requests only";

  gpiohandle_request contradictory = in;
  contradictory.lineoffsets[0] = 24;
  contradictory.flags = GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT;
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_GET_LINEHANDLE_IOCTL, &contradictory)), "errno 22");
}

// A version 1 reconfiguration must say input or output, as the kernel has it; the line keeps
// what it was.
TEST_F(GpioChip, AV1ReconfigurationWithoutADirectionIsRefused) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpiohandle_request out{};
  out.lineoffsets[0] = 25;
  out.lines = 1;
  out.flags = GPIOHANDLE_REQUEST_OUTPUT | GPIOHANDLE_REQUEST_ACTIVE_LOW;
  ASSERT_EQ(ioctl(chip.get(), GPIO_GET_LINEHANDLE_IOCTL, &out), 0);
  Fd handle(out.fd);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc)) << "active low, value 0";
  gpiohandle_config none{};
  EXPECT_EQ(outcome(ioctl(handle.get(), GPIOHANDLE_SET_CONFIG_IOCTL, &none)), "errno 22");
  gpiohandle_config active_low_only{};
  active_low_only.flags = GPIOHANDLE_REQUEST_ACTIVE_LOW;
  EXPECT_EQ(outcome(ioctl(handle.get(), GPIOHANDLE_SET_CONFIG_IOCTL, &active_low_only)), "errno 22");
  EXPECT_EQ(v2_info(chip.get(), 25).flags,
            GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
}

// A line taken as it is from another function (SPI0's MOSI) and let go is a GPIO input
// afterwards, as the Pi's pin controller leaves it; an output it drove stays an output.
TEST_F(GpioChip, ALineReleasedFromAnotherFunctionIsAnInput) {
  power_on();
  ASSERT_EQ(emu::gpio_function(emu::kPinMosi), 4) << "ALT0 with SPI on";
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request as_is = v2_request({emu::kPinMosi}, 0);
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &as_is), 0);
  EXPECT_EQ(emu::gpio_function(emu::kPinMosi), 4) << "taken as it is";
  close(as_is.fd);
  EXPECT_EQ(emu::gpio_function(emu::kPinMosi), 0);
  gpio_v2_line_request out = v2_request({emu::kPinDc}, GPIO_V2_LINE_FLAG_OUTPUT, "test", 1);
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &out), 0);
  close(out.fd);
  EXPECT_EQ(emu::gpio_function(emu::kPinDc), 1);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
}

// Event lines are inputs with edge detection; no edge comes, so a read waits and poll finds
// nothing; a buffer smaller than an event is refused.
TEST_F(GpioChip, EventLinesWaitForEdgesThatDoNotCome) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpioevent_request ev{};
  ev.lineoffset = 22;
  ev.handleflags = GPIOHANDLE_REQUEST_INPUT;
  ev.eventflags = GPIOEVENT_REQUEST_BOTH_EDGES;
  ASSERT_EQ(ioctl(chip.get(), GPIO_GET_LINEEVENT_IOCTL, &ev), 0);
  Fd events(ev.fd);
  EXPECT_EQ(v2_info(chip.get(), 22).flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT |
                                               GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
  pollfd p{events.get(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  char small[4];
  EXPECT_EQ(outcome(int(read(events.get(), small, sizeof small))), "errno 22");
  gpiohandle_data data{};
  EXPECT_EQ(outcome(ioctl(events.get(), GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data)), "errno 22");
}

TEST_F(GpioChip, WatchingALineTwiceIsBusy) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_info info{};
  info.offset = 4;
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info), 0);
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info)), "errno 16");
  uint32_t offset = 4;
  EXPECT_EQ(ioctl(chip.get(), GPIO_GET_LINEINFO_UNWATCH_IOCTL, &offset), 0);
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_GET_LINEINFO_UNWATCH_IOCTL, &offset)), "errno 16");
}

// A copy of a request's descriptor holds its lines until the last descriptor of the request is
// closed; a copy of a chip's shares what the chip's open file watches.
TEST_F(GpioChip, CopiesShareTheRequestAndTheWatches) {
  power_on();
  Fd chip("/dev/gpiochip0");
  gpio_v2_line_request req = v2_request({25}, GPIO_V2_LINE_FLAG_OUTPUT, "lcd");
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &req), 0);
  const int copy = dup(req.fd);
  ASSERT_GE(copy, 0);
  ASSERT_EQ(close(req.fd), 0);
  EXPECT_STREQ(v2_info(chip.get(), 25).consumer, "lcd") << "the copy holds the line";
  gpio_v2_line_values set{0b1, 0b1};
  EXPECT_EQ(ioctl(copy, GPIO_V2_LINE_SET_VALUES_IOCTL, &set), 0);
  EXPECT_TRUE(emu::gpio_level(emu::kPinDc));
  gpio_v2_line_request again = v2_request({25}, GPIO_V2_LINE_FLAG_OUTPUT, "other");
  EXPECT_EQ(outcome(ioctl(chip.get(), GPIO_V2_GET_LINE_IOCTL, &again)), "errno 16");
  ASSERT_EQ(close(copy), 0);
  EXPECT_STREQ(v2_info(chip.get(), 25).consumer, "") << "released with its last descriptor";

  gpio_v2_line_info info{};
  info.offset = 4;
  ASSERT_EQ(ioctl(chip.get(), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info), 0);
  Fd chip_copy(fcntl(chip.get(), F_DUPFD_CLOEXEC, 0));
  EXPECT_EQ(outcome(ioctl(chip_copy.get(), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info)), "errno 16");
  Fd other("/dev/gpiochip0");
  EXPECT_EQ(ioctl(other.get(), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info), 0) << "another open file watches apart";
}

TEST_F(GpioChip, ChipsAreRefusedOutsideTheGpioGroup) {
  power_on("pi4b", emu::Failure::GpioDenied);
  errno = 0;
  EXPECT_EQ(open("/dev/gpiochip0", O_RDWR), -1);
  EXPECT_EQ(errno, EACCES);
}

}  // namespace

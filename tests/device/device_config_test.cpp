// The device layer on the emulated Pi, judged by what the SoC and the panel saw.
#include <bcm2835.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bcm2835_emu.h"
#include "files.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

constexpr char kIssueVariable[] = "BCM2835_EMU_ISSUE";

emu::Options quiet(emu::Failure failure = emu::Failure::None) {
  emu::Options o;
  o.skip_delays = true;
  o.record_events = true;
  o.failure = failure;
  return o;
}

// Mapping, SPI0 and every GPIO that is not an input, in pin order: "8:alt0 18:high ...".
std::string soc_view() {
  std::string s = "mapped=" + std::to_string(emu::peripherals_mapped()) +
                  " spi=" + std::to_string(emu::spi_state().begun);
  for (unsigned pin = 0; pin < emu::kGpioCount; ++pin) {
    const uint8_t f = emu::gpio_function(pin);
    if (f == BCM2835_GPIO_FSEL_INPT) continue;
    s.append(" ").append(std::to_string(pin)).append(":");
    if (f == BCM2835_GPIO_FSEL_OUTP)
      s += emu::gpio_level(pin) ? "high" : "low";
    else if (f == BCM2835_GPIO_FSEL_ALT0)
      s += "alt0";
    else
      s += "fsel" + std::to_string(f);
  }
  return s;
}

// Whether a descriptor of this process is open on a file whose path begins with `path`.
bool descriptor_open_on(const std::string &path) {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return true;
  bool found = false;
  while (const dirent *e = readdir(dir)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(path, 0) == 0) found = true;
  }
  closedir(dir);
  return found;
}

// --- Start-up outcomes -------------------------------------------------------------------

constexpr char kSuccess[] = "bcm2835 init success !!! \r\n";
constexpr char kEnv[] = "Current environment: ";
constexpr char kSpi[] = "BCM2835 SPI Device\r\n";
constexpr char kUnrecognised[] = "Device read failed or unrecognized!!!\r\n";
constexpr char kNoSpi[] =
    "bcm2835_spi_begin failed: SPI0 needs root privileges, run the program with sudo\r\n";
// On standard error; this test's program is one of its own, told which backend to link.
constexpr char kRp1Refused[] =
    "This program drives the panel through the BCM2835's registers, which the RP1 chip of a "
    "Raspberry Pi 5, 500 or CM5 does not have: link test_device with the kernel backend instead "
    "(CMake lcd2inch::kernel, pkg-config lcd2inch-kernel)\n";

constexpr char kStarted[] =
    "init=1 mapped=1 spi=1 7:alt0 8:alt0 9:alt0 10:alt0 11:alt0 18:high 25:low 27:low "
    "pins=27,25,8,18";
constexpr char kNothing[] = "init=0 mapped=0 spi=0 pins=0,0,0,0";
// The device layer called nothing at all: the emulated Pi saw no call and no fault.
constexpr char kUntouched[] = "init=0 mapped=0 spi=0 pins=0,0,0,0 no-library-call";

struct StartCase {
  const char *name;
  const char *issue;   // contents of the issue file; nullptr: there is none
  emu::Failure failure;
  std::string out;     // standard output of DEV_ModuleInit, then its standard error, exact
  std::string soc;     // what it left behind
  bool issue_is_directory = false;   // opens, but every read fails
  const char *board = "pc";          // the emulated board; a PC has no device tree
  std::function<void()> before = nullptr;   // what the SoC holds before the program starts
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

// On a machine that is not a Pi (no device tree) the issue file's first word decides alone.
const StartCase kStartCases[] = {
    {"Raspbian", "Raspbian GNU/Linux 12 \\n \\l\n\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspbian\r\n" + kSpi, kStarted},
    {"Raspbi", "Raspbi 1\n", emu::Failure::None, std::string(kSuccess) + kEnv + "Raspbi\r\n" + kSpi,
     kStarted},
    {"RaspbianX", "RaspbianX GNU\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "RaspbianX\r\n" + kSpi, kStarted},
    {"Word19Bytes", "Raspbian-0123456789 x", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspbian-0123456789\r\n" + kSpi, kStarted},
    {"LowerCase", "raspbian GNU\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "raspbian\r\n" + kUnrecognised, kNothing},
    {"Debian", "Debian GNU/Linux 12 \\n \\l\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Debian\r\n" + kUnrecognised, kNothing},
    {"FiveBytes", "Raspb ian\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspb\r\n" + kUnrecognised, kNothing},
    {"Arch", "Arch Linux \\r (\\l)\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Arch\r\nUnrecognizable\r\n" + kUnrecognised, kNothing},
    {"EmptyFirstWord", " Raspbian GNU\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "\r\nUnrecognizable\r\n" + kUnrecognised, kNothing},
    {"NoBlank", "Raspbian\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspbian\n\r\n" + kUnrecognised, kNothing},
    {"EmptyFile", "", emu::Failure::None, std::string(kSuccess) + kEnv + "\r\n" + kUnrecognised,
     kNothing},
    // Only the 20 bytes that fit the check buffer are read and echoed.
    {"Word25Bytes", "Raspbian-0123456789ABCDEF GNU\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspbian-0123456789A\r\n" + kUnrecognised, kNothing},
    {"MissingFile", nullptr, emu::Failure::None, std::string(kSuccess) + kEnv + kUnrecognised,
     kNothing},
    {"ReadFails", nullptr, emu::Failure::None, std::string(kSuccess) + kEnv + kUnrecognised,
     kNothing, true},
    {"InitFails", "Raspbian GNU\n", emu::Failure::Init,
     "bcm2835 init failed  !!! \r\nbcm2835_init: Unable to open /dev/mem: Permission denied\n", kNothing},
    // The pins are configured before SPI0 turns out to be out of reach; its pins are not.
    // The control lines go back to what they were: not the backlight on, the panel in reset.
    {"SpiBeginFails", "Raspbian GNU\n", emu::Failure::SpiBegin,
     std::string(kSuccess) + kEnv + "Raspbian\r\n" + kSpi + kNoSpi,
     "init=0 mapped=0 spi=0 pins=27,25,8,18"},
    {"SpiBeginFailsOverOtherSettings", "Raspbian GNU\n", emu::Failure::SpiBegin,
     std::string(kSuccess) + kEnv + "Raspbian\r\n" + kSpi + kNoSpi,
     "init=0 mapped=0 spi=0 18:high 25:fsel2 27:low pins=27,25,8,18", false, "pc",
     [] {
       bcm2835_init();
       bcm2835_gpio_fsel(emu::kPinBacklight, BCM2835_GPIO_FSEL_OUTP);
       bcm2835_gpio_write(emu::kPinBacklight, HIGH);
       bcm2835_gpio_fsel(emu::kPinDc, BCM2835_GPIO_FSEL_ALT5);
       bcm2835_gpio_write(emu::kPinReset, LOW);
       bcm2835_gpio_fsel(emu::kPinReset, BCM2835_GPIO_FSEL_OUTP);
       bcm2835_close();
     }},
    // On a Pi the device tree's model recognises it whatever the issue file says; the lines
    // printed are those of the issue check all the same.
    {"RaspbianOnAPi4", "Raspbian GNU\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Raspbian\r\n" + kSpi, kStarted, false, "pi4b"},
    {"DebianOnAPi4", "Debian GNU/Linux 12 \\n \\l\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Debian\r\n" + kSpi, kStarted, false, "pi4b"},
    {"ArchOnAPi4", "Arch Linux \\r (\\l)\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Arch\r\nUnrecognizable\r\n" + kSpi, kStarted, false, "pi4b"},
    {"NoIssueOnAPi4", nullptr, emu::Failure::None, std::string(kSuccess) + kEnv + kSpi, kStarted,
     false, "pi4b"},
    {"DebianOnAZero2W", "Debian GNU/Linux 12\n", emu::Failure::None,
     std::string(kSuccess) + kEnv + "Debian\r\n" + kSpi, kStarted, false, "zero2w"},
    // The RP1 boards are refused before the library is started.
    {"Pi5", "Raspbian GNU\n", emu::Failure::None, kRp1Refused, kUntouched, false, "pi5"},
    {"Pi500", "Debian GNU\n", emu::Failure::None, kRp1Refused, kUntouched, false, "pi500"},
    {"Cm5", nullptr, emu::Failure::None, kRp1Refused, kUntouched, false, "cm5"},
};

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, PrintsExactlyAndLeavesTheSocAsExpected) {
  const StartCase &c = GetParam();
  testsupport::TempDir dir;
  const std::string issue = dir.file("issue");
  if (c.issue != nullptr) {
    ASSERT_TRUE(testsupport::write_file(issue, c.issue));
  }
  if (c.issue_is_directory) {
    ASSERT_EQ(mkdir(issue.c_str(), 0700), 0);
  }
  const std::string view_file = dir.file("view");

  const auto run = testsupport::run_in_child([&] {
    setenv(kIssueVariable, issue.c_str(), 1);
    DEV_RST_PIN = DEV_DC_PIN = DEV_CS_PIN = DEV_BL_PIN = 0;   // as in a fresh process
    emu::Options o = quiet(c.failure);
    o.board = c.board;
    emu::reset(o);
    if (c.before) c.before();
    emu::clear_events();
    const bool started = DEV_ModuleInit() == 0;
    std::string view = "init=" + std::to_string(started) + " " + soc_view() + " pins=" +
                       std::to_string(DEV_RST_PIN) + "," + std::to_string(DEV_DC_PIN) + "," +
                       std::to_string(DEV_CS_PIN) + "," + std::to_string(DEV_BL_PIN);
    if (descriptor_open_on(issue)) view += " issue-left-open";
    if (descriptor_open_on("/memfd:bcm2835-emu")) view += " emulated-file-left-open";
    if (emu::events().empty() && emu::protocol_errors().empty()) view += " no-library-call";
    if (emu::counters().bytes != 0) view += " spi-bytes-sent";
    testsupport::write_file(view_file, view);
  });

  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, c.out);
  EXPECT_EQ(testsupport::read_file(view_file), c.soc);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase> &i) { return i.param.name; });

// --- The started device layer ------------------------------------------------------------

class StartedDevice : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kIssueVariable);   // the emulated Pi's own issue file: Raspbian
    emu::reset(quiet());
    ASSERT_EQ(DEV_ModuleInit(), 0);
    emu::clear_events();
  }
  void TearDown() override {
    if (emu::peripherals_mapped()) DEV_ModuleExit();
  }
};

TEST_F(StartedDevice, Spi0IsSetUpForThePanel) {
  const emu::SpiState spi = emu::spi_state();
  const std::string seen = "begun=" + std::to_string(spi.begun) +
                           " order=" + std::to_string(spi.bit_order) +
                           " mode=" + std::to_string(spi.data_mode) +
                           " cs=" + std::to_string(spi.chip_select) +
                           " cs0_active_high=" + std::to_string(spi.cs_active_high[0]) +
                           " hz=" + std::to_string(spi.requested_hz) +
                           " divider=" + std::to_string(spi.divider);
  // MSB first, mode 0, CE0 active low; on the default board, a Pi 4 (550 MHz core), the rate
  // that gives divider 10 by the library's 250 MHz reckoning: 55 MHz on the wire.
  EXPECT_EQ(seen, "begun=1 order=1 mode=0 cs=0 cs0_active_high=0 hz=25000000 divider=10");
}

TEST_F(StartedDevice, ExitReturnsTheSpiPinsAndKeepsTheBacklightOn) {
  DEV_ModuleExit();
  EXPECT_EQ(soc_view(), "mapped=0 spi=0 18:high 25:low 27:low");
  EXPECT_EQ(emu::counters().bytes, 0u);   // nothing was said to the panel
}

TEST_F(StartedDevice, PinModesAndLevelsTakeAnyNonZeroValueAndTheLow8BitsOfThePin) {
  DEV_GPIO_Mode(5, 2);
  DEV_Digital_Write(5, 2);
  DEV_GPIO_Mode(256 + 6, 1);   // reaches GPIO 6
  DEV_Digital_Write(256 + 6, 1);
  DEV_GPIO_Mode(27, 0);
  EXPECT_EQ(soc_view(),
            "mapped=1 spi=1 5:high 6:high 7:alt0 8:alt0 9:alt0 10:alt0 11:alt0 18:high 25:low");
  EXPECT_EQ(DEV_Digital_Read(5), 1);
  DEV_Digital_Write(5, 0);
  EXPECT_EQ(DEV_Digital_Read(5), 0);
  EXPECT_FALSE(emu::gpio_level(5));
}

TEST_F(StartedDevice, DelayAsksTheLibraryForTheTime) {
  const uint64_t before = emu::delay_total_ms();
  DEV_Delay_ms(1234);
  EXPECT_EQ(emu::delay_total_ms() - before, 1234u);
}

TEST_F(StartedDevice, WriteByteIsOneSingleByteTransfer) {
  DEV_SPI_WriteByte(0xA5);
  const emu::Counters n = emu::counters();
  EXPECT_EQ(n.transfer_calls, 1u);
  EXPECT_EQ(n.transfernb_calls, 0u);
  EXPECT_EQ(n.bytes, 1u);
  std::vector<uint32_t> bytes;
  for (const emu::Event &e : emu::events())
    if (e.kind == emu::EventKind::Byte) bytes.push_back(e.value);
  EXPECT_EQ(bytes, std::vector<uint32_t>{0xA5});
}

class WriteBlock : public StartedDevice, public testing::WithParamInterface<uint32_t> {};

// A row of the panel, and a block larger than any the driver sends: each is one transfer with
// CE0 held throughout, in order, and the caller's bytes stay as they were.
TEST_P(WriteBlock, IsOneTransferOfAllTheBytes) {
  const uint32_t length = GetParam();
  std::vector<uint8_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const std::vector<uint8_t> original = data;

  DEV_SPI_Write_nByte(data.data(), length);

  const emu::Counters n = emu::counters();
  EXPECT_EQ(n.transfernb_calls, 1u);
  EXPECT_EQ(n.transfer_calls, 0u);
  EXPECT_EQ(n.bytes_to_panel, length);
  std::vector<uint8_t> sent;
  uint32_t begins = 0;
  for (const emu::Event &e : emu::events()) {
    if (e.kind == emu::EventKind::TransferBegin) {
      ++begins;
      EXPECT_EQ(e.value, length);
    }
    if (e.kind == emu::EventKind::Byte) {
      EXPECT_TRUE(e.selected);
      sent.push_back(static_cast<uint8_t>(e.value));
    }
  }
  EXPECT_EQ(begins, 1u);
  EXPECT_EQ(sent, original);
  EXPECT_EQ(data, original);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriteBlock, testing::Values(1u, 480u, 10000u));

TEST_F(StartedDevice, I2cOperationsReachNoBusAndReadZero) {
  const emu::Counters before = emu::counters();
  DEV_I2C_Init(0x3C);
  I2C_Write_Byte(0x10, 0x20);
  EXPECT_EQ(I2C_Read_Byte(0x10), 0);
  EXPECT_EQ(I2C_Read_Word(0x10), 0);
  EXPECT_TRUE(emu::events().empty());
  EXPECT_EQ(emu::counters().bytes, before.bytes);
  EXPECT_EQ(soc_view(),
            "mapped=1 spi=1 7:alt0 8:alt0 9:alt0 10:alt0 11:alt0 18:high 25:low 27:low");
}

// --- SPI0's clock on each board -----------------------------------------------------------

// What the device layer asked the library for and the divider that gave, on a board with this
// device-tree model; a divider of 0 means the board is refused before the library starts.
struct ClockCase {
  const char *name;
  const char *board;
  const char *model;   // nullptr: the board's own
  uint16_t divider;
};
void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }

// Every board the emulator has, each at the smallest even divider that keeps the clock within
// the controller's 62.5 MHz from the highest core clock the board runs by default: 250 MHz
// gives 4, 400 MHz 8, 550 MHz (and a board not recognised) 10.
const ClockCase kClockCases[] = {
    {"Pi1B", "pi1b", nullptr, 4},
    {"Pi1BPlus", "pi1b+", nullptr, 4},
    {"Cm1", "cm1", nullptr, 4},
    {"Pi2B", "pi2b", nullptr, 4},
    {"Zero", "zero", nullptr, 4},
    {"ZeroW", "zerow", nullptr, 4},
    {"Zero2W", "zero2w", nullptr, 8},
    {"Pi3B", "pi3b", nullptr, 8},
    {"Pi3BPlus", "pi3b+", nullptr, 8},
    {"Cm3", "cm3", nullptr, 8},
    {"Pi4B", "pi4b", nullptr, 10},
    {"Pi400", "pi400", nullptr, 10},
    {"Cm4", "cm4", nullptr, 10},
    {"Pi5", "pi5", nullptr, 0},
    {"Pi500", "pi500", nullptr, 0},
    {"Cm5", "cm5", nullptr, 0},
    {"NotAPi", "pc", nullptr, 10},
    // Model texts the table has no board for, read word by word.
    {"Cm3Plus", "pc", "Raspberry Pi Compute Module 3 Plus Rev 1.0", 8},
    {"Cm4S", "pc", "Raspberry Pi Compute Module 4S Rev 1.0", 10},
    {"Pi2WithoutRevision", "pc", "Raspberry Pi 2", 4},
    {"FuturePi", "pc", "Raspberry Pi 7 Model B Rev 1.0", 10},
    {"FiftyIsNotFive", "pc", "Raspberry Pi 50 Rev 1.0", 10},
    {"ZeroTwoIsNotZero", "pc", "Raspberry Pi Zero 2", 8},
    {"OtherBoard", "pc", "Raspberry Pie 3 Model B", 10},
};

class SpiClock : public testing::TestWithParam<ClockCase> {};

TEST_P(SpiClock, IsTheLargestWithinTheControllersRating) {
  const ClockCase &c = GetParam();
  unsetenv(kIssueVariable);   // Raspbian: recognised on every board
  emu::Options o = quiet();
  o.board = c.board;
  if (c.model != nullptr) o.model = c.model;
  emu::reset(o);
  testing::internal::CaptureStdout();
  const int started = DEV_ModuleInit();
  testing::internal::GetCapturedStdout();
  const emu::SpiState spi = emu::spi_state();
  if (c.divider == 0) {
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(emu::events().empty()) << "the library was called";
    return;
  }
  ASSERT_EQ(started, 0);
  EXPECT_EQ(spi.requested_hz, 250000000u / c.divider);
  EXPECT_EQ(spi.divider, c.divider);
  EXPECT_LE(spi.clock_hz, emu::kPanelMaxClockHz);
  // Out of reset, then a NOP clocked at that rate.
  DEV_Delay_ms(1);
  DEV_Digital_Write(static_cast<uint16_t>(DEV_RST_PIN), 1);
  DEV_Delay_ms(5);
  DEV_SPI_WriteByte(0x00);
  EXPECT_EQ(emu::commands().size(), 1u);
  DEV_ModuleExit();
  EXPECT_EQ(emu::protocol_errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Boards, SpiClock, testing::ValuesIn(kClockCases),
                         [](const testing::TestParamInfo<ClockCase> &i) { return i.param.name; });

TEST(SpiClockBoards, EveryEmulatedBoardHasACase) {
  for (const emu::Board &b : emu::boards()) {
    bool found = false;
    for (const ClockCase &c : kClockCases) found |= c.model == nullptr && std::string(c.board) == b.id;
    EXPECT_TRUE(found) << b.id;
  }
}

// Start-up and stop as the library saw them, every call in order. SPI0's settings are checked
// as calls: after bcm2835_spi_begin most of them equal what the SoC already holds, so the
// resulting state alone would not show one missing.
TEST(StartUpOrder, TheLibrarySeesEveryCallInOrder) {
  unsetenv(kIssueVariable);
  const testsupport::TempDir dir;
  emu::Options o = quiet();
  o.trace_path = dir.file("trace");
  o.trace_level = emu::TraceLevel::Bytes;
  emu::reset(o);
  ASSERT_EQ(DEV_ModuleInit(), 0);
  DEV_ModuleExit();
  emu::reset(quiet());   // closes the trace

  // Every line at virtual time 0: nothing waits during start-up and stop.
  std::string expected;
  auto line = [&expected](const std::string &text) { expected.append("0.000 ").append(text).append("\n"); };
  const std::string spi_pins[] = {"7", "8", "9", "10", "11"};
  for (const char *text : {"init", "fsel 27 1", "reset held", "fsel 25 1", "fsel 8 1", "fsel 18 1", "write 18 1",
                           "backlight on"})
    line(text);
  for (const std::string &pin : spi_pins) line("fsel " + pin + " 4");
  for (const char *text : {"spi_begin", "bit_order 1", "mode 0", "speed_hz 25000000 10", "chip_select 0", "cs_polarity 0 0"})
    line(text);
  for (const std::string &pin : spi_pins) line("fsel " + pin + " 0");
  line("spi_end");
  line("close");
  EXPECT_EQ(testsupport::read_file(dir.file("trace")), expected);
}

}  // namespace

// The kernel backend of the device layer in this process, over the emulator's kernel front
// linked ahead of the C library: how data writes are joined into transfers, what flushes
// them, what the pins do, and what the stop leaves. Each case runs in a child process and says
// what the emulated Pi saw.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "bcm2835_emu.h"
#include "files.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

// "T<len>" for each transfer, "D<ms>" for each delay, "W<pin>=<level>" for each pin write but
// the kernel's own around each transfer (CE0), in the order the emulated Pi saw them.
std::string seen() {
  std::string s;
  for (const emu::Event &e : emu::events()) {
    switch (e.kind) {
      case emu::EventKind::TransferBegin: s += " T" + std::to_string(e.value); break;
      case emu::EventKind::Delay: s += " D" + std::to_string(e.value); break;
      case emu::EventKind::PinWrite:
        if (e.pin != emu::kPinCe0) s += " W" + std::to_string(e.pin) + "=" + std::to_string(e.value);
        break;
      default: break;
    }
  }
  return s.empty() ? s : s.substr(1);
}

// Starts the device layer on an emulated Pi 4 with spidev's buffer of `bufsiz`, runs `steps`
// and returns what the emulated Pi saw after the start-up, and the standard output.
struct Outcome {
  std::string seen, out, err;
  int status;
};

Outcome started(const std::function<void()> &steps, uint32_t bufsiz = 4096) {
  testsupport::TempDir dir;
  const std::string view = dir.file("view");
  const testsupport::RunResult r = testsupport::run_in_child([&] {
    emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    o.spidev_bufsiz = bufsiz;
    emu::reset(o);
    if (DEV_ModuleInit() != 0) return;
    emu::clear_events();
    steps();
    testsupport::write_file(view, seen());
  });
  return Outcome{testsupport::read_file(view), r.out, r.err, r.exited ? r.status : -1};
}

std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 0x5A); }

// Descriptors this process has open.
int open_descriptors() {
  int n = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (const dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n - 1;   // the listing's own
}

TEST(KernelBackend, DataWritesJoinUntilTheBufferIsFullAndFlushAtAPinWrite) {
  const Outcome o = started([] {
    const std::vector<uint8_t> row = bytes(480);
    for (int i = 0; i < 10; ++i) DEV_SPI_Write_nByte(row.data(), 480);   // 4800 bytes
    DEV_Digital_Write(25, 0);
  });
  EXPECT_EQ(o.seen, "T4096 T704 W25=0");
}

TEST(KernelBackend, ASingleByteGoesAloneAfterWhatIsJoined) {
  const Outcome o = started([] {
    const std::vector<uint8_t> row = bytes(480);
    DEV_SPI_Write_nByte(row.data(), 480);
    DEV_SPI_Write_nByte(row.data(), 480);
    DEV_SPI_WriteByte(0x2C);
    DEV_SPI_WriteByte(0x00);
  });
  EXPECT_EQ(o.seen, "T960 T1 T1");
}

// The panel flushes at the end of every window: the frame's last bytes go out then, not at
// the program's next wait.
TEST(KernelBackend, AFlushSendsWhatIsJoinedAndNothingMore) {
  const Outcome o = started([] {
    const std::vector<uint8_t> row = bytes(480);
    for (int i = 0; i < 10; ++i) DEV_SPI_Write_nByte(row.data(), 480);   // 4800 bytes
    DEV_SPI_Flush();
    DEV_SPI_Flush();
  });
  EXPECT_EQ(o.seen, "T4096 T704");
}

TEST(KernelBackend, ADelayFlushesFirst) {
  const Outcome o = started([] {
    const std::vector<uint8_t> data = bytes(10);
    DEV_SPI_Write_nByte(data.data(), 10);
    DEV_Delay_ms(5);
  });
  EXPECT_EQ(o.seen, "T10 D5");
}

// The kernel drives CE0 around each transfer: writing the chip-select pin does nothing, and
// does not cut a joined transfer in two.
TEST(KernelBackend, ChipSelectWritesDoNothing) {
  const Outcome o = started([] {
    const std::vector<uint8_t> data = bytes(10);
    DEV_SPI_Write_nByte(data.data(), 10);
    DEV_Digital_Write(static_cast<uint16_t>(DEV_CS_PIN), 0);
    DEV_GPIO_Mode(static_cast<uint16_t>(DEV_CS_PIN), 0);
    DEV_SPI_Write_nByte(data.data(), 10);
    DEV_Digital_Write(static_cast<uint16_t>(DEV_CS_PIN), 1);
    DEV_Delay_ms(1);
  });
  EXPECT_EQ(o.seen, "T20 D1");
}

// A buffer size that is no multiple of the kernel's message alignment is used to the byte.
TEST(KernelBackend, TransfersStayWithinAnUnevenBuffer) {
  const Outcome o = started([] {
    const std::vector<uint8_t> data = bytes(2000);
    DEV_SPI_Write_nByte(data.data(), 2000);
    DEV_Delay_ms(1);
  }, 1000);
  EXPECT_EQ(o.seen, "T1000 T1000 D1");
}

TEST(KernelBackend, PinsAreTheHeldLinesOnly) {
  testsupport::TempDir dir;
  const std::string view = dir.file("view");
  const testsupport::RunResult r = testsupport::run_in_child([&] {
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    if (DEV_ModuleInit() != 0) return;
    std::string s = "start " + std::to_string(DEV_Digital_Read(emu::kPinBacklight)) + std::to_string(DEV_Digital_Read(emu::kPinReset)) +
                    std::to_string(DEV_Digital_Read(emu::kPinDc));
    DEV_Digital_Write(27, 0);
    DEV_Digital_Write(25, 2);   // any value but 0 drives high
    s += " written " + std::to_string(DEV_Digital_Read(emu::kPinReset)) + std::to_string(DEV_Digital_Read(emu::kPinDc)) +
         " soc " + std::to_string(emu::gpio_level(emu::kPinReset)) + std::to_string(emu::gpio_level(emu::kPinDc));
    DEV_GPIO_Mode(25, 0);
    s += " input fsel " + std::to_string(emu::gpio_function(emu::kPinDc)) + " reads " + std::to_string(DEV_Digital_Read(emu::kPinDc));
    DEV_GPIO_Mode(25, 3);
    s += " output fsel " + std::to_string(emu::gpio_function(emu::kPinDc));
    s += " cs " + std::to_string(DEV_Digital_Read(emu::kPinCe0));
    DEV_Digital_Write(4, 1);
    s += " unheld " + std::to_string(emu::gpio_function(4)) + std::to_string(DEV_Digital_Read(4));
    s += " errors " + std::to_string(emu::protocol_error_count());
    testsupport::write_file(view, s);
  });
  ASSERT_TRUE(r.exited) << r.err;
  // The request makes DC low and the controller and the backlight run; an input reads what
  // its pull gives (DC's pull-down).
  EXPECT_EQ(testsupport::read_file(view),
            "start 110 written 01 soc 01 input fsel 0 reads 0 output fsel 1 cs 1 unheld 00 errors 0");
}

// The stop sends what is joined, then lets the lines and the device go; the lines stay as the
// program left them.
TEST(KernelBackend, ExitSendsWhatIsJoinedAndReleasesEverything) {
  testsupport::TempDir dir;
  const std::string view = dir.file("view");
  const testsupport::RunResult r = testsupport::run_in_child([&] {
    emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    emu::reset(o);
    const int before = open_descriptors();
    if (DEV_ModuleInit() != 0) return;
    emu::clear_events();
    const std::vector<uint8_t> data = bytes(5000);
    DEV_SPI_Write_nByte(data.data(), 5000);
    DEV_ModuleExit();
    std::string s = seen() + " left open " + std::to_string(open_descriptors() - before) + " backlight " +
                    std::to_string(emu::panel_state().backlight) + " fsel " +
                    std::to_string(emu::gpio_function(emu::kPinBacklight)) + std::to_string(emu::gpio_function(emu::kPinDc)) +
                    std::to_string(emu::gpio_function(emu::kPinReset));
    DEV_ModuleExit();   // a second stop finds nothing to do
    s += " again " + seen();
    testsupport::write_file(view, s);
  });
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(testsupport::read_file(view), "T4096 T904 left open 0 backlight 1 fsel 111 again T4096 T904");
}

// The backend holds one descriptor of the device however often it is set up again; what was
// joined goes out before the old one goes.
TEST(KernelBackend, SpiInitAgainKeepsOneDescriptor) {
  testsupport::TempDir dir;
  const std::string view = dir.file("view");
  const testsupport::RunResult r = testsupport::run_in_child([&] {
    emu::Options o;
    o.skip_delays = true;
    o.record_events = true;
    emu::reset(o);
    const int before = open_descriptors();
    if (DEV_ModuleInit() != 0) return;
    const int started = open_descriptors() - before;
    emu::clear_events();
    const std::vector<uint8_t> data = bytes(100);
    DEV_SPI_Write_nByte(data.data(), 100);
    DEV_SPI_Init(10000000);
    DEV_SPI_Init(20000000);
    std::string s = seen() + " started " + std::to_string(started) + " now " +
                    std::to_string(open_descriptors() - before);
    DEV_ModuleExit();
    s += " after exit " + std::to_string(open_descriptors() - before) + " error " +
         std::to_string(DEV_ModuleError());
    testsupport::write_file(view, s);
  });
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(testsupport::read_file(view), "T100 started 2 now 2 after exit 0 error 0");
}

// Making a held line an output keeps the level its latch holds, as over the bcm2835 library:
// the backlight stays on, and a level written while the line was an input is the one it takes.
TEST(KernelBackend, MakingAnOutputKeepsTheLevel) {
  testsupport::TempDir dir;
  const std::string view = dir.file("view");
  const testsupport::RunResult r = testsupport::run_in_child([&] {
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    if (DEV_ModuleInit() != 0) return;
    DEV_GPIO_Mode(emu::kPinBacklight, 1);
    std::string s = "backlight " + std::to_string(emu::gpio_level(emu::kPinBacklight)) +
                    std::to_string(emu::panel_state().backlight);
    DEV_GPIO_Mode(emu::kPinDc, 0);
    DEV_Digital_Write(emu::kPinDc, 1);
    s += " dc input fsel " + std::to_string(emu::gpio_function(emu::kPinDc));
    DEV_GPIO_Mode(emu::kPinDc, 1);
    s += " output fsel " + std::to_string(emu::gpio_function(emu::kPinDc)) + " level " +
         std::to_string(emu::gpio_level(emu::kPinDc)) + " reads " +
         std::to_string(DEV_Digital_Read(emu::kPinDc));
    s += " errors " + std::to_string(emu::protocol_error_count()) + " " +
         std::to_string(DEV_ModuleError());
    testsupport::write_file(view, s);
  });
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(testsupport::read_file(view), "backlight 11 dc input fsel 0 output fsel 1 level 1 reads 1 errors 0 0");
}

// The board where the bcm2835 backend's start-up line stands, on standard output; the devices
// the backend took on standard error. Quiet (the paint library's switch) leaves out both; a
// failure is said all the same.
TEST(KernelBackend, StartUpPrintsWhereThePanelIs) {
  const Outcome o = started([] {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Current environment: Raspberry Pi 4 Model B Rev 1.4\r\n");
  EXPECT_EQ(o.err,
            "SPI device /dev/spidev0.0: mode 0, 8-bit words, MSB first, 62500000 Hz, up to 4096 bytes a "
            "transfer\n"
            "GPIO chip /dev/gpiochip0 (pinctrl-bcm2711): GPIO 25, 27 and 18 held as lcd2inch\n");
}

TEST(KernelBackend, QuietLeavesOutTheStartUpLinesNotTheFailures) {
  const testsupport::RunResult quiet = testsupport::run_in_child([] {
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    Paint_SetQuiet(1);
    if (DEV_ModuleInit() != 0) _exit(9);
    DEV_ModuleExit();
  });
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const testsupport::RunResult refused = testsupport::run_in_child([] {
    emu::Options o;
    o.failure = emu::Failure::SpidevDenied;
    emu::reset(o);
    Paint_SetQuiet(1);
    _exit(DEV_ModuleInit());
  });
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "/dev/spidev0.0: permission denied: join the spi group (sudo usermod -aG spi $USER, then log "
            "in again) or run with sudo\n");
}

}  // namespace

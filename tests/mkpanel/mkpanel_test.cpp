/*
 * Checks that a panel configuration turned into a panel-mipi-dbi firmware file and config.txt
 * lines drives the controller as the C driver's own start-up does. A configuration begins from the
 * defaults and takes settings by name. Its firmware is compared with literal bytes, parsed back
 * against the init table, and replayed in the emulator beside a real LCD_Init. The last tests
 * compare the overlay text for the backlight and run the lcd2inch-mkpanel program itself in a
 * temporary directory. The emulator and the configuration in use are shared state, so the replay
 * tests release and restore them after each run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "LCD_2inch_init.h"
#include "bcm2835_emu.h"
#include "files.h"
#include "firmware.h"
#include "lcd_config.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

// Settings go through the same by-name setter that takes the option's name for its messages. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value, so a refused
// setting fails the test but still yields a configuration.
LCD_Config configured(const char *panel, const char *rotate) {
  LCD_Config c{};
  LCD_Config_Defaults(&c);
  LCD_ConfigError e{};
  EXPECT_EQ(LCD_Config_Set(&c, "panel", panel, "--panel", &e), 0);
  EXPECT_EQ(LCD_Config_Set(&c, "rotate", rotate, "--rotate", &e), 0);
  return c;
}

std::vector<uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }

TEST(Firmware, TheModulesFileByteForByte) {
  LCD_Config c{};
  LCD_Config_Defaults(&c);
  const std::vector<uint8_t> file = mkpanel::firmware_file(c);
  // The length 16 is explicit because the text holds zero bytes, at the first of which a plain C
  // string would end: 8 letters, 7 zeros and the version byte 1.
  std::vector<uint8_t> want = bytes(std::string("MIPI DBI\0\0\0\0\0\0\0\x01", 16));
  // Each entry is a command code, a parameter count, then that many parameters. 0x2A with 4 bytes
  // 00 00 01 3F spans columns 0 to 0x013F = 319, and 0x2B spans rows 0 to 239. Code 0x00 is no
  // command but a wait: 0x00, 1, 5 after 0x11 means 5 ms.
  const std::vector<uint8_t> sequence = {
      0x36, 1, 0x00, 0x3A, 1, 0x05, 0x21, 0, 0x2A, 4, 0x00, 0x00, 0x01, 0x3F,
      0x2B, 4, 0x00, 0x00, 0x00, 0xEF, 0xB2, 5, 0x0C, 0x0C, 0x00, 0x33, 0x33,
      0xB7, 1, 0x35, 0xBB, 1, 0x1F, 0xC0, 1, 0x2C, 0xC2, 1, 0x01, 0xC3, 1, 0x12,
      0xC4, 1, 0x20, 0xC6, 1, 0x0F, 0xD0, 2, 0xA4, 0xA1,
      0xE0, 14, 0xD0, 0x08, 0x11, 0x08, 0x0C, 0x15, 0x39, 0x33, 0x50, 0x36, 0x13, 0x14, 0x29, 0x2D,
      0xE1, 14, 0xD0, 0x08, 0x10, 0x08, 0x06, 0x06, 0x39, 0x44, 0x51, 0x0B, 0x16, 0x14, 0x2F, 0x31,
      0x21, 0, 0x11, 0, 0x00, 1, 5, 0x29, 0};
  want.insert(want.end(), sequence.begin(), sequence.end());
  EXPECT_EQ(file, want);
}

// Read back, every file is the driver's own sequence for that panel: MADCTL turned and BGR as
// the profile says, INVOFF where it wants no inversion, each wait a delay entry.
TEST(Firmware, ReadsBackAsTheSequenceForEachPanel) {
  const char *panels[] = {"240x240", "135x240,bgr", "240x280,no-invert"};
  for (const char *panel : panels) {
    for (const char *rotate : {"0", "90", "180", "270"}) {
      const LCD_Config c = configured(panel, rotate);
      std::vector<mkpanel::FirmwareCommand> read;
      std::string why;
      ASSERT_TRUE(mkpanel::parse_firmware(mkpanel::firmware_file(c), read, why)) << why;
      const lcd_init::Orientation o = lcd_init::orientation(c.profile, LCD_Config_Rotation(&c));
      std::vector<mkpanel::FirmwareCommand> want;
      for (const lcd_init::InitCommand &k : lcd_init::kInitSequence) {
        const lcd_init::InitCommand s = lcd_init::for_panel(k, c.profile, o);
        // params has room for more than a command uses; only the first count bytes belong to it.
        want.push_back({s.code, std::vector<uint8_t>(s.params.begin(), s.params.begin() + s.count)});
        // The wait follows its command as an entry of its own, so one table row can become two
        // file entries. Its length is a single byte, hence at most 255 ms.
        if (s.wait_ms != 0) want.push_back({0x00, {static_cast<uint8_t>(s.wait_ms)}});
      }
      // This stops the test on a mismatch, since the loop below indexes read by want's size.
      ASSERT_EQ(read.size(), want.size()) << panel << " " << rotate;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(read[i].code, want[i].code) << panel << " " << rotate << " #" << i;
        EXPECT_EQ(read[i].params, want[i].params) << panel << " " << rotate << " #" << i;
      }
      // want went through for_panel, so this checks the first parameter directly against the
      // orientation as well.
      EXPECT_EQ(read.front().params, std::vector<uint8_t>{o.madctl});
    }
  }
}

TEST(Firmware, RefusesWhatTheDriverRefuses) {
  LCD_Config c{};
  LCD_Config_Defaults(&c);
  const std::vector<uint8_t> good = mkpanel::firmware_file(c);
  struct Case {
    const char *name;
    std::vector<uint8_t> file;
    std::string why;
  };
  // The good file is 109 bytes: 16 of header and 93 of commands. It ends in 0x29, 0, so cut drops
  // both bytes and puts the code back alone, which leaves 108 bytes and an error at byte 107.
  std::vector<uint8_t> version = good, cut = good, magic = good;
  version[15] = 2;
  cut.pop_back();
  cut.pop_back();
  cut.push_back(0x29);
  // Byte 8 is the first zero after the letters, so "MIPI DBI" itself is intact here; the zeros
  // after it count as part of the magic.
  magic[8] = ' ';
  const Case cases[] = {
      {"version", version, "file format version 2, not 1"},
      {"magic", magic, "no \"MIPI DBI\" magic: not a panel-mipi-dbi firmware file"},
      {"no count", cut, "command at byte " + std::to_string(cut.size() - 1) + " has no parameter count"},
      {"empty", std::vector<uint8_t>(good.begin(), good.begin() + 16), "no commands"},
  };
  for (const Case &k : cases) {
    std::vector<mkpanel::FirmwareCommand> read;
    std::string why;
    EXPECT_FALSE(mkpanel::parse_firmware(k.file, read, why)) << k.name;
    EXPECT_EQ(why, k.why) << k.name;
  }
}

// The file replayed by the emulator as panel-mipi-dbi sends it (its own reset pulse, then each
// command with D/C low and its parameters with D/C high, delays as waits) leaves the controller
// exactly as our own start-up does.
class Replay : public testing::TestWithParam<const char *> {
 protected:
  // A test can end with the peripherals still mapped, also after a failed ASSERT, so they are
  // released only if mapped. Putting the defaults back keeps this panel from reaching the next
  // test.
  void TearDown() override {
    if (emu::peripherals_mapped()) DEV_ModuleExit();
    LCD_Config d{};
    LCD_Config_Defaults(&d);
    LCD_Config_Use(&d);
  }
  // The order matters: the emulator is reset first, then the configuration is put in use, and only
  // then does the module start with its pins and bus. Both runs begin here, so they start from the
  // same state.
  static void Start(const LCD_Config &c) {
    emu::Options o;
    o.skip_delays = true;
    emu::reset(o);
    LCD_Config_Use(&c);
    ASSERT_EQ(DEV_ModuleInit(), 0);
  }
  // Holds its contents by value, so the first run's record outlives the emulator reset that begins
  // the second.
  struct Ending {
    std::vector<emu::Command> commands;
    emu::PanelState state;
  };
  static Ending End() { return {emu::commands(), emu::panel_state()}; }
};

TEST_P(Replay, EndsInTheStateOfOurOwnStartUp) {
  const std::string panel = GetParam();
  // "135x240,bgr@90" splits at index 11 into the panel "135x240,bgr" and the rotation "90".
  const size_t at = panel.find('@');
  const LCD_Config c = configured(panel.substr(0, at).c_str(), panel.substr(at + 1).c_str());

  Start(c);
  LCD_Init();
  const Ending ours = End();
  // The first run is closed before the second Start, which initialises the module again.
  DEV_ModuleExit();

  const testsupport::TempDir dir;
  const std::vector<uint8_t> file = mkpanel::firmware_file(c);
  ASSERT_TRUE(testsupport::write_file(dir.file("panel.bin"), std::string(file.begin(), file.end())));
  Start(c);
  std::string why;
  ASSERT_TRUE(emu::replay_mipi_dbi(dir.file("panel.bin"), &why)) << why;
  const Ending replayed = End();

  ASSERT_EQ(replayed.commands.size(), ours.commands.size());
  for (size_t i = 0; i < ours.commands.size(); ++i) {
    EXPECT_EQ(replayed.commands[i].code, ours.commands[i].code) << i;
    EXPECT_EQ(replayed.commands[i].params, ours.commands[i].params) << i;
  }
  EXPECT_EQ(replayed.state.sleeping, ours.state.sleeping);
  EXPECT_EQ(replayed.state.display_on, ours.state.display_on);
  EXPECT_EQ(replayed.state.inverted, ours.state.inverted);
  EXPECT_EQ(replayed.state.colmod, ours.state.colmod);
  EXPECT_EQ(replayed.state.madctl, ours.state.madctl);
  EXPECT_EQ(replayed.state.col_start, ours.state.col_start);
  EXPECT_EQ(replayed.state.col_end, ours.state.col_end);
  EXPECT_EQ(replayed.state.row_start, ours.state.row_start);
  EXPECT_EQ(replayed.state.row_end, ours.state.row_end);
  // Equality alone would also hold if both runs left the panel asleep or dark, so the wanted end
  // state is checked outright.
  EXPECT_FALSE(replayed.state.sleeping);
  EXPECT_TRUE(replayed.state.display_on);
  EXPECT_EQ(emu::protocol_error_count(), 0u);

  // A file the driver would refuse is refused.
  ASSERT_TRUE(testsupport::write_file(dir.file("bad.bin"), std::string("MIPI DBI\0\0\0\0\0\0\0\x02", 16)));
  // The emulator has its own reader with its own wording, apart from parse_firmware's "file format
  // version 2, not 1".
  EXPECT_FALSE(emu::replay_mipi_dbi(dir.file("bad.bin"), &why));
  EXPECT_EQ(why, "file format version 2, the driver reads 1");
}

INSTANTIATE_TEST_SUITE_P(Panels, Replay,
                         testing::Values("240x320@0", "135x240,bgr@90", "240x280,no-invert@180"),
                         // Appended, not "P" + ...: GCC 12's false -Wrestrict in Release builds.
                         [](const testing::TestParamInfo<const char *> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and the parameters contain '@', ',' and '-', so the index is
                           // used: P0, P1, P2.
                           std::string name = "P";
                           name += std::to_string(info.index);
                           return name;
                         });

// The backlight's lines: gpio-backlight at full brightness; below it, on a line with hardware
// PWM, the overlay's pwm-backlight at its level nearest the brightness (of 0 6 8 12 16 24 32 40
// 48 64 96 128 160 192 224 255), on the BCM2835's channel, with the RP1's in a [pi5] section
// where it differs; gpio-backlight where the overlay cannot dim (no PWM, or active low).
TEST(Firmware, TheBacklightLinesFollowTheBrightness) {
  struct Case {
    // lines is the whole text expected after the dc and reset line; unlike is the expected notice,
    // empty in every row but GPIO 22's.
    const char *bl, *brightness, *lines, *unlike;
  };
  // The level is an index into the list above: 50 % of 255 is 127.5, nearest 128, index 11; 25 %
  // is 63.75, nearest 64, index 9; 3 % is 7.65, nearest 8, index 2.
  const Case cases[] = {
      {"18", "100", "dtparam=backlight-gpio=18\n", ""},
      {"18", "50",
       "dtparam=backlight-pwm,backlight-pwm-gpio=18,backlight-pwm-func=2,backlight-def-brightness=11\n"
       "[pi5]\ndtparam=backlight-pwm-chan=2\n[all]\n",
       ""},
      {"19", "100", "dtparam=backlight-gpio=19\n", ""},
      {"19", "3",
       "dtparam=backlight-pwm,backlight-pwm-gpio=19,backlight-pwm-func=2,backlight-pwm-chan=1,"
       "backlight-def-brightness=2\n[pi5]\ndtparam=backlight-pwm-chan=3\n[all]\n",
       ""},
      {"12", "25",
       "dtparam=backlight-pwm,backlight-pwm-gpio=12,backlight-pwm-func=4,backlight-def-brightness=9\n", ""},
      {"13", "0",
       "dtparam=backlight-pwm,backlight-pwm-gpio=13,backlight-pwm-func=4,backlight-pwm-chan=1,"
       "backlight-def-brightness=0\n",
       ""},
      {"13:low", "50", "dtparam=backlight-gpio=13\n", ""},
      {"22", "50", "dtparam=backlight-gpio=22\n",
       "brightness 50 %: GPIO 22 has no hardware PWM (GPIO 12, 13, 18 and 19 have), so the overlay "
       "turns the backlight on or off"},
      {"none", "50", "", ""},
  };
  for (const Case &k : cases) {
    LCD_Config c{};
    LCD_Config_Defaults(&c);
    LCD_ConfigError e{};
    ASSERT_EQ(LCD_Config_Set(&c, "bl", k.bl, "--bl", &e), 0) << k.bl;
    ASSERT_EQ(LCD_Config_Set(&c, "brightness", k.brightness, "--brightness", &e), 0) << k.brightness;
    const std::string all = mkpanel::config_txt(c, "panel");
    const std::string before = "dtparam=dc-gpio=25,reset-gpio=27\n";
    const size_t at = all.find(before);
    // Without this stop, npos plus the length would wrap round to a small offset and compare the
    // wrong text.
    ASSERT_NE(at, std::string::npos) << all;
    // The comparison runs to the end of the output, so a stray trailing line fails too.
    EXPECT_EQ(all.substr(at + before.size()), k.lines) << k.bl << " " << k.brightness;
    EXPECT_EQ(mkpanel::backlight_unlike(c), k.unlike) << k.bl << " " << k.brightness;
  }
}

TEST(Program, WritesTheFileAndPrintsTheOverlayLines) {
  testsupport::TempDir dir;
  testsupport::RunOptions opts;
  opts.cwd = dir.path();
  // Settings in the environment of whoever runs the tests would otherwise change the output.
  opts.unset = {"LCD2INCH_CONFIG", "LCD2INCH_PANEL", "LCD2INCH_ROTATE", "LCD2INCH_DC",
                "LCD2INCH_RST", "LCD2INCH_BL", "LCD2INCH_SPI", "LCD2INCH_SPI_HZ",
                "LCD2INCH_BRIGHTNESS"};
  const testsupport::RunResult run = testsupport::run_program(
      "lcd2inch-mkpanel", {"--panel", "172x320", "--rotate", "270", "--spi", "0.1", "--rst",
                           "none", "--dc", "24", "--spi-hz", "40000000"}, opts);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Turned by 270, the 172 x 320 panel becomes 320 wide and 172 high, and its offset of 34 falls
  // on y. With no reset line, reset-gpio is left out of the dc line.
  EXPECT_EQ(run.out,
            "dtoverlay=mipi-dbi-spi,spi0-1,speed=40000000,write-only\n"
            "dtparam=width=320,height=172,x-offset=0,y-offset=34\n"
            "dtparam=dc-gpio=24\n"
            "dtparam=backlight-gpio=18\n");
  const std::string file = testsupport::read_file(dir.file("panel.bin"));
  std::vector<mkpanel::FirmwareCommand> read;
  std::string why;
  ASSERT_TRUE(mkpanel::parse_firmware(bytes(file), read, why)) << why;
  // No reset line: the controller is reset by command first.
  ASSERT_GE(read.size(), 3u);
  EXPECT_EQ(read[0].code, 0x01);
  EXPECT_EQ(read[1].code, 0x00);
  // The 120 ms wait has to stand between the reset and the first setting, 0x36.
  EXPECT_EQ(read[1].params, std::vector<uint8_t>{120});
  EXPECT_EQ(read[2].code, 0x36);
  // 0xA0 is 0x80 + 0x20: row order reversed, and rows and columns exchanged.
  EXPECT_EQ(read[2].params, std::vector<uint8_t>{0xA0});

  // A refused configuration: one line with where and why, status 1, no file.
  testsupport::TempDir other;
  opts.cwd = other.path();
  const std::string conf = other.file("bad.conf");
  ASSERT_TRUE(testsupport::write_file(conf, "dc = 25\nbl = 10\n"));
  // The same name is also in opts.unset; the error expected below comes from this file, so the
  // value set here must win.
  opts.env = {"LCD2INCH_CONFIG=" + conf};
  const testsupport::RunResult bad = testsupport::run_program("lcd2inch-mkpanel", {}, opts);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "lcd2inch-mkpanel: wiring: bl on GPIO 10: GPIO 10 is a line of SPI bus 0\n");
  EXPECT_EQ(testsupport::read_file(other.file("panel.bin")), "");

  // The refused configuration is still in the environment, so status 2 here and 0 for --help show
  // that neither is stopped by it. Usage after a wrong option goes to stderr, while requested help
  // goes to stdout.
  const testsupport::RunResult usage = testsupport::run_program("lcd2inch-mkpanel", {"--nope"}, opts);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("Usage: lcd2inch-mkpanel"), std::string::npos);
  const testsupport::RunResult help = testsupport::run_program("lcd2inch-mkpanel", {"--help"}, opts);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--spi-hz"), std::string::npos);
}

}  // namespace

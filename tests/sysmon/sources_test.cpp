// The system's readers on small fixture files, the texts the screen makes of readings, and how
// the changed rectangles are found.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"
#include "printers.h"
#include "sysmon.h"

using testsupport::TempDir;

namespace {

// The path of a fixture file holding these bytes, or of no file at all.
class Fixture {
 public:
  std::string file(const std::optional<std::string> &contents) {
    std::string name = "f";
    name += std::to_string(++count_);
    const std::string path = dir_.file(name);
    if (contents) {
      EXPECT_TRUE(testsupport::write_file(path, *contents));
    }
    return path;
  }

 private:
  TempDir dir_;
  int count_ = 0;
};

struct CpuCase {
  const char *name;
  std::optional<std::string> stat;
  std::optional<sysmon::CpuTimes> times;
};
void PrintTo(const CpuCase &c, std::ostream *os) { *os << c.name; }

const CpuCase kCpuCases[] = {
    // Guest time is part of user time already: only the first eight count.
    {"AllTenFields", "cpu  10 20 30 400 50 6 7 8 9 10\ncpu0 5 10 15 200 25 3 3 4 4 5\n",
     sysmon::CpuTimes{81, 531}},
    {"FourFieldsOfOldKernels", "cpu 1 2 3 4\n", sysmon::CpuTimes{6, 10}},
    {"LargeCounters", "cpu  4294967296 0 0 8589934592 0 0 0 0 0 0\n",
     sysmon::CpuTimes{4294967296, 12884901888}},
    {"TooFewFields", "cpu 1 2 3\n", std::nullopt},
    {"FirstLineNotTheTotal", "cpu0 1 2 3 4\ncpu 1 2 3 4\n", std::nullopt},
    {"NotANumber", "cpu  1 2 x 4\n", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Missing", std::nullopt, std::nullopt},
};

class CpuTimesFile : public testing::TestWithParam<CpuCase> {};

TEST_P(CpuTimesFile, ReadsTheTotalLine) {
  Fixture f;
  const std::optional<sysmon::CpuTimes> t = sysmon::read_cpu_times(f.file(GetParam().stat));
  ASSERT_EQ(t.has_value(), GetParam().times.has_value());
  if (!t) return;
  EXPECT_EQ(t->busy, GetParam().times->busy);
  EXPECT_EQ(t->total, GetParam().times->total);
}

INSTANTIATE_TEST_SUITE_P(Cases, CpuTimesFile, testing::ValuesIn(kCpuCases),
                         [](const testing::TestParamInfo<CpuCase> &i) { return i.param.name; });

TEST(CpuPercent, IsTheBusyShareOfTheIntervalRounded) {
  struct Case {
    sysmon::CpuTimes before, after;
    std::optional<unsigned> percent;
  };
  const Case cases[] = {
      {{0, 0}, {25, 100}, 25u},
      {{100, 1000}, {101, 1003}, 33u},    // 33.3
      {{100, 1000}, {102, 1003}, 67u},    // 66.7
      {{100, 1000}, {100, 1200}, 0u},
      {{100, 1000}, {300, 1200}, 100u},
      {{100, 1000}, {400, 1200}, 100u},   // idle counted back: no more than all of it
      {{100, 1000}, {100, 1000}, std::nullopt},   // no time passed
      {{100, 1000}, {150, 900}, std::nullopt},    // the counters went back
      {{100, 1000}, {50, 1100}, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sysmon::cpu_percent(c.before, c.after), c.percent)
        << testing::PrintToString(c.before) << " -> " << testing::PrintToString(c.after);
}

TEST(Temperature, IsTheZonesMilliDegrees) {
  struct Case {
    std::optional<std::string> contents;
    std::optional<int32_t> mc;
  };
  const Case cases[] = {
      {"48312\n", 48312}, {"48312", 48312}, {"-5000\n", -5000}, {"0\n", 0},
      {"2147483647\n", 2147483647}, {"2147483648\n", std::nullopt}, {"99999999999999999999\n", std::nullopt},
      {"48312 C\n", std::nullopt}, {"warm\n", std::nullopt}, {"\n", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  Fixture f;
  for (const Case &c : cases)
    EXPECT_EQ(sysmon::read_temperature(f.file(c.contents)), c.mc) << testing::PrintToString(c.contents);
}

constexpr char kMeminfo[] =
    "MemTotal:        3884096 kB\n"
    "MemFree:          912344 kB\n"
    "MemAvailable:    2973124 kB\n"
    "Buffers:           81652 kB\n"
    "Cached:          2012204 kB\n"
    "HugePages_Total:       0\n";

TEST(Memory, TakesTotalAndAvailable) {
  Fixture f;
  const std::optional<sysmon::Memory> m = sysmon::read_memory(f.file(kMeminfo));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->total_kib, 3884096u);
  EXPECT_EQ(m->available_kib, 2973124u);

  const std::optional<sysmon::Memory> reordered =
      sysmon::read_memory(f.file("MemAvailable: 10 kB\nSwapTotal: 0 kB\nMemTotal: 20 kB\n"));
  ASSERT_TRUE(reordered.has_value());
  EXPECT_EQ(reordered->total_kib, 20u);
  EXPECT_EQ(reordered->available_kib, 10u);
}

TEST(Memory, WithoutEitherFigureIsNoReading) {
  Fixture f;
  // Kernels before 3.14 have no MemAvailable.
  EXPECT_FALSE(sysmon::read_memory(f.file("MemTotal: 20 kB\nMemFree: 10 kB\n")).has_value());
  EXPECT_FALSE(sysmon::read_memory(f.file("MemAvailable: 10 kB\n")).has_value());
  EXPECT_FALSE(sysmon::read_memory(f.file("MemTotal: 20 MB\nMemAvailable: 10 kB\n")).has_value());
  EXPECT_FALSE(sysmon::read_memory(f.file("")).has_value());
  EXPECT_FALSE(sysmon::read_memory(f.file(std::nullopt)).has_value());
}

// The sources over a folder laid out as the system's root: the CPU's load over the interval
// between two readings of /proc/stat, the first of them taken when the sources are made.
TEST(SystemSources, ReadTheFilesUnderTheirRoot) {
  TempDir root;
  std::filesystem::create_directories(root.file("proc"));
  std::filesystem::create_directories(root.file("sys/class/thermal/thermal_zone0"));
  ASSERT_TRUE(testsupport::write_file(root.file("proc/stat"), "cpu  100 0 0 900 0 0 0 0 0 0\n"));
  ASSERT_TRUE(testsupport::write_file(root.file("proc/meminfo"), kMeminfo));
  ASSERT_TRUE(testsupport::write_file(root.file("sys/class/thermal/thermal_zone0/temp"), "51234\n"));

  const sysmon::Sources s = sysmon::system_sources(root.path());
  ASSERT_TRUE(testsupport::write_file(root.file("proc/stat"), "cpu  130 0 10 960 0 0 0 0 0 0\n"));
  EXPECT_EQ(s.cpu_percent(), 40u);    // 40 busy of 100
  EXPECT_EQ(s.cpu_percent(), std::nullopt);   // no time since
  ASSERT_TRUE(testsupport::write_file(root.file("proc/stat"), "cpu  140 0 10 1050 0 0 0 0 0 0\n"));
  EXPECT_EQ(s.cpu_percent(), 10u);

  EXPECT_EQ(s.temperature_mc(), 51234);
  std::filesystem::remove(root.file("sys/class/thermal/thermal_zone0/temp"));
  EXPECT_EQ(s.temperature_mc(), std::nullopt);

  const std::optional<sysmon::Memory> m = s.memory();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->available_kib, 2973124u);
}

TEST(SystemSources, WithoutProcStatTheLoadIsNotKnown) {
  TempDir root;
  const sysmon::Sources s = sysmon::system_sources(root.path());
  EXPECT_EQ(s.cpu_percent(), std::nullopt);
  EXPECT_EQ(s.memory(), std::nullopt);
  EXPECT_EQ(s.temperature_mc(), std::nullopt);
}

TEST(SystemSources, HostNameIsTheKernels) {
  const std::string kernel = testsupport::read_file("/proc/sys/kernel/hostname");
  ASSERT_FALSE(kernel.empty());
  EXPECT_EQ(sysmon::host_name() + "\n", kernel);
}

TEST(SystemSources, AddressIsNoneOrAnIpv4AddressOutsideLoopback) {
  const std::string address = sysmon::first_ipv4_address();
  if (address.empty()) GTEST_SKIP() << "no interface with an IPv4 address is up";
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(ntohl(parsed.s_addr) >> 24, 127u) << address;
}

// In UTC the time of day is the seconds since the epoch taken apart; the clock may tick
// between the two readings.
TEST(SystemSources, ClockGivesTheTimeOfDay) {
  const char *saved = std::getenv("TZ");
  const std::string saved_tz = saved ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  const std::time_t before = std::time(nullptr);
  const TimeRecord t = sysmon::local_time();
  const std::time_t after = std::time(nullptr);
  if (saved) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  const long long got = t.Hour * 3600LL + t.Minute * 60LL + t.Second;
  EXPECT_TRUE(got == static_cast<long long>(before % 86400) || got == static_cast<long long>(after % 86400))
      << int{t.Hour} << ":" << int{t.Minute} << ":" << int{t.Second};
  EXPECT_GE(t.Year, 2024);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31);
}

struct FormatCase {
  const char *name;
  sysmon::Readings readings;
  sysmon::Texts texts;
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

sysmon::Readings readings(std::string host, std::string address, std::optional<unsigned> cpu,
                          std::optional<int32_t> mc, std::optional<sysmon::Memory> memory) {
  sysmon::Readings r;
  r.host = std::move(host);
  r.address = std::move(address);
  r.cpu_percent = cpu;
  r.temperature_mc = mc;
  r.memory = memory;
  return r;
}

const FormatCase kFormatCases[] = {
    {"Typical", readings("raspberrypi", "192.168.1.23", 37, 48312, sysmon::Memory{3884096, 2973124}),
     {"raspberrypi", "192.168.1.23", " 37%", "48.3 C", " 23%", "889 / 3793 MiB"}},
    {"NothingKnown", readings("", "", std::nullopt, std::nullopt, std::nullopt),
     {"--", "--", "  --", "--", "  --", ""}},
    {"Extremes", readings("h", "255.255.255.255", 100, 100000, sysmon::Memory{1024, 0}),
     {"h", "255.255.255.255", "100%", "100.0 C", "100%", "1 / 1 MiB"}},
    {"Idle", readings("h", "10.0.0.1", 0, 0, sysmon::Memory{2048, 2048}),
     {"h", "10.0.0.1", "  0%", "0.0 C", "  0%", "0 / 2 MiB"}},
    {"OutOfRange", readings("h", "10.0.0.1", 250, 48349, sysmon::Memory{1000, 5000}),
     {"h", "10.0.0.1", "100%", "48.3 C", "  0%", "0 / 0 MiB"}},
    {"RoundedHalfAwayFromZero", readings("h", "a", 1, 48350, sysmon::Memory{200, 101}),
     {"h", "a", "  1%", "48.4 C", " 50%", "0 / 0 MiB"}},
    {"BelowZero", readings("h", "a", 1, -5049, std::nullopt), {"h", "a", "  1%", "-5.0 C", "  --", ""}},
    {"JustBelowZero", readings("h", "a", 1, -50, std::nullopt), {"h", "a", "  1%", "-0.1 C", "  --", ""}},
    {"RoundsToZero", readings("h", "a", 1, -49, std::nullopt), {"h", "a", "  1%", "0.0 C", "  --", ""}},
    {"NoTotal", readings("h", "a", 1, 1, sysmon::Memory{0, 0}), {"h", "a", "  1%", "0.0 C", "  --", ""}},
    // The line holds 21 characters of Font20; the fonts have printable ASCII only.
    {"LongHostCut", readings("a-much-longer-host-name-than-fits", "a", 1, 1, std::nullopt),
     {"a-much-longer-host-na", "a", "  1%", "0.0 C", "  --", ""}},
    {"UnprintableReplaced", readings("pi\tb\xC3\xA4r", "a", 1, 1, std::nullopt),
     {"pi?b??r", "a", "  1%", "0.0 C", "  --", ""}},
};

class Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Format, GivesTheTextsAsDrawn) {
  const sysmon::Texts got = sysmon::format(GetParam().readings);
  const sysmon::Texts &want = GetParam().texts;
  EXPECT_EQ(got.host, want.host);
  EXPECT_EQ(got.address, want.address);
  EXPECT_EQ(got.cpu, want.cpu);
  EXPECT_EQ(got.temperature, want.temperature);
  EXPECT_EQ(got.memory, want.memory);
  EXPECT_EQ(got.memory_detail, want.memory_detail);
}

INSTANTIATE_TEST_SUITE_P(Cases, Format, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase> &i) { return i.param.name; });

struct Change {
  unsigned x, y;
};
struct RectsCase {
  const char *name;
  std::vector<Change> changes;
  std::vector<sysmon::Rect> rects;
};
void PrintTo(const RectsCase &c, std::ostream *os) { *os << c.name; }

const RectsCase kRectsCases[] = {
    {"NoChange", {}, {}},
    {"OnePixel", {{5, 7}}, {{5, 7, 6, 8}}},
    {"Corners", {{0, 0}, {239, 319}}, {{0, 0, 1, 1}, {239, 319, 240, 320}}},
    {"SevenColumnsApartStayTogether", {{10, 50}, {18, 60}}, {{10, 50, 19, 61}}},
    {"EightColumnsApartAreSentApart", {{10, 50}, {19, 60}}, {{10, 50, 11, 51}, {19, 60, 20, 61}}},
    {"SameColumnFarApartRows", {{3, 0}, {3, 319}}, {{3, 0, 4, 320}}},
    {"RowsOfABandAreTheirUnion", {{3, 100}, {4, 5}, {5, 200}}, {{3, 5, 6, 201}}},
};

class ChangedRects : public testing::TestWithParam<RectsCase> {};

TEST_P(ChangedRects, CoverTheChangesBandByBand) {
  const std::vector<uint8_t> before(240 * 320 * 2, 0x00);
  std::vector<uint8_t> now = before;
  for (const Change &c : GetParam().changes) now[2 * (c.y * 240 + c.x) + 1] = 0x01;   // low byte alone
  EXPECT_EQ(sysmon::changed_rects(now, before), GetParam().rects);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedRects, testing::ValuesIn(kRectsCases),
                         [](const testing::TestParamInfo<RectsCase> &i) { return i.param.name; });

TEST(ChangedRectsWhole, EveryPixelChangedIsTheWholePanel) {
  const std::vector<uint8_t> before(240 * 320 * 2, 0x00);
  const std::vector<uint8_t> now(240 * 320 * 2, 0x80);   // high bytes too
  EXPECT_EQ(sysmon::changed_rects(now, before), (std::vector<sysmon::Rect>{{0, 0, 240, 320}}));
}

}  // namespace

// The emulated Pi's files at their real paths, through every way a program opens a file, and
// every other path left to the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "bcm2835_emu.h"
#include "files.h"
#include "subprocess.h"

namespace emu = bcm2835_emu;

namespace {

constexpr char kModel[] = "/sys/firmware/devicetree/base/model";
constexpr char kProcModel[] = "/proc/device-tree/model";
constexpr char kIssue[] = "/etc/issue";
constexpr char kDefaultIssue[] = "Raspbian GNU/Linux 10 \\n \\l\n\n";

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

// The ways a program opens a file for reading; each gives the contents, or "errno N".
struct Opener {
  const char *name;
  std::function<std::string(const char *)> read;
};

std::string by_fd(int fd) {
  if (fd < 0) return "errno " + std::to_string(errno);
  std::string s = read_all(fd);
  close(fd);
  return s;
}

const Opener kOpeners[] = {
    {"open", [](const char *p) { return by_fd(open(p, O_RDONLY)); }},
    {"open64", [](const char *p) { return by_fd(open64(p, O_RDONLY | O_CLOEXEC)); }},
    {"openat", [](const char *p) { return by_fd(openat(AT_FDCWD, p, O_RDONLY)); }},
    {"openat64", [](const char *p) { return by_fd(openat64(AT_FDCWD, p, O_RDONLY)); }},
    {"fopen", [](const char *p) {
       FILE *f = std::fopen(p, "rb");
       if (f == nullptr) return "errno " + std::to_string(errno);
       std::string s;
       for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
       std::fclose(f);
       return s;
     }},
    {"ifstream", [](const char *p) {
       std::ifstream in(p, std::ios::binary);
       if (!in) return std::string("cannot open");
       return std::string(std::istreambuf_iterator<char>(in), {});
     }},
};

class Files : public testing::Test {
 protected:
  void SetUp() override { unsetenv("BCM2835_EMU_ISSUE"); }
  void TearDown() override { emu::reset(emu::Options{}); }
};

TEST_F(Files, TheModelIsTheBoardsWithItsNul) {
  for (const emu::Board &b : emu::boards()) {
    SCOPED_TRACE(b.id);
    emu::Options o;
    o.board = b.id;
    emu::reset(o);
    for (const Opener &op : kOpeners) {
      SCOPED_TRACE(op.name);
      for (const char *path : {kModel, kProcModel}) {
        const std::string got = op.read(path);
        if (b.model == nullptr) {
          EXPECT_TRUE(got == "errno " + std::to_string(ENOENT) || got == "cannot open") << got;
        } else {
          EXPECT_EQ(got, std::string(b.model) + '\0');
        }
      }
    }
  }
}

TEST_F(Files, TheIssueIsRaspbianOrTheNamedFile) {
  emu::reset(emu::Options{});
  for (const Opener &op : kOpeners) EXPECT_EQ(op.read(kIssue), kDefaultIssue) << op.name;

  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::write_file(dir.file("issue"), "Debian GNU/Linux 12 \\n \\l\n"));
  setenv("BCM2835_EMU_ISSUE", dir.file("issue").c_str(), 1);
  for (const Opener &op : kOpeners) EXPECT_EQ(op.read(kIssue), "Debian GNU/Linux 12 \\n \\l\n") << op.name;
  setenv("BCM2835_EMU_ISSUE", dir.file("none").c_str(), 1);
  EXPECT_EQ(kOpeners[0].read(kIssue), "errno " + std::to_string(ENOENT));
}

TEST_F(Files, WritingIsRefusedAsOnAPi) {
  emu::reset(emu::Options{});
  for (const char *path : {kIssue, kModel, kProcModel}) {
    SCOPED_TRACE(path);
    for (const int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_TRUNC, O_WRONLY | O_CREAT}) {
      errno = 0;
      EXPECT_EQ(open(path, flags, 0644), -1) << flags;
      EXPECT_EQ(errno, EACCES);
    }
    for (const char *mode : {"w", "r+", "a"}) {
      errno = 0;
      EXPECT_EQ(std::fopen(path, mode), nullptr) << mode;
      EXPECT_EQ(errno, EACCES);
    }
    const int fd = open(path, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), -1) << "a read-only file";
    close(fd);
  }
}

TEST_F(Files, DescriptorsAreClosedOnExecOnlyWhenAsked) {
  emu::reset(emu::Options{});
  const int plain = open(kModel, O_RDONLY);
  const int cloexec = open(kModel, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  ASSERT_GE(cloexec, 0);
  EXPECT_EQ(fcntl(plain, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(cloexec, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(plain);
  close(cloexec);
}

// Paths that only look like the emulated ones, and every other file, are the host's.
TEST_F(Files, EveryOtherPathIsTheHosts) {
  emu::Options o;
  o.board = "pi4b";
  emu::reset(o);
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::write_file(dir.file("model"), "host file"));
  for (const Opener &op : kOpeners) EXPECT_EQ(op.read(dir.file("model").c_str()), "host file") << op.name;

  const int fd = open(dir.file("new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << "open passes its mode on";
  close(fd);
  EXPECT_EQ(testsupport::read_file(dir.file("new")), "");

  const int at = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(at, 0);
  EXPECT_EQ(by_fd(openat(at, "model", O_RDONLY)), "host file");
  close(at);
  EXPECT_NE(kOpeners[0].read("/etc/../etc/issue"), kDefaultIssue) << "only the exact path";
}

}  // namespace

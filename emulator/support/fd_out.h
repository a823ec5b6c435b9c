// A file written through a fixed buffer with write(2), keeping a running CRC-32 of what passes
// (the PNG chunks need it): usable on the stop path, which may run in a signal handler.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/crc32.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

// The files the emulator keeps open through a run (the trace, the animation) have descriptors
// from here up, above those a program picks itself: a shell's redirection (dash's exec 3>file)
// takes one of 0 to 9, closing or replacing what is there, and the emulator's file with it.
constexpr int kOwnFdBase = 100;

// `fd` moved there (its old number closed); left where it is when that fails (a lower limit of
// descriptors).
inline int kept_high(int fd) {
  if (fd < 0 || fd >= kOwnFdBase) return fd;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, kOwnFdBase);
  if (high < 0) return fd;
  close(fd);
  return high;
}

class FdOut {
 public:
  explicit FdOut(const char *path)
      : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), ok_(fd_ >= 0),
        owned_(true) {}
  // Writes into a file that stays open, from this offset on (an animation grows frame by frame).
  FdOut(int fd, off_t offset)
      : fd_(fd), ok_(fd >= 0 && lseek(fd, offset, SEEK_SET) == offset), owned_(false),
        written_(offset) {}
  ~FdOut() { finish(); }
  FdOut(const FdOut &) = delete;
  FdOut &operator=(const FdOut &) = delete;

  void put(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    crc_ = crc32_feed(crc_, p, n);
    while (n > 0) {
      size_t take = sizeof buf_ - len_ < n ? sizeof buf_ - len_ : n;
      std::memcpy(buf_ + len_, p, take);
      len_ += take;
      p += take;
      n -= take;
      if (len_ == sizeof buf_) flush();
    }
  }
  void put(const Text &t) { put(t.data(), t.size()); }
  void be32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    put(b, 4);
  }
  void start_crc() { crc_ = kCrc32Start; }
  uint32_t crc() const { return ~crc_; }
  off_t position() const { return written_ + off_t(len_); }
  bool finish() {
    if (fd_ >= 0) {
      flush();
      if (owned_ && close(fd_) != 0) ok_ = false;
      fd_ = -1;
    }
    return ok_;
  }

 private:
  void flush() {
    if (len_ > 0 && ok_ && !write_all(fd_, buf_, len_)) ok_ = false;
    written_ += off_t(len_);
    len_ = 0;
  }
  int fd_;
  bool ok_;
  bool owned_;
  off_t written_ = 0;
  uint8_t buf_[8192];
  size_t len_ = 0;
  uint32_t crc_ = kCrc32Start;
};

}  // namespace bcm2835_emu::detail

// A file written through a fixed buffer with write(2), keeping a running CRC-32 of what passes
// (the PNG chunks need it): usable on the stop path, which may run in a signal handler.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emu_text.h"

namespace bcm2835_emu::detail {

class FdOut {
 public:
  explicit FdOut(const char *path)
      : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), ok_(fd_ >= 0) {}
  ~FdOut() { finish(); }
  FdOut(const FdOut &) = delete;
  FdOut &operator=(const FdOut &) = delete;

  void put(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i) crc_ = kCrcTable[(crc_ ^ p[i]) & 0xFF] ^ (crc_ >> 8);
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
  void start_crc() { crc_ = 0xFFFFFFFFu; }
  uint32_t crc() const { return ~crc_; }
  bool finish() {
    if (fd_ >= 0) {
      flush();
      if (close(fd_) != 0) ok_ = false;
      fd_ = -1;
    }
    return ok_;
  }

 private:
  static constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();

  void flush() {
    if (len_ > 0 && ok_ && !write_all(fd_, buf_, len_)) ok_ = false;
    len_ = 0;
  }
  int fd_;
  bool ok_;
  uint8_t buf_[8192];
  size_t len_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace bcm2835_emu::detail

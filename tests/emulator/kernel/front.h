// Helpers of the kernel front's tests: the emulated Pi brought to power-on as a test needs it,
// and descriptors that close themselves.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "bcm2835_emu.h"

namespace fronttest {

namespace emu = bcm2835_emu;

inline void power_on(const std::string &board = "pi4b", emu::Failure failure = emu::Failure::None,
                     uint32_t bufsiz = 4096, const std::string &held = "") {
  emu::Options o;
  o.board = board;
  o.failure = failure;
  o.skip_delays = true;
  o.record_events = true;
  o.spidev_bufsiz = bufsiz;
  o.lines_held = held;
  emu::reset(o);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const char *path, int flags = O_RDWR | O_CLOEXEC) : fd_(open(path, flags)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd &operator=(Fd &&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The result of a call that sets errno: "ok" or the errno's number.
inline std::string outcome(int result) { return result >= 0 ? "ok" : "errno " + std::to_string(errno); }

}  // namespace fronttest

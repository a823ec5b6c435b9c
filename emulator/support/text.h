// Text for the emulator's own lines and files, built without the heap: everything reachable
// from the stop path may run inside a signal handler (the program closes the library from its
// SIGINT handler), so it formats into fixed buffers and writes with write(2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bcm2835_emu::detail {

// A line of text built into a caller's fixed buffer; overlong text is cut, never overrun.
class Text {
 public:
  Text(char *buf, size_t cap) : buf_(buf), cap_(cap) {}
  Text &s(const char *str);
  Text &s(const char *str, size_t n);   // n bytes, NULs included
  Text &c(char ch);
  Text &u(uint64_t v);
  Text &hex(uint64_t v, int digits);   // lower case, no prefix, at least `digits` digits
  Text &byte(uint8_t v) { return s("0x").hex(v, 2); }
  Text &fixed(double v, int decimals);
  const char *data() const { return buf_; }
  size_t size() const { return len_; }
  const char *c_str();   // NUL-terminated view (the buffer keeps one byte for it)

 private:
  char *buf_;
  size_t cap_;
  size_t len_ = 0;
};

template <size_t N>
struct Line : Text {
  Line() : Text(storage, N) {}
  char storage[N];
};

constexpr size_t kPathMax = 4096;

bool write_all(int fd, const void *data, size_t len);
// One line of the emulator's own on standard error: "bcm2835-emu: " and the text.
void say(const Text &t);
void say(const char *text, size_t n);
// The line for a file the emulator cannot write, with the reason errno gives and what to
// change: "cannot write <what><path>: <why> (<variable> names it; give a file in a folder you
// may write, or empty for none)<after>", or with `folder`, the variable naming its folder.
void cannot_write(const char *what, const char *path, const char *variable, bool folder = false,
                  const char *after = "");

}  // namespace bcm2835_emu::detail

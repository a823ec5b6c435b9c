#include "support/text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bcm2835_emu::detail {

Text &Text::s(const char *str) {
  while (*str && len_ + 1 < cap_) buf_[len_++] = *str++;
  return *this;
}

Text &Text::s(const char *str, size_t n) {
  for (size_t i = 0; i < n; ++i) c(str[i]);
  return *this;
}

Text &Text::c(char ch) {
  if (len_ + 1 < cap_) buf_[len_++] = ch;
  return *this;
}

Text &Text::u(uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) c(digits[--n]);
  return *this;
}

Text &Text::hex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  char out[16];
  int n = 0;
  do {
    out[n++] = kHex[v & 15];
    v >>= 4;
  } while (v != 0 && n < 16);
  while (n < digits && n < 16) out[n++] = '0';
  while (n > 0) c(out[--n]);
  return *this;
}

Text &Text::fixed(double v, int decimals) {
  if (v < 0) {
    c('-');
    v = -v;
  }
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t x = uint64_t(v * double(scale) + 0.5);
  u(x / scale);
  if (decimals > 0) {
    c('.');
    uint64_t frac = x % scale;
    for (uint64_t d = scale / 10; d > 0; d /= 10) c(char('0' + frac / d % 10));
  }
  return *this;
}

const char *Text::c_str() {
  buf_[len_ < cap_ ? len_ : cap_ - 1] = '\0';
  return buf_;
}

bool write_all(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

void say(const char *text, size_t n) {
  Line<kPathMax + 256> l;
  l.s("bcm2835-emu: ").s(text, n).c('\n');
  write_all(2, l.data(), l.size());
}

void say(const Text &t) { say(t.data(), t.size()); }

// The reason comes from errno as the failed write left it; the variable that names the file is
// said, so that the user knows what to change.
void cannot_write(const char *what, const char *path, const char *variable, bool folder, const char *after) {
  const int err = errno;
  Line<kPathMax + 256> t;
  t.s("cannot write ").s(what).s(path);
  if (err != 0) {
    const char *why = strerrordesc_np(err);
    t.s(": ").s(why != nullptr ? why : "unknown error");
  }
  t.s(" (").s(variable);
  if (folder) t.s(" names its folder; give a folder you may write, or empty for none)");
  else t.s(" names it; give a file in a folder you may write, or empty for none)");
  t.s(after);
  say(t);
}

}  // namespace bcm2835_emu::detail

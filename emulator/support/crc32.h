// CRC-32 as PNG and zlib define it (polynomial 0xEDB88320, reflected): the PNG chunks need it,
// and the trace sums up pixel data with it, so that a user can check a write against their own
// buffer with any zlib (Python's zlib.crc32, say). A table and plain arithmetic: safe anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bcm2835_emu::detail {

inline constexpr std::array<uint32_t, 256> kCrc32Table = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}();

// The running register: start with kCrc32Start, feed bytes, finish with ~.
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
inline uint32_t crc32_feed(uint32_t reg, const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i) reg = kCrc32Table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

}  // namespace bcm2835_emu::detail

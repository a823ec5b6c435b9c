// The reach's runs: pictures' pixels and single colours stored along one buffer row.
#include "GUI_Paint_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <PaintFormat format>
inline void put_run(const uint8_t *__restrict src, std::ptrdiff_t step, uint8_t *__restrict dst, size_t n) {
  for (size_t k = 0; k < n; ++k, src += step) Paint_Store(dst + 2 * k, Paint_Decode<format>(src));
}

// Built twice on x86-64, for every processor and for those with AVX2, one chosen when the
// program starts: the compiler's vector code for the wider registers takes a run of picture
// pixels at about three times the speed. Elsewhere the one build is vectorised as the target
// allows. Kept inside this file, since compilers differ in how other files reach such a
// function.
#if defined(__x86_64__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
void put_run_of(PaintFormat format, const uint8_t *src, std::ptrdiff_t step, uint8_t *dst, size_t n) {
  if (format == PaintFormat::Bgr888) {
    put_run<PaintFormat::Bgr888>(src, step, dst, n);
  } else {
    put_run<PaintFormat::Rgb565LowFirst>(src, step, dst, n);
  }
}

}  // namespace

void Paint_PutRun(PaintFormat format, const uint8_t *src, std::ptrdiff_t step, uint8_t *dst, size_t n) {
  put_run_of(format, src, step, dst, n);
}

void Paint_FillRun(uint8_t *p, size_t n, uint16_t colour) {
  const size_t bytes = 2 * n;
  const auto high = static_cast<uint8_t>(colour >> 8);
  const auto low = static_cast<uint8_t>(colour);
  if (bytes == 0) return;
  if (high == low) {
    std::memset(p, high, bytes);
    return;
  }
  // One pixel, doubled up to a chunk that stays in the nearest cache, then that chunk copied
  // along the rest: about as fast as a memset.
  constexpr size_t kChunk = 8192;
  Paint_Store(p, colour);
  for (size_t done = 2; done < bytes;) {
    const size_t part = std::min({done, bytes - done, kChunk});
    std::memcpy(p + done, p, part);
    done += part;
  }
}

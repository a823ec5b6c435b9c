// Preloaded into the program under test: an allocator that refuses exactly the size of the
// demonstration's frame buffer, so that the program's answer to having no frame memory can be
// seen. Every other request goes to the C library's own allocator.
#include <cerrno>
#include <cstddef>

extern "C" void *__libc_malloc(size_t size);

namespace {
constexpr size_t kFrameBytes = 240 * 2 * 320;
}

extern "C" void *malloc(size_t size) {
  if (size == kFrameBytes) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

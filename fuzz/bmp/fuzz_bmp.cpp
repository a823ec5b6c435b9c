// One BMP reader over arbitrary file contents. The bytes become a file in memory, the reader
// decodes it into the demonstration's canvas (240 x 320 turned to 320 x 240), and the
// reader's process end comes back here as an exception, so one run tries many files.
// FUZZ_READER names the reader under test.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"

struct ReaderEnded {
  int status;
};

[[noreturn]] void fuzz_bmp_exit(int status) { throw ReaderEnded{status}; }

namespace {

std::vector<uint8_t> frame(240 * 320 * 2);
int file_fd = -1;
std::string file_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  file_fd = memfd_create("fuzz-bmp", 0);
  if (file_fd < 0) return 1;
  file_path = "/proc/self/fd/" + std::to_string(file_fd);
  Paint_NewImage(frame.data(), 240, 320, ROTATE_0, WHITE);
  Paint_SetRotate(ROTATE_270);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (ftruncate(file_fd, 0) != 0 || pwrite(file_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  try {
    FUZZ_READER(file_path.c_str(), 0, 0);
  } catch (const ReaderEnded &e) {
    if (e.status != 1) __builtin_trap();   // every refusal ends with status 1
  }
  return 0;
}

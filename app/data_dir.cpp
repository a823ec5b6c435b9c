#include "data_dir.h"

#include <unistd.h>

#include <climits>

// Where the data folder lies as seen from bin/; empty: the program has none.
#ifndef LCD_DATA_FROM_BINDIR
#define LCD_DATA_FROM_BINDIR ""
#endif

std::string LCD_DataFile(const char *name) {
  const std::string from_bindir = LCD_DATA_FROM_BINDIR;
  if (from_bindir.empty()) return {};
  if (from_bindir.front() == '/') return from_bindir + "/" + name;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string bindir(self, static_cast<size_t>(n));
  bindir.erase(bindir.find_last_of('/') + 1);
  return bindir + from_bindir + "/" + name;
}

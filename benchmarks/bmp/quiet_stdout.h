// Standard output sent to /dev/null for the life of the object: the drawing and reading
// calls print progress lines that would swamp the benchmark's report (which goes through
// std::cout and keeps its own stream).
#pragma once

#include <cstdio>

class QuietStdout {
 public:
  QuietStdout() : saved_(stdout) { stdout = std::fopen("/dev/null", "w"); }
  ~QuietStdout() {
    std::fclose(stdout);
    stdout = saved_;
  }
  QuietStdout(const QuietStdout &) = delete;
  QuietStdout &operator=(const QuietStdout &) = delete;

 private:
  std::FILE *saved_;
};

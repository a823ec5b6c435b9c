// Scratch files and directories for tests.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// A fresh directory under the system's temporary folder, removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string &path);        // whole file; empty when unreadable
bool write_file(const std::string &path, const std::string &bytes);

// The emulator's state file (BCM2835_EMU_STATE) as "key" -> "value"; the lines
// "gpio <n> fsel <f> level <l>" are keyed "gpio <n>", "pwm <n> ..." "pwm <n>". Empty when there is no file.
std::map<std::string, std::string> read_state(const std::string &path);

}  // namespace testsupport

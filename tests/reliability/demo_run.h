// Running the demonstration program on the emulated Pi the way the reliability tests need it:
// in a chosen working directory, with the emulator's state file read back afterwards, and
// the output it must print worked out from the picture file it will read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "subprocess.h"

namespace reliability {

// The emulator's "key value" state lines, as written when the program stopped.
using State = std::map<std::string, std::string>;
State read_state(const std::string &path);
long long state_number(const State &state, const std::string &key);   // -1 when absent

// A picture the emulator saved of its panel, as 8-bit RGB rows; empty when unreadable.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
Picture read_png(const std::string &path);

struct DemoRun {
  testsupport::RunResult result;
  State state;      // empty when the program wrote none
  Picture panel;    // what the panel showed when the program stopped; empty when none saved
};

// Runs lcd_demo_emu in dir with the emulator's state file and panel picture and the given
// extra environment.
DemoRun run_demo(const std::string &dir, std::vector<std::string> env, double timeout_s = 30);

// Standard output of a complete run that reads the 24-bit picture at picture_path.
std::string complete_output(const std::string &picture_path);

// The lines the program prints before it reads the picture (start-up, canvas set-up).
std::string output_before_picture();

// Every sign that the program touched the hardware in a way a real Pi would not accept:
// the emulator's protocol errors, and its complaints on standard error.
std::vector<std::string> hardware_complaints(const DemoRun &run);

// GPIO 7 to 11 (the SPI0 lines) are inputs in the final state.
bool spi_lines_are_inputs(const State &state);

// The panel showing the scene alone (the first frame of a complete run), made once.
const Picture &scene_picture();

// The folder with the built programs and their picture folder.
std::string bin_dir();

}  // namespace reliability

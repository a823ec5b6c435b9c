#include "demo_run.h"

#include <cstdint>
#include <cstdio>
#include <png.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "demo_lines.h"

namespace reliability {
namespace {

const char kCrLf[] = "\r\n";

uint32_t le32_at(const std::string &bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return v;
}

}  // namespace

State read_state(const std::string &path) {
  State state;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // "gpio <n> fsel <f> level <l>": one line per pin, kept as gpio<n>_fsel and gpio<n>_level.
    std::istringstream words(line);
    std::string first, pin, fsel_word, fsel, level_word, level;
    if (words >> first >> pin >> fsel_word >> fsel >> level_word >> level && first == "gpio") {
      state["gpio" + pin + "_fsel"] = fsel;
      state["gpio" + pin + "_level"] = level;
      continue;
    }
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      state[line] = "";
    } else {
      state[line.substr(0, blank)] = line.substr(blank + 1);
    }
  }
  return state;
}

long long state_number(const State &state, const std::string &key) {
  const auto it = state.find(key);
  if (it == state.end()) return -1;
  try {
    return std::stoll(it->second, nullptr, 0);
  } catch (...) {
    return -1;
  }
}

std::string bin_dir() {
  const std::string program = testsupport::program_path("lcd_demo_emu");
  return program.substr(0, program.rfind('/'));
}

DemoRun run_demo(const std::string &dir, std::vector<std::string> env, double timeout_s) {
  testsupport::TempDir scratch;
  const std::string state_path = scratch.file("state");
  env.push_back("BCM2835_EMU_STATE=" + state_path);
  env.push_back("BCM2835_EMU_PNG=" + scratch.file("panel.png"));
  testsupport::RunOptions opts;
  opts.env = std::move(env);
  opts.cwd = dir;
  opts.timeout_s = timeout_s;
  DemoRun run;
  run.result = testsupport::run_program("lcd_demo_emu", {}, opts);
  run.state = read_state(state_path);
  run.panel = read_png(scratch.file("panel.png"));
  return run;
}

std::string output_before_picture() {
  std::string out;
  out += "bcm2835 init success !!! \r\n";
  out += "Current environment: Raspbian\r\n";
  out += "BCM2835 SPI Device\r\n";
  out += testsupport::kDemoCanvasLines;
  return out;
}

std::string complete_output(const std::string &picture_path) {
  const std::string bmp = testsupport::read_file(picture_path);
  const int w = static_cast<int>(le32_at(bmp, 18));
  const int h = static_cast<int>(le32_at(bmp, 22));
  char lines[256];
  std::snprintf(lines, sizeof lines,
                "pixel = %d * %d%s" "biBitCount = 24%s" "bmpInfoHeader.biWidth = %d%s"
                "bmpInfoHeader.biHeight = %d%s" "Width = 320%s" "Height = 240%s",
                w, h, kCrLf, kCrLf, w, kCrLf, h, kCrLf, kCrLf, kCrLf);
  return output_before_picture() + lines;
}

std::vector<std::string> hardware_complaints(const DemoRun &run) {
  std::vector<std::string> complaints;
  std::istringstream err(run.result.err);
  for (std::string line; std::getline(err, line);)
    if (line.rfind("bcm2835-emu: ", 0) == 0) complaints.push_back(line);
  const long long errors = state_number(run.state, "protocol_errors");
  if (!run.state.empty() && errors != 0) complaints.push_back("state: protocol_errors " + std::to_string(errors));
  return complaints;
}

Picture read_png(const std::string &path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return picture;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb = std::move(rgb);
  return picture;
}

const Picture &scene_picture() {
  static const Picture scene = [] {
    testsupport::TempDir frames;
    const DemoRun run = run_demo(bin_dir(), {"BCM2835_EMU_FAST=1", "BCM2835_EMU_PNG_FRAMES=" + frames.path()});
    // Frames in order: the panel cleared to white, the scene, the picture over it.
    return run.result.status == 0 ? read_png(frames.file("frame-002.png")) : Picture{};
  }();
  return scene;
}

bool spi_lines_are_inputs(const State &state) {
  for (int pin = 7; pin <= 11; ++pin)
    if (state_number(state, "gpio" + std::to_string(pin) + "_fsel") != 0) return false;
  return true;
}

}  // namespace reliability

// Drives the emulated panel with the live window open (BCM2835_EMU_VIEW=window and the rest
// from the environment) and leaves in the folder it is given what the window's renderer drew,
// read back, beside the frame memory it shows:
//   memory      frame memory, 240 x 320 RGB565, high byte first
//   window.png  the window, once it shows that memory
//   dark.png    the window once the backlight is off
// A test compares them; running the window in a program of its own keeps SDL and the display
// server out of the test process (and out of valgrind's reach, which looks at the tests).
#include <cstdio>
#include <string>

#include "bus.h"
#include "files.h"
#include "png_compare.h"

namespace {

bool save(const bcm2835_emu::Picture &p, const std::string &path) {
  testsupport::RgbImage image{p.width, p.height, p.rgb};
  return !p.rgb.empty() && testsupport::write_png(path, image);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace emutest;
  if (argc != 2) {
    std::fprintf(stderr, "usage: view_probe FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  start();
  init_panel();
  send(test_frame());
  window(100, 150, 109, 159);   // and a window update over it
  data(std::vector<uint8_t>(200, 0x00));
  std::string memory;
  for (unsigned i = 0; i < 240 * 320; ++i) {
    memory += char(emu::frame_memory()[i] >> 8);
    memory += char(emu::frame_memory()[i] & 0xFF);
  }
  if (!testsupport::write_file(dir + "/memory", memory) || !save(emu::view_pixels(), dir + "/window.png")) return 1;
  bcm2835_gpio_write(emu::kPinBacklight, LOW);
  if (!save(emu::view_pixels(), dir + "/dark.png")) return 1;
  bcm2835_close();
  return 0;
}

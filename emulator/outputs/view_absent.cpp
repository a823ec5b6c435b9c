// The live window in a build without SDL2: asking for it is said once, and the rest runs on.
#include "support/text.h"
#include "outputs/view.h"

namespace bcm2835_emu::detail {

bool window_open(const ViewSettings &) {
  static bool said = false;
  if (!said) {
    said = true;
    static const char kText[] =
        "BCM2835_EMU_VIEW=window: the live window is not built in (the build found no SDL2)";
    say(kText, sizeof kText - 1);
  }
  return false;
}

bool window_running() { return false; }
void window_close(unsigned) {}
Picture window_capture(uint32_t, double) { return {}; }

}  // namespace bcm2835_emu::detail

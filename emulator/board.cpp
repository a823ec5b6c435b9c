// The boards the emulated Pi can be: what each one's device tree calls it, the clock its SPI
// divides, and the GPIO controller a current kernel shows for it.
#include <array>
#include <string>

#include "emu_config.h"

namespace bcm2835_emu {

namespace {

// Core clocks as the firmware sets them by default: 250 MHz up to the Pi 2 and the Zero W,
// 400 MHz on the Pi 3 generation, 550 MHz on the Pi 4 generation (the figure of its firmware's
// 4K at 60 Hz set-up, the highest it runs by default). The RP1's SPI blocks run from its
// 200 MHz system clock. The PC's figure is the one the bcm2835 library assumes everywhere.
constexpr uint32_t k250 = 250000000, k400 = 400000000, k550 = 550000000, kRp1 = 200000000;

constexpr SocFamily B = SocFamily::Bcm2835, R = SocFamily::Rp1;
constexpr char kBcm2835[] = "pinctrl-bcm2835", kBcm2711[] = "pinctrl-bcm2711",
               kRp1Label[] = "pinctrl-rp1";

constexpr Board kBoards[] = {
    {"pi1b", "Raspberry Pi Model B Rev 2", B, k250, kBcm2835, 54, 0},
    {"pi1b+", "Raspberry Pi Model B Plus Rev 1.2", B, k250, kBcm2835, 54, 0},
    {"cm1", "Raspberry Pi Compute Module Rev 1.0", B, k250, kBcm2835, 54, 0},
    {"pi2b", "Raspberry Pi 2 Model B Rev 1.1", B, k250, kBcm2835, 54, 0},
    {"zero", "Raspberry Pi Zero Rev 1.3", B, k250, kBcm2835, 54, 0},
    {"zerow", "Raspberry Pi Zero W Rev 1.1", B, k250, kBcm2835, 54, 0},
    {"zero2w", "Raspberry Pi Zero 2 W Rev 1.0", B, k400, kBcm2835, 54, 0},
    {"pi3b", "Raspberry Pi 3 Model B Rev 1.2", B, k400, kBcm2835, 54, 0},
    {"pi3b+", "Raspberry Pi 3 Model B Plus Rev 1.3", B, k400, kBcm2835, 54, 0},
    {"cm3", "Raspberry Pi Compute Module 3 Rev 1.0", B, k400, kBcm2835, 54, 0},
    {"pi4b", "Raspberry Pi 4 Model B Rev 1.4", B, k550, kBcm2711, 58, 0},
    {"pi400", "Raspberry Pi 400 Rev 1.0", B, k550, kBcm2711, 58, 0},
    {"cm4", "Raspberry Pi Compute Module 4 Rev 1.0", B, k550, kBcm2711, 58, 0},
    {"pi5", "Raspberry Pi 5 Model B Rev 1.0", R, kRp1, kRp1Label, 54, 0},
    {"pi500", "Raspberry Pi 500 Rev 1.0", R, kRp1, kRp1Label, 54, 0},
    {"cm5", "Raspberry Pi Compute Module 5 Rev 1.0", R, kRp1, kRp1Label, 54, 0},
    {"pc", nullptr, SocFamily::None, k250, nullptr, 54, 0},
};

static_assert([] {
  for (const Board &b : kBoards)
    if (b.gpio_lines > kGpioMax) return false;
  return true;
}());

}  // namespace

std::span<const Board> boards() { return kBoards; }

const Board *find_board(const std::string &id) {
  for (const Board &b : kBoards)
    if (id == b.id) return &b;
  return nullptr;
}

const Board &board() {
  detail::ensure_configured();
  return *detail::cfg.board;
}

}  // namespace bcm2835_emu

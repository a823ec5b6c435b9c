#include "machine/machine.h"

#include <memory>

#include "machine/config.h"

namespace bcm2835_emu::detail {

// Constant-initialised, so that no program's static constructor can run before it is whole.
constinit Machine machine;

void renew_machine() {
  kernel_power_off();
  apng_release();
  std::destroy_at(&machine);
  std::construct_at(&machine);
}

void wire_machine() {
  const PanelWiring &w = cfg.wiring;
  soc_attach(kSt7789, &machine.panel, Wiring{int32_t(w.ce_pin), w.dc, w.rst, w.bl, w.bl_active_low});
}

}  // namespace bcm2835_emu::detail

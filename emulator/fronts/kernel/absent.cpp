// The bcm2835 library carries no kernel front: a program linked with it sees a Pi whose kernel
// devices it never opens, so no path is the front's and nothing of it powers on.
#include "fronts/kernel/kernel.h"

namespace bcm2835_emu::detail {

bool kernel_front_carried() { return false; }
void kernel_power_on() {}
bool kernel_path_open(const char *, int, int *) { return false; }

}  // namespace bcm2835_emu::detail

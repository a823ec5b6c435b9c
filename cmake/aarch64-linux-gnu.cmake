# 64-bit Raspberry Pi OS (arm64): Debian's aarch64-linux-gnu cross compiler, tests under qemu.
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake   (or: --preset arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LCD_CROSS_TRIPLET aarch64-linux-gnu)
set(LCD_CROSS_QEMU qemu-aarch64)
# The oldest 64-bit boards (Pi 3, Zero 2 W): no ARMv8.1 atomics, so their code paths run.
set(LCD_CROSS_QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

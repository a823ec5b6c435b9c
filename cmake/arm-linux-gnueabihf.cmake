# 32-bit Raspberry Pi OS (armhf): Debian's arm-linux-gnueabihf cross compiler, tests under qemu.
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake   (or: --preset armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LCD_CROSS_TRIPLET arm-linux-gnueabihf)
set(LCD_CROSS_QEMU qemu-arm)
# The oldest board that runs this ARMv7 code (Pi 2).
set(LCD_CROSS_QEMU_CPU cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

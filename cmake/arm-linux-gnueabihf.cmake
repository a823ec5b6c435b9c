# 32-bit Raspberry Pi OS (armhf): Debian's arm-linux-gnueabihf cross compiler, tests under qemu.
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake   (or: --preset armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LCD_CROSS_TRIPLET arm-linux-gnueabihf)
set(LCD_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Shared part of the toolchain files for Debian's cross compilers (crossbuild-essential-<arch>).
# The including file sets LCD_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR, LCD_CROSS_QEMU and
# LCD_CROSS_QEMU_CPU (the processor qemu emulates: the one of the oldest Pi the build runs on).
#
# Debian installs the target's libraries side by side with the host's (multiarch): they live in
# /usr/lib/<triplet> (libbcm2835.a, libgtest.a, their CMake package files), the cross C library
# in /usr/<triplet>, and headers that do not depend on the architecture (bcm2835.h, gtest/) in
# /usr/include. Searching "/" with the library architecture set finds exactly the target's copies
# and never the host's /usr/lib/x86_64-linux-gnu ones.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER   ${LCD_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCD_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCD_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${LCD_CROSS_TRIPLET} /)
# pkg-config likewise reads the target's package files only (the host's name the host's
# libraries), as Debian's <triplet>-pkg-config does.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LCD_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs (tests, test discovery, programs that tests start) run under qemu's user-mode
# emulation, called by name because binfmt is not registered on every build machine. They run
# against the target's own Debian run-time (libc6, libstdc++6, libpng16-16 of that architecture,
# installed by multiarch beside the host's), loader included: -L / makes qemu take
# /lib/ld-linux-*.so from there. The cross C library in /usr/<triplet> must not serve as the
# prefix: its loader would pick up the multiarch libc.so.6 of another glibc build from
# /lib/<triplet>, and the two together crash or hang every forked child.
find_program(LCD_QEMU ${LCD_CROSS_QEMU})
if(NOT LCD_QEMU)
  message(WARNING "${LCD_CROSS_QEMU} not found (Debian package qemu-user): "
                  "the programs build but the tests cannot run")
  set(LCD_QEMU ${LCD_CROSS_QEMU})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${LCD_QEMU} -L / -cpu ${LCD_CROSS_QEMU_CPU})

# The installed package (folders: cmake/install.cmake): the headers in include/lcd2inch/, one
# library for the paint library and one for each backend of the device layer and panel driver,
# each both static and shared (liblcd2inch-<part>.so.0), a CMake package
# (find_package(lcd2inch)) and pkg-config files for each, all relocatable; the emulator's
# kernel front and lcd2inch-emulate. The programs install themselves (lcd_install_program).
#
# Each library is the merge of the build's own archives for its part, so that a program links
# one library a part, whatever the build splits it into.

set(LCD_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(LCD_PACKAGE_TARGETS "")
set(LCD_LIBRARY_VERSION ${PROJECT_VERSION}.0)
set(LCD_LIBRARY_SOVERSION 0)
file(WRITE ${LCD_PACKAGE_DIR}/empty.cpp "// The shared libraries are made of the merged archives alone.\n")

install(FILES
  ${PROJECT_SOURCE_DIR}/fonts/fonts.h
  ${PROJECT_SOURCE_DIR}/paint/GUI_Paint.h
  ${PROJECT_SOURCE_DIR}/paint/GUI_BMPfile.h
  ${PROJECT_SOURCE_DIR}/device/DEV_Config.h
  ${PROJECT_SOURCE_DIR}/panel/LCD_2inch.h
  ${PROJECT_SOURCE_DIR}/config/lcd_config.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lcd2inch)

# The prefix as the installed CMake package and pkg-config files see it, relative to their
# own folders, so that the installation can move.
file(RELATIVE_PATH LCD_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH LCD_CMAKE_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/lcd2inch ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LCD_PC_PREFIX "${LCD_PC_PREFIX}")
string(REGEX REPLACE "/$" "" LCD_CMAKE_PREFIX "${LCD_CMAKE_PREFIX}")

# lcd_package(<part> <description> ARCHIVES <targets...> [CMAKE <link items>]
#             [DEPENDENCIES <CMake packages>] [PC_LIBS <linker flags>]
#             [PC_REQUIRES <pkg-config packages>] [STATIC_ONLY])
# liblcd2inch-<part>.a from the targets' archives and liblcd2inch-<part>.so.0 made of all of
# it; the targets lcd2inch::<part> (the shared library) and lcd2inch::<part>-static in the
# CMake package; lcd2inch-<part>.pc and lcd2inch-<part>-static.pc.
function(lcd_package part description)
  cmake_parse_arguments(ARG "STATIC_ONLY" "" "ARCHIVES;CMAKE;DEPENDENCIES;PC_LIBS;PC_REQUIRES" ${ARGN})
  set(archive ${LCD_PACKAGE_DIR}/liblcd2inch-${part}.a)
  set(inputs "")
  foreach(target ${ARG_ARCHIVES})
    list(APPEND inputs $<TARGET_FILE:${target}>)
  endforeach()
  # The same objects serve the archive and the shared library.
  set_target_properties(${ARG_ARCHIVES} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DRANLIB=${CMAKE_RANLIB} -DOUTPUT=${archive}
            "-DINPUTS=${inputs}" -P ${PROJECT_SOURCE_DIR}/cmake/merge-archives.cmake
    DEPENDS ${ARG_ARCHIVES} ${PROJECT_SOURCE_DIR}/cmake/merge-archives.cmake
    COMMENT "Merging liblcd2inch-${part}.a"
    VERBATIM)
  add_custom_target(lcd2inch-${part} ALL DEPENDS ${archive})
  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_LIBDIR})

  list(APPEND ARG_CMAKE stdc++ m)
  if(NOT ARG_STATIC_ONLY)
    set(shared lcd2inch-${part}-shared)
    add_library(${shared} SHARED ${LCD_PACKAGE_DIR}/empty.cpp)
    add_dependencies(${shared} lcd2inch-${part})
    set_target_properties(${shared} PROPERTIES OUTPUT_NAME lcd2inch-${part}
      LIBRARY_OUTPUT_DIRECTORY ${LCD_PACKAGE_DIR} LINK_DEPENDS ${archive}
      VERSION ${LCD_LIBRARY_VERSION} SOVERSION ${LCD_LIBRARY_SOVERSION})
    # Every member, and every library it needs named, so that nothing is left for the program
    # to supply.
    target_link_libraries(${shared} PRIVATE -Wl,--whole-archive ${archive} -Wl,--no-whole-archive
      -Wl,--no-undefined ${ARG_CMAKE})
    install(TARGETS ${shared} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()

  # The C++ run-time goes with every library, so that a C program links them as they are.
  set(LCD_PC_DESCRIPTION "${description}")
  list(JOIN ARG_PC_LIBS " " pc_libs)
  list(JOIN ARG_PC_REQUIRES " " LCD_PC_REQUIRES)
  set(LCD_PC_NAME lcd2inch-${part}-static)
  set(LCD_PC_LIBS "\${libdir}/liblcd2inch-${part}.a ${pc_libs} -lstdc++ -lm")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lcd2inch.pc.in ${LCD_PACKAGE_DIR}/${LCD_PC_NAME}.pc @ONLY)
  install(FILES ${LCD_PACKAGE_DIR}/${LCD_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(NOT ARG_STATIC_ONLY)
    set(LCD_PC_NAME lcd2inch-${part})
    set(LCD_PC_LIBS "-L\${libdir} -llcd2inch-${part}")
    set(LCD_PC_REQUIRES "")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/lcd2inch.pc.in ${LCD_PACKAGE_DIR}/${LCD_PC_NAME}.pc @ONLY)
    install(FILES ${LCD_PACKAGE_DIR}/${LCD_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()

  # The static library needs its dependencies' CMake packages; where one is missing it is left
  # out, and the shared one, which needs none, is still there.
  set(block "\n# ${description}\nset(_lcd2inch_static TRUE)\n")
  foreach(dependency ${ARG_DEPENDENCIES})
    string(APPEND block "find_package(${dependency} QUIET)\n"
      "if(NOT ${dependency}_FOUND)\n  set(_lcd2inch_static FALSE)\nendif()\n")
  endforeach()
  string(APPEND block "if(_lcd2inch_static)\n"
    "  add_library(lcd2inch::${part}-static STATIC IMPORTED)\n"
    "  set_target_properties(lcd2inch::${part}-static PROPERTIES\n"
    "    IMPORTED_LOCATION \"\${_lcd2inch_prefix}/${CMAKE_INSTALL_LIBDIR}/liblcd2inch-${part}.a\"\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"\${_lcd2inch_prefix}/${CMAKE_INSTALL_INCLUDEDIR}/lcd2inch\"\n"
    "    INTERFACE_LINK_LIBRARIES \"${ARG_CMAKE}\")\n"
    "endif()\n")
  if(ARG_STATIC_ONLY)
    string(APPEND block "add_library(lcd2inch::${part} ALIAS lcd2inch::${part}-static)\n")
  else()
    set(so liblcd2inch-${part}.so)
    string(APPEND block "add_library(lcd2inch::${part} SHARED IMPORTED)\n"
      "set_target_properties(lcd2inch::${part} PROPERTIES\n"
      "  IMPORTED_LOCATION \"\${_lcd2inch_prefix}/${CMAKE_INSTALL_LIBDIR}/${so}.${LCD_LIBRARY_VERSION}\"\n"
      "  IMPORTED_SONAME ${so}.${LCD_LIBRARY_SOVERSION}\n"
      "  INTERFACE_INCLUDE_DIRECTORIES \"\${_lcd2inch_prefix}/${CMAKE_INSTALL_INCLUDEDIR}/lcd2inch\")\n")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY LCD_PACKAGE_BLOCKS "${block}")
endfunction()

# The configuration reads its files with inih where the build found it.
set(LCD_INIH_LINK "")
set(LCD_INIH_PC "")
if(INIH_LIBRARY AND INIH_INCLUDE_DIR)
  set(LCD_INIH_LINK inih)
  set(LCD_INIH_PC -linih)
endif()

lcd_package(paint "The paint library: canvas, shapes, text, fonts and picture readers"
  ARCHIVES paint fonts)
if(TARGET panel_hw)
  # Debian's libbcm2835.a is built position independent for executables only: the arm linkers
  # take it into a shared library, x86-64's refuses, and there the backend is static alone.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIC)
  set(CMAKE_REQUIRED_LINK_OPTIONS -shared -Wl,--whole-archive ${BCM2835_LIBRARY} -Wl,--no-whole-archive)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int lcd_probe() { return 0; }" LCD_BCM2835_SHAREABLE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(static_only "")
  if(NOT LCD_BCM2835_SHAREABLE)
    set(static_only STATIC_ONLY)
    message(STATUS "liblcd2inch-bcm2835 is static alone: ${BCM2835_LIBRARY} cannot go into a shared library here")
  endif()
  lcd_package(bcm2835 "Device layer and panel driver over the bcm2835 library (Pi 1 to 4, as root)"
    ARCHIVES panel_hw device_hw device_board lcd_config CMAKE ${BCM2835_LIBRARY} ${LCD_INIH_LINK}
    PC_LIBS -lbcm2835 ${LCD_INIH_PC} ${static_only})
endif()
lcd_package(kernel "Device layer and panel driver over spidev and the GPIO character device (any Pi, no root)"
  ARCHIVES panel_kernel device_kernel device_board lcd_config CMAKE ${LCD_INIH_LINK} PC_LIBS ${LCD_INIH_PC})
if(TARGET panel_emu)
  find_package(Threads REQUIRED)
  set(emulated_dependencies ZLIB Threads)
  set(emulated_cmake ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  set(emulated_requires zlib)
  if(LCD_WINDOW)
    list(APPEND emulated_dependencies SDL2)
    list(APPEND emulated_cmake SDL2::SDL2)
    list(APPEND emulated_requires sdl2)
  endif()
  lcd_package(emulated "Device layer and panel driver over the emulated Pi (no Pi needed)"
    ARCHIVES panel_emu device_emu device_board lcd_config bcm2835_emu
    CMAKE ${emulated_cmake} ${LCD_INIH_LINK} DEPENDENCIES ${emulated_dependencies}
    PC_LIBS -lpthread -ldl ${LCD_INIH_PC} PC_REQUIRES ${emulated_requires})
endif()

get_property(LCD_PACKAGE_BLOCKS GLOBAL PROPERTY LCD_PACKAGE_BLOCKS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/lcd2inchConfig.cmake.in ${LCD_PACKAGE_DIR}/lcd2inchConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${LCD_PACKAGE_DIR}/lcd2inchConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${LCD_PACKAGE_DIR}/lcd2inchConfig.cmake ${LCD_PACKAGE_DIR}/lcd2inchConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/lcd2inch)

# Any program run on the emulated Pi through the kernel's devices: lcd2inch-emulate COMMAND.
if(TARGET kernel_emu)
  set(front_dir ${CMAKE_INSTALL_LIBDIR}/lcd2inch)
  install(TARGETS kernel_emu LIBRARY DESTINATION ${front_dir})
  # lcd2inch-emulate finds the front from its own folder.
  file(RELATIVE_PATH LCD_KERNEL_FRONT ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${front_dir})
  string(APPEND LCD_KERNEL_FRONT /$<TARGET_FILE_NAME:kernel_emu>)
  file(READ ${PROJECT_SOURCE_DIR}/tools/lcd2inch-emulate.in emulate)
  string(CONFIGURE "${emulate}" emulate @ONLY)
  file(GENERATE OUTPUT ${LCD_PACKAGE_DIR}/lcd2inch-emulate CONTENT "${emulate}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(PROGRAMS ${LCD_PACKAGE_DIR}/lcd2inch-emulate DESTINATION ${CMAKE_INSTALL_BINDIR})
  lcd_install_man_page(lcd2inch-emulate lcd2inch-emulate)
endif()

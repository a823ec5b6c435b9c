# The installed package: the headers in include/lcd2inch/, one static library for the paint
# library and one for each backend of the device layer and panel driver, a CMake package
# (find_package(lcd2inch)) and a pkg-config file for each library, all relocatable; and the
# programs with pic/, the emulator's kernel front and lcd2inch-emulate beside them.
#
# Each library is the merge of the build's own archives for its part, so that a program links
# one library a part, whatever the build splits it into.

set(LCD_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(LCD_PACKAGE_TARGETS "")

install(FILES
  ${PROJECT_SOURCE_DIR}/fonts/fonts.h
  ${PROJECT_SOURCE_DIR}/paint/GUI_Paint.h
  ${PROJECT_SOURCE_DIR}/paint/GUI_BMPfile.h
  ${PROJECT_SOURCE_DIR}/device/DEV_Config.h
  ${PROJECT_SOURCE_DIR}/panel/LCD_2inch.h
  ${PROJECT_SOURCE_DIR}/config/lcd_config.h
  DESTINATION include/lcd2inch)

# lcd_package(<part> <description> ARCHIVES <targets...> [CMAKE <link items>]
#             [DEPENDENCIES <CMake packages>] [PC_LIBS <linker flags>]
#             [PC_REQUIRES <pkg-config packages>])
# liblcd2inch-<part>.a from the targets' archives, the target lcd2inch::<part> in the CMake
# package, and lcd2inch-<part>.pc.
function(lcd_package part description)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;CMAKE;DEPENDENCIES;PC_LIBS;PC_REQUIRES" ${ARGN})
  set(archive ${LCD_PACKAGE_DIR}/liblcd2inch-${part}.a)
  set(inputs "")
  foreach(target ${ARG_ARCHIVES})
    list(APPEND inputs $<TARGET_FILE:${target}>)
  endforeach()
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DRANLIB=${CMAKE_RANLIB} -DOUTPUT=${archive}
            "-DINPUTS=${inputs}" -P ${PROJECT_SOURCE_DIR}/cmake/merge-archives.cmake
    DEPENDS ${ARG_ARCHIVES} ${PROJECT_SOURCE_DIR}/cmake/merge-archives.cmake
    COMMENT "Merging liblcd2inch-${part}.a"
    VERBATIM)
  add_custom_target(lcd2inch-${part} ALL DEPENDS ${archive})
  install(FILES ${archive} DESTINATION lib)

  # The C++ run-time goes with every library, so that a C program links them as they are.
  set(LCD_PC_NAME lcd2inch-${part})
  set(LCD_PC_DESCRIPTION "${description}")
  list(JOIN ARG_PC_LIBS " " LCD_PC_LIBS)
  string(APPEND LCD_PC_LIBS " -lstdc++ -lm")
  list(JOIN ARG_PC_REQUIRES " " LCD_PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/lcd2inch.pc.in ${LCD_PACKAGE_DIR}/lcd2inch-${part}.pc @ONLY)
  install(FILES ${LCD_PACKAGE_DIR}/lcd2inch-${part}.pc DESTINATION lib/pkgconfig)

  set(block "\n# ${description}\n")
  foreach(dependency ${ARG_DEPENDENCIES})
    string(APPEND block "find_dependency(${dependency})\n")
  endforeach()
  list(APPEND ARG_CMAKE stdc++ m)
  string(APPEND block "add_library(lcd2inch::${part} STATIC IMPORTED)\n"
    "set_target_properties(lcd2inch::${part} PROPERTIES\n"
    "  IMPORTED_LOCATION \"\${_lcd2inch_prefix}/lib/liblcd2inch-${part}.a\"\n"
    "  INTERFACE_INCLUDE_DIRECTORIES \"\${_lcd2inch_prefix}/include/lcd2inch\"\n"
    "  INTERFACE_LINK_LIBRARIES \"${ARG_CMAKE}\")\n")
  set_property(GLOBAL APPEND_STRING PROPERTY LCD_PACKAGE_BLOCKS "${block}")
endfunction()

lcd_package(paint "The paint library: canvas, shapes, text, fonts and picture readers"
  ARCHIVES paint fonts)
if(TARGET panel_hw)
  lcd_package(bcm2835 "Device layer and panel driver over the bcm2835 library (Pi 1 to 4, as root)"
    ARCHIVES panel_hw device_hw device_board lcd_config CMAKE bcm2835 inih PC_LIBS -lbcm2835 -linih)
endif()
lcd_package(kernel "Device layer and panel driver over spidev and the GPIO character device (any Pi, no root)"
  ARCHIVES panel_kernel device_kernel device_board lcd_config CMAKE inih PC_LIBS -linih)
if(TARGET panel_emu)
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
    CMAKE ${emulated_cmake} inih DEPENDENCIES ${emulated_dependencies}
    PC_LIBS -lpthread -ldl -linih PC_REQUIRES ${emulated_requires})
endif()

get_property(LCD_PACKAGE_BLOCKS GLOBAL PROPERTY LCD_PACKAGE_BLOCKS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/lcd2inchConfig.cmake.in ${LCD_PACKAGE_DIR}/lcd2inchConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${LCD_PACKAGE_DIR}/lcd2inchConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${LCD_PACKAGE_DIR}/lcd2inchConfig.cmake ${LCD_PACKAGE_DIR}/lcd2inchConfigVersion.cmake
  DESTINATION lib/cmake/lcd2inch)

# Any program run on the emulated Pi through the kernel's devices: lcd2inch-emulate COMMAND.
if(TARGET kernel_emu)
  install(TARGETS kernel_emu LIBRARY DESTINATION ${LCD_INSTALL_DIR})
  set(LCD_KERNEL_FRONT ${LCD_INSTALL_DIR}/$<TARGET_FILE_NAME:kernel_emu>)
  file(READ ${PROJECT_SOURCE_DIR}/tools/lcd2inch-emulate.in emulate)
  string(CONFIGURE "${emulate}" emulate @ONLY)
  file(GENERATE OUTPUT ${LCD_PACKAGE_DIR}/lcd2inch-emulate CONTENT "${emulate}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(PROGRAMS ${LCD_PACKAGE_DIR}/lcd2inch-emulate DESTINATION bin)
endif()

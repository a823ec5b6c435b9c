# Where cmake --install puts things, as Debian and the GNU coding standards lay them out
# (GNUInstallDirs; on Debian with the prefix /usr the libraries go to lib/<triplet>):
#   bin/                      our programs, each named lcd2inch-<name>, so no other package's clash
#   share/lcd2inch/           their data (pic/), found from the program's own folder at run time,
#                             so a moved or packaged installation still finds it
#   share/man/man1/           a manual page for every program
#   lib/lcd2inch/             lcd_demo alone, which reads ./pic/ and is run from that folder
#   <libdir>/lcd2inch/        the emulator's kernel front (preloaded by lcd2inch-emulate)
include(GNUInstallDirs)

set(LCD_INSTALL_DIR lib/${PROJECT_NAME} CACHE STRING
    "Folder under the install prefix that receives lcd_demo, the program run from its pic/ folder")
set(LCD_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})

# The data folder as a program in bin/ sees it: relative, unless the data folder was set to an
# absolute path.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set(LCD_DATA_FROM_BINDIR ${LCD_DATA_DIR})
else()
  file(RELATIVE_PATH LCD_DATA_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/${PROJECT_NAME})
endif()

# lcd_install_program(<target> NAME <installed name> [MAN <page>])
# Installs the program into bin/ under its installed name (lcd2inch-...) with its manual page,
# man/<page>.1 (default: man/<installed name>.1), which must exist. Programs sharing a page get
# a one-line page under their own name that includes it.
function(lcd_install_program target)
  cmake_parse_arguments(ARG "" "NAME;MAN" "" ${ARGN})
  if(NOT ARG_NAME MATCHES "^lcd2inch-")
    message(FATAL_ERROR "lcd_install_program(${target}): the installed name '${ARG_NAME}' must start with lcd2inch-")
  endif()
  set(page ${ARG_NAME})
  if(ARG_MAN)
    set(page ${ARG_MAN})
  endif()
  lcd_install_man_page(${ARG_NAME} ${page})
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY LCD_INSTALLED_PROGRAMS ${ARG_NAME})
endfunction()

# lcd_install_man_page(<name> <page>)
# man1/<name>.1: the page man/<page>.1 itself, or a page that includes it.
function(lcd_install_man_page name page)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${name} has no manual page: write man/${page}.1 (see man/README.md)")
  endif()
  get_property(installed GLOBAL PROPERTY LCD_INSTALLED_MAN_PAGES)
  if(NOT page IN_LIST installed)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set_property(GLOBAL APPEND PROPERTY LCD_INSTALLED_MAN_PAGES ${page})
  endif()
  if(NOT name STREQUAL page AND NOT name IN_LIST installed)
    set(link ${CMAKE_BINARY_DIR}/man/${name}.1)
    file(WRITE ${link} ".so man1/${page}.1\n")
    install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set_property(GLOBAL APPEND PROPERTY LCD_INSTALLED_MAN_PAGES ${name})
  endif()
endfunction()

# Installs a build into an empty prefix and checks what a user finds there:
#   - cmake --install succeeds (it fails on anything the build did not make);
#   - every program in bin/ is named lcd2inch-... and has its page in man1/;
#   - every lcd2inch-*.service starts the installed program of its own name, and where
#     systemd-analyze is there, it finds nothing wrong with any of them;
#   - the installed demonstration (DEMO, when built) draws its picture when started from /.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DBINDIR=<bin> -DMANDIR=<share/man>
#         [-DDEMO=<installed demonstration>] [-DEMULATOR=<command that runs target programs>]
#         [-DSYSTEMD_ANALYZE=<path>] -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed:\n${err}")
endif()

file(GLOB programs RELATIVE ${PREFIX}/${BINDIR} ${PREFIX}/${BINDIR}/*)
if(programs STREQUAL "")
  message(FATAL_ERROR "no program installed in ${PREFIX}/${BINDIR}")
endif()
foreach(program ${programs})
  if(NOT program MATCHES "^lcd2inch-")
    message(FATAL_ERROR "${BINDIR}/${program}: an installed program's name must start with lcd2inch-")
  endif()
  if(NOT EXISTS ${PREFIX}/${MANDIR}/man1/${program}.1)
    message(FATAL_ERROR "${BINDIR}/${program} has no manual page ${MANDIR}/man1/${program}.1")
  endif()
endforeach()

file(GLOB units ${PREFIX}/lib/systemd/system/*.service)
foreach(unit ${units})
  get_filename_component(name ${unit} NAME_WLE)
  if(NOT name MATCHES "^lcd2inch-")
    message(FATAL_ERROR "${unit}: a unit's name must start with lcd2inch-")
  endif()
  file(STRINGS ${unit} exec REGEX "^ExecStart=")
  if(NOT exec STREQUAL "ExecStart=${PREFIX}/${BINDIR}/${name}" OR NOT EXISTS ${PREFIX}/${BINDIR}/${name})
    message(FATAL_ERROR "${unit}: '${exec}' does not start the installed ${PREFIX}/${BINDIR}/${name}")
  endif()
endforeach()
if(SYSTEMD_ANALYZE AND units)
  # It also opens each unit's Documentation= page: the installed one.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${PREFIX}/${MANDIR} ${SYSTEMD_ANALYZE} verify ${units}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify:\n${out}")
  endif()
endif()

# Status 0 means the picture file was read and drawn; without it the program ends with 1.
if(DEMO)
  separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env BCM2835_EMU_FAST=1 BCM2835_EMU_PNG=
                          ${emulator} ${PREFIX}/${BINDIR}/${DEMO}
                  WORKING_DIRECTORY / RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed ${DEMO}, started from /, ended with ${status}:\n${out}${err}")
  endif()
endif()
list(LENGTH programs count)
list(LENGTH units unit_count)
message(STATUS "${count} program(s) and ${unit_count} unit(s) checked")

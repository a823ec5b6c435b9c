# The programs of the project share one command line module (app/program_options.h).

# lcd_program(<target> [HARDWARE])
# The program reads its command line through the shared module; the suite then holds it to
# --help, --version and a bad option (tests/programs), except a HARDWARE one: a program on the
# real bcm2835 library is never run off a Pi.
function(lcd_program target)
  cmake_parse_arguments(ARG "HARDWARE" "" "" ${ARGN})
  target_link_libraries(${target} PRIVATE program_options)
  if(NOT ARG_HARDWARE)
    set_property(GLOBAL APPEND PROPERTY LCD_OPTION_PROGRAMS ${target})
  endif()
endfunction()

# Installs the build into a scratch prefix and checks the sysmon units it installs: sysmon.service
# starts the installed sysmon, every other one an installed program beside it, and where
# systemd-analyze is there, it finds nothing wrong with any of them.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DINSTALL_DIR=<LCD_INSTALL_DIR>
#         [-DSYSTEMD_ANALYZE=<path>] -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed")
endif()

set(programs ${PREFIX}/${INSTALL_DIR})
file(GLOB units ${PREFIX}/lib/systemd/system/sysmon*.service)
if(NOT EXISTS ${PREFIX}/lib/systemd/system/sysmon.service)
  message(FATAL_ERROR "no sysmon.service in ${PREFIX}/lib/systemd/system")
endif()
foreach(unit ${units})
  file(STRINGS ${unit} exec REGEX "^ExecStart=")
  string(REGEX REPLACE "^ExecStart=" "" program "${exec}")
  get_filename_component(folder "${program}" DIRECTORY)
  if(NOT folder STREQUAL programs OR NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
    message(FATAL_ERROR "${unit} starts '${program}', which is no program installed in ${programs}")
  endif()
endforeach()
if(NOT EXISTS ${programs}/sysmon)
  message(FATAL_ERROR "sysmon was not installed in ${programs}")
endif()
file(STRINGS ${PREFIX}/lib/systemd/system/sysmon.service exec REGEX "^ExecStart=")
if(NOT exec STREQUAL "ExecStart=${programs}/sysmon")
  message(FATAL_ERROR "sysmon.service: '${exec}' instead of ExecStart=${programs}/sysmon")
endif()

if(SYSTEMD_ANALYZE)
  execute_process(COMMAND ${SYSTEMD_ANALYZE} verify ${units} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify:\n${out}")
  endif()
endif()
list(LENGTH units count)
message(STATUS "${count} unit(s) checked")

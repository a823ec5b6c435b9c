# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCTEST=... -P hidden_dependencies.cmake
# Hides bcm2835.h and SDL2's headers from the configure: /usr/include is ignored and a copy of it
# made of links, without them, is searched instead.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/include)
file(GLOB entries LIST_DIRECTORIES true /usr/include/*)
foreach(entry ${entries})
  get_filename_component(name ${entry} NAME)
  if(NOT name MATCHES "^(bcm2835\\.h|SDL2)$")
    file(CREATE_LINK ${entry} ${WORK_DIR}/include/${name} SYMBOLIC)
  endif()
endforeach()

function(configure build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${build} -DCMAKE_IGNORE_PATH=/usr/include
            -DCMAKE_INCLUDE_PATH=${WORK_DIR}/include ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the configure failed without the optional dependencies:\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

configure(all)
foreach(part LCD_EMULATOR LCD_WINDOW LCD_HARDWARE)
  string(REGEX MATCHALL "-- ${part} left out: [^\n]*\n" lines "${out}")
  list(LENGTH lines n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${part}: ${n} lines where one says it is left out:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "LCD_EMULATOR left out: bcm2835.h or zlib not found: [^\n]*apt-get install libbcm2835-dev")
  message(FATAL_ERROR "the emulator's line does not name the package:\n${out}")
endif()

configure(no-tests -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF)
execute_process(COMMAND ${CTEST} --test-dir ${WORK_DIR}/no-tests RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "ctest passed in a build with no test suite:\n${out}${err}")
endif()
if(NOT out MATCHES "test_suite_left_out")
  message(FATAL_ERROR "ctest failed, but not for want of the suite:\n${out}${err}")
endif()
message(STATUS "configured without bcm2835.h and SDL2; ctest refuses a build without its suite")

# Adds every folder below the current one that has a CMakeLists.txt of its own, in name order,
# so an area (a test area, a benchmark, a fuzz target, a generator) joins the build by existing.
function(add_area_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  file(GLOB areas LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT areas)
  foreach(area ${areas})
    get_filename_component(name ${area} NAME)
    if(IS_DIRECTORY ${area} AND EXISTS ${area}/CMakeLists.txt AND NOT name IN_LIST ARG_EXCEPT)
      add_subdirectory(${area})
    endif()
  endforeach()
endfunction()

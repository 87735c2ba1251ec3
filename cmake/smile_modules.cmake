# The system is built as one static library per module of src/, each with its
# own source list and the modules it may use. smile_module() records both, so
# the include check (check_module_includes.cmake) holds every source to the
# same dependencies the libraries are linked with.

# Warnings, -Werror and the sanitizers, for every target the project compiles.
add_library(smile_build_flags INTERFACE)
target_compile_options(smile_build_flags INTERFACE -Wall -Wextra $<$<BOOL:${SMILE_WERROR}>:-Werror>)

# smile_use_build_flags(TARGET...): the project's compile and link flags on each target.
function(smile_use_build_flags)
  foreach(target ${ARGN})
    target_link_libraries(${target} PRIVATE smile_build_flags)
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY SMILE_MODULES "")

# smile_module(NAME SOURCES file... [DEPENDS module...] [LIBRARIES lib...])
# makes the library smile_NAME from the listed files (paths below src/, headers
# too) and links it with the modules it DEPENDS on, which are all that its files
# may include.
function(smile_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  list(TRANSFORM M_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE paths)
  add_library(smile_${name} STATIC ${paths})
  target_include_directories(smile_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM M_DEPENDS PREPEND smile_ OUTPUT_VARIABLE dependencies)
  target_link_libraries(smile_${name} PUBLIC ${dependencies} ${M_LIBRARIES})
  smile_use_build_flags(smile_${name})
  smile_record_module(${name} SOURCES ${M_SOURCES} DEPENDS ${M_DEPENDS})
  if(TARGET smile_module_includes)
    add_dependencies(smile_${name} smile_module_includes)
  endif()
endfunction()

# smile_record_module(NAME SOURCES file... DEPENDS module...): a set of files the
# include check holds to DEPENDS without a library of its own (the program's main).
function(smile_record_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY SMILE_MODULES ${name})
  set_property(GLOBAL PROPERTY SMILE_MODULE_${name}_SOURCES ${M_SOURCES})
  set_property(GLOBAL PROPERTY SMILE_MODULE_${name}_DEPENDS ${M_DEPENDS})
endfunction()

# smile_check_module_includes(): after the modules are made, writes their lists
# for the check and makes it a step of the build that every module waits for, so
# an include a module has not declared fails the build.
function(smile_check_module_includes)
  get_property(modules GLOBAL PROPERTY SMILE_MODULES)
  set(manifest "${PROJECT_BINARY_DIR}/smile_modules_manifest.cmake")
  set(text "set(SMILE_MODULES ${modules})\n")
  set(all_sources "")
  foreach(name ${modules})
    get_property(sources GLOBAL PROPERTY SMILE_MODULE_${name}_SOURCES)
    get_property(depends GLOBAL PROPERTY SMILE_MODULE_${name}_DEPENDS)
    string(APPEND text "set(SMILE_MODULE_${name}_SOURCES ${sources})\n")
    string(APPEND text "set(SMILE_MODULE_${name}_DEPENDS ${depends})\n")
    list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
    list(APPEND all_sources ${sources})
  endforeach()
  file(GENERATE OUTPUT ${manifest} CONTENT "${text}")
  set(stamp "${PROJECT_BINARY_DIR}/smile_module_includes.stamp")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src -DMANIFEST=${manifest}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${all_sources} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/check_module_includes.cmake
    COMMENT "Checking that each module includes only the modules it depends on"
    VERBATIM)
  add_custom_target(smile_module_includes ALL DEPENDS ${stamp})
  foreach(name ${modules})
    if(TARGET smile_${name})
      add_dependencies(smile_${name} smile_module_includes)
    endif()
  endforeach()
endfunction()

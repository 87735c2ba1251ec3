# The system is built as one static library per module of src/, each with its
# own source list and the modules it may use. A module's public headers are in
# its include/ folder (src/face/include/face/face_detector.h, named
# "face/face_detector.h"), the only folder it exports; the headers only its own
# files use stay beside its sources and are included by their own name. So a
# file can name only the headers of its own module and of the modules its library
# links: the compiler refuses any other.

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

# smile_module(NAME [DIR folder] SOURCES file... [DEPENDS module...] [INTERNALS folder]
#              [LIBRARIES lib...])
# makes the library smile_NAME from the listed files (paths below src/DIR, DIR
# being NAME unless given; headers too, the public ones as include/DIR/...). It
# exports src/DIR/include and links the modules it DEPENDS on privately: their
# headers are for its own files, not for the modules above it. LIBRARIES are
# public, as its headers may name them. INTERNALS names a folder below src/DIR
# of headers for the module's inner working, included by the same kind of path
# as the public ones: its own files see it, and so do the tests, tools and
# benchmarks that link the INTERFACE library smile_NAME_internals; no module does.
function(smile_module name)
  cmake_parse_arguments(M "" "DIR;INTERNALS" "SOURCES;DEPENDS;LIBRARIES" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${name})
  endif()
  list(TRANSFORM M_SOURCES PREPEND ${M_DIR}/ OUTPUT_VARIABLE sources)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE paths)
  add_library(smile_${name} STATIC ${paths})
  target_include_directories(smile_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/${M_DIR}/include)
  list(TRANSFORM M_DEPENDS PREPEND smile_ OUTPUT_VARIABLE dependencies)
  target_link_libraries(smile_${name} PRIVATE ${dependencies} PUBLIC ${M_LIBRARIES})
  smile_use_build_flags(smile_${name})
  smile_record_module(${name} SOURCES ${sources})
  smile_check_headers(${name} public include smile_${name} ${sources})
  if(M_INTERNALS)
    set(internals ${PROJECT_SOURCE_DIR}/src/${M_DIR}/${M_INTERNALS})
    target_include_directories(smile_${name} PRIVATE ${internals})
    add_library(smile_${name}_internals INTERFACE)
    target_include_directories(smile_${name}_internals INTERFACE ${internals})
    target_link_libraries(smile_${name}_internals INTERFACE smile_${name})
    smile_check_headers(${name} internal ${M_INTERNALS} smile_${name}_internals ${sources})
  endif()
endfunction()

# smile_check_headers(NAME KIND FOLDER TARGET file...): compiles each header of
# smile_NAME below FOLDER (include/ for the public ones, KIND public) on its own,
# with nothing but what TARGET gives its users, so a header that needs an include it
# lacks, or a module the library keeps private, fails the build even when only
# tests include it.
function(smile_check_headers name kind folder target)
  set(units "")
  foreach(file ${ARGN})
    if(file MATCHES "/${folder}/(.*\\.h)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" stem)
      set(unit "${PROJECT_BINARY_DIR}/${kind}_headers/${stem}.cpp")
      file(GENERATE OUTPUT ${unit} CONTENT "#include \"${CMAKE_MATCH_1}\"\n")
      list(APPEND units ${unit})
    endif()
  endforeach()
  if(units)
    add_library(smile_${name}_${kind}_headers OBJECT ${units})
    target_link_libraries(smile_${name}_${kind}_headers PRIVATE ${target})
    smile_use_build_flags(smile_${name}_${kind}_headers)
  endif()
endfunction()

# smile_record_module(NAME SOURCES file...): a set of files below src/ that the
# source check counts as listed without a library of their own (the program's main).
function(smile_record_module name)
  cmake_parse_arguments(M "" "" "SOURCES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY SMILE_MODULES ${name})
  set_property(GLOBAL PROPERTY SMILE_MODULE_${name}_SOURCES ${M_SOURCES})
endfunction()

# smile_check_module_sources(): after the modules are made, writes their lists
# for the source check (check_module_sources.cmake) and makes it a step of the
# build: a file below src/ in no list (never compiled), in two, or listed but
# gone fails the build. The files are globbed again at every build, so a new
# one is checked as soon as it is there.
function(smile_check_module_sources)
  get_property(modules GLOBAL PROPERTY SMILE_MODULES)
  set(manifest "${PROJECT_BINARY_DIR}/smile_modules_manifest.cmake")
  set(text "set(SMILE_MODULES ${modules})\n")
  foreach(name ${modules})
    get_property(sources GLOBAL PROPERTY SMILE_MODULE_${name}_SOURCES)
    string(APPEND text "set(SMILE_MODULE_${name}_SOURCES ${sources})\n")
  endforeach()
  file(GENERATE OUTPUT ${manifest} CONTENT "${text}")
  file(GLOB_RECURSE present CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  set(stamp "${PROJECT_BINARY_DIR}/smile_module_sources.stamp")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src -DMANIFEST=${manifest}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_module_sources.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${present} ${manifest} ${PROJECT_SOURCE_DIR}/cmake/check_module_sources.cmake
    COMMENT "Checking that every file below src/ is in one module's source list"
    VERBATIM)
  add_custom_target(smile_module_sources ALL DEPENDS ${stamp})
  foreach(name ${modules})
    if(TARGET smile_${name})
      add_dependencies(smile_${name} smile_module_sources)
    endif()
  endforeach()
endfunction()

# cmake -DSOURCE_ROOT=src -DMANIFEST=file -P check_module_sources.cmake
# Fails when a file under SOURCE_ROOT is in no module's source list (so nothing
# compiles it), in two, or listed but not there, and when a file includes by a
# path relative to its own folder ("../render/...", "driver/..."), the one way
# round the include folders the compiler would take. MANIFEST sets SMILE_MODULES
# and, per module, SMILE_MODULE_<name>_SOURCES (paths below SOURCE_ROOT). Which
# modules' headers a file may include is the compiler's to refuse: each module
# exports only its own include/ folder.
cmake_minimum_required(VERSION 3.16)
include(${MANIFEST})

set(problems "")
foreach(module ${SMILE_MODULES})
  foreach(file ${SMILE_MODULE_${module}_SOURCES})
    string(MAKE_C_IDENTIFIER "${file}" key)
    if(DEFINED owner_${key})
      list(APPEND problems "${file} is listed in both ${owner_${key}} and ${module}")
    endif()
    set(owner_${key} ${module})
    if(NOT EXISTS ${SOURCE_ROOT}/${file})
      list(APPEND problems "${file} is listed in ${module} but does not exist")
      continue()
    endif()
    # A header beside the file is named by its own name alone.
    file(STRINGS ${SOURCE_ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\][^\"]*\"")
    get_filename_component(folder ${SOURCE_ROOT}/${file} DIRECTORY)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(included MATCHES "(^|/)\\.\\.(/|$)" OR EXISTS ${folder}/${included})
        list(APPEND problems "${file} includes \"${included}\" by a path from its own folder")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE present RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/*.cpp ${SOURCE_ROOT}/*.h)
foreach(file ${present})
  string(MAKE_C_IDENTIFIER "${file}" key)
  if(NOT DEFINED owner_${key})
    list(APPEND problems "${file} is in no module's source list")
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " listing "${problems}")
  message(FATAL_ERROR "module sources: ${count} problem(s):\n  ${listing}\n"
    "Every file below src/ belongs to exactly one module's source list "
    "(smile_module in CMakeLists.txt).")
endif()

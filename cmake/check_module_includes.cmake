# cmake -DSOURCE_ROOT=src -DMANIFEST=file -P check_module_includes.cmake
# Fails when a file under SOURCE_ROOT is in no module's source list, or when a
# module's file includes (#include "...") a file of a module it does not depend
# on. MANIFEST sets SMILE_MODULES and, per module, SMILE_MODULE_<name>_SOURCES
# and SMILE_MODULE_<name>_DEPENDS (paths below SOURCE_ROOT, module names).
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
  endforeach()
endforeach()

file(GLOB_RECURSE present RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/*.cpp ${SOURCE_ROOT}/*.h)
foreach(file ${present})
  string(MAKE_C_IDENTIFIER "${file}" key)
  if(NOT DEFINED owner_${key})
    list(APPEND problems "${file} is in no module's source list")
  endif()
endforeach()

foreach(module ${SMILE_MODULES})
  foreach(file ${SMILE_MODULE_${module}_SOURCES})
    if(NOT EXISTS ${SOURCE_ROOT}/${file})
      list(APPEND problems "${file} is listed in ${module} but does not exist")
      continue()
    endif()
    file(STRINGS ${SOURCE_ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(folder ${file} DIRECTORY)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      # Quoted includes are looked for below src/ first, then beside the file.
      if(EXISTS ${SOURCE_ROOT}/${included})
        set(target ${included})
      elseif(EXISTS ${SOURCE_ROOT}/${folder}/${included})
        get_filename_component(target ${SOURCE_ROOT}/${folder}/${included} ABSOLUTE)
        file(RELATIVE_PATH target ${SOURCE_ROOT} ${target})
      else()
        list(APPEND problems "${file} includes \"${included}\", which is not below src/")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${target}" key)
      if(NOT DEFINED owner_${key})
        continue()  # reported above as in no list
      endif()
      set(owner ${owner_${key}})
      if(NOT owner STREQUAL module AND NOT owner IN_LIST SMILE_MODULE_${module}_DEPENDS)
        list(APPEND problems
          "${file} (module ${module}) includes \"${included}\" of module ${owner}, which ${module} does not depend on")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " listing "${problems}")
  message(FATAL_ERROR "module includes: ${count} problem(s):\n  ${listing}\n"
    "A module may include only its own files and those of the modules it depends on "
    "(smile_module in CMakeLists.txt); lower modules never include higher ones.")
endif()

# cmake -DCHECK=check_module_includes.cmake -DSCRATCH=dir -P check_module_includes_cases.cmake
# Runs the include check on small trees of two modules, face (no dependencies)
# and analysis (depends on face), and fails unless each case comes out as its
# table says: accepted, or refused with the expected words.
cmake_minimum_required(VERSION 3.16)
set(modules_file "set(SMILE_MODULES face analysis)
set(SMILE_MODULE_face_SOURCES face/box.h face/box.cpp)
set(SMILE_MODULE_face_DEPENDS)
set(SMILE_MODULE_analysis_SOURCES analysis/band.h analysis/band.cpp)
set(SMILE_MODULE_analysis_DEPENDS face)
")
# case name | file written | its include line | expected: "ok" or words of the refusal
set(cases
  "declared dependency|analysis/band.cpp|#include \"face/box.h\"|ok"
  "own module, beside the file|face/box.cpp|#include \"box.h\"|ok"
  "system header|face/box.cpp|#include <vector>|ok"
  "lower module includes a higher one|face/box.cpp|#include \"analysis/band.h\"|module face\\) includes \"analysis/band.h\" of module analysis"
  "indented include reaching up|face/box.cpp|  #  include \"analysis/band.h\"|of module analysis, which face does not depend on"
  "file in no list|analysis/band.cpp|#include \"analysis/extra.h\"|analysis/extra.h is in no module's source list"
  "include outside src|face/box.cpp|#include \"nowhere/missing.h\"|not below src/")

set(failures "")
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  file(REMOVE_RECURSE ${SCRATCH})
  foreach(f face/box.h face/box.cpp analysis/band.h analysis/band.cpp)
    file(WRITE ${SCRATCH}/src/${f} "// ${f}\n")
  endforeach()
  if(name STREQUAL "file in no list")
    file(WRITE ${SCRATCH}/src/analysis/extra.h "// in no list\n")
  endif()
  file(APPEND ${SCRATCH}/src/${file} "${line}\n")
  file(WRITE ${SCRATCH}/manifest.cmake "${modules_file}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SCRATCH}/src -DMANIFEST=${SCRATCH}/manifest.cmake
                          -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(expected STREQUAL "ok")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: refused, but should pass: ${said}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: accepted, but should be refused")
  elseif(NOT said MATCHES "${expected}")
    list(APPEND failures "${name}: refused without '${expected}': ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  string(REPLACE ";" "\n  " listing "${failures}")
  message(FATAL_ERROR "include check cases failed:\n  ${listing}")
endif()
list(LENGTH cases count)
message(STATUS "include check: ${count} cases as expected")

# cmake -DCHECK=check_module_sources.cmake -DSCRATCH=dir -P check_module_sources_cases.cmake
# Runs the source check on a small tree of two modules and fails unless each
# case comes out as its table says: accepted, or refused with the expected words.
cmake_minimum_required(VERSION 3.16)
set(lists_ok "set(SMILE_MODULES face analysis)
set(SMILE_MODULE_face_SOURCES face/include/face/box.h face/box.cpp)
set(SMILE_MODULE_analysis_SOURCES analysis/band.h analysis/band.cpp)
")
# case name | file below src/ | a line appended to it (a new file if it is in no list) | the lists | expected: "ok" or words of the refusal
set(cases
  "every file listed|analysis/band.cpp|#include \"face/box.h\"|${lists_ok}|ok"
  "header beside the file|analysis/band.cpp|#include \"band.h\"|${lists_ok}|ok"
  "header in no list|analysis/extra.h|// extra|${lists_ok}|analysis/extra.h is in no module's source list"
  "source in no list|face/include/face/stray.cpp|// stray|${lists_ok}|face/include/face/stray.cpp is in no module's source list"
  "file in two lists|face/box.cpp|// box|set(SMILE_MODULES face analysis)
set(SMILE_MODULE_face_SOURCES face/include/face/box.h face/box.cpp)
set(SMILE_MODULE_analysis_SOURCES analysis/band.h analysis/band.cpp face/box.cpp)
|face/box.cpp is listed in both face and analysis"
  "listed file missing|face/box.cpp|// box|set(SMILE_MODULES face analysis)
set(SMILE_MODULE_face_SOURCES face/include/face/box.h face/box.cpp face/gone.cpp)
set(SMILE_MODULE_analysis_SOURCES analysis/band.h analysis/band.cpp)
|face/gone.cpp is listed in face but does not exist"
  "up and across by a relative path|face/box.cpp|#include \"../analysis/band.h\"|${lists_ok}|face/box.cpp includes \"../analysis/band.h\" by a path from its own folder"
  "down into a folder beside the file|face/box.cpp|  #  include \"include/face/box.h\"|${lists_ok}|by a path from its own folder")

set(failures "")
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 lists)
  list(GET fields 4 expected)
  file(REMOVE_RECURSE ${SCRATCH})
  foreach(f face/include/face/box.h face/box.cpp analysis/band.h analysis/band.cpp)
    file(WRITE ${SCRATCH}/src/${f} "// ${f}\n")
  endforeach()
  file(APPEND ${SCRATCH}/src/${file} "${line}\n")
  file(WRITE ${SCRATCH}/manifest.cmake "${lists}")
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
  message(FATAL_ERROR "source check cases failed:\n  ${listing}")
endif()
list(LENGTH cases count)
message(STATUS "source check: ${count} cases as expected")

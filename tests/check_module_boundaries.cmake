# cmake -DCOMPILER=c++ -DSCRATCH=dir -DINCLUDES_<module>=dir|dir... -P check_module_boundaries.cmake
# Compiles one include line at a time with the include folders a module's own
# files are compiled with, and fails unless each case comes out as its table
# says: compiled, or refused by the compiler for want of the header.
cmake_minimum_required(VERSION 3.16)
# module | include line | expected: "ok" or "refused"
set(cases
  "capture|#include \"state/app_state.h\"|ok"
  "capture|#include \"capture/driver/capture_driver.h\"|ok"
  "capture|#include <render/display.h>|refused"
  "capture|#include \"face/face_detector.h\"|refused"
  "capture|#include \"source_reader.h\"|refused"
  "face|#include \"state/app_state.h\"|refused"
  "face|#include \"face/face_tracker.h\"|ok"
  "render|#include \"face/face_detector.h\"|ok"
  "render|#include \"face/face_tracker.h\"|refused"
  "analysis|#include \"face/search_plan.h\"|refused"
  "app|#include \"face/face_box.h\"|refused"
  "analysis|#include \"face/mouth_bands.h\"|ok"
  "analysis|#include \"capture/capture_device.h\"|refused"
  "state|#include \"capture/driver/capture_driver.h\"|refused"
  "render|#include \"capture/capture_device.h\"|ok"
  "render|#include \"capture/driver/clipboard.h\"|refused"
  "render|#include \"platform/files/bmp_reader.h\"|ok"
  "render|#include \"platform/window/process_end.h\"|refused"
  "app|#include \"capture/driver/capture_driver.h\"|ok")

set(failures "")
file(MAKE_DIRECTORY ${SCRATCH})
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 module)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  string(REPLACE "|" ";" folders "${INCLUDES_${module}}")
  set(flags "")
  foreach(folder ${folders})
    list(APPEND flags "-I${folder}")
  endforeach()
  # The probe sits in a folder of its own: nothing is beside it to be found.
  file(WRITE ${SCRATCH}/probe.cpp "${line}\n")
  execute_process(COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${flags} ${SCRATCH}/probe.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  string(REGEX REPLACE "^#include [\"<]([^\">]*)[\">]$" "\\1" header "${line}")
  if(expected STREQUAL "ok" AND NOT status EQUAL 0)
    list(APPEND failures "${module}: '${line}' should compile: ${said}")
  elseif(expected STREQUAL "refused")
    if(status EQUAL 0)
      list(APPEND failures "${module}: '${line}' compiled, but the module does not link its module")
    elseif(NOT said MATCHES "${header}'?:? (No such file|file not found)")
      list(APPEND failures "${module}: '${line}' failed, but not for want of the header: ${said}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  string(REPLACE ";" "\n  " listing "${failures}")
  message(FATAL_ERROR "module boundaries:\n  ${listing}")
endif()
list(LENGTH cases count)
message(STATUS "module boundaries: ${count} cases as expected")

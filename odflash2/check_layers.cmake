# Refuses an include that points the wrong way between the layers of
# odflash2. Run by the build (target od2_layer_check) with -DROOT=<source tree>.
#   folder       may include from odflash2/...
set(allowed_library "library")
set(allowed_base    "base")
set(allowed_engine  "base;engine")
set(allowed_tengig  "base;tengig")
set(allowed_shell   "library;base;engine;tengig;shell")
# Test support may reach every layer.
set(allowed_testing "library;base;engine;tengig;shell;testing")

set(bad "")
foreach(layer library base engine tengig shell testing)
  file(GLOB sources ${ROOT}/odflash2/${layer}/*.h ${ROOT}/odflash2/${layer}/*.cc)
  foreach(source ${sources})
    # Tests and fuzz targets may include what they need.
    if(source MATCHES "_(test|fuzz)\\.cc$")
      continue()
    endif()
    set(allowed ${allowed_${layer}})
    file(STRINGS ${source} lines REGEX "^#include \"odflash2/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"odflash2/([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND allowed ${target} found)
      if(found EQUAL -1)
        string(APPEND bad "  ${source}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "odflash2 includes that point the wrong way between layers:\n${bad}")
endif()

# Refuses an include that points up the layers of odflash. Run by the build
# (target od1_layer_check) with -DROOT=<source tree>.
#   folder       may include from odflash/...
set(allowed_module    "module")
set(allowed_chip      "module;chip")
set(allowed_selfboot  "module;chip;selfboot")
set(allowed_store     "module;chip;selfboot;store")
set(allowed_programming "module;chip;selfboot;store;programming")
set(allowed_commands  "module;chip;selfboot;store;programming;commands")
set(allowed_shell     "module;chip;selfboot;store;programming;commands;shell")
# Test support: the fake service table links the access layer only; the
# fixture headers name chip and content-layer constants.
set(allowed_testing   "module;chip;selfboot;store;testing")

set(bad "")
foreach(layer module chip selfboot store programming commands shell testing)
  file(GLOB sources ${ROOT}/odflash/${layer}/*.h ${ROOT}/odflash/${layer}/*.cc)
  foreach(source ${sources})
    # Tests, fuzz targets and benchmarks may use the fake service table and
    # the fixtures of the testing folder.
    set(allowed ${allowed_${layer}})
    if(source MATCHES "_(test|fuzz|bench)\\.cc$")
      list(APPEND allowed testing)
    endif()
    file(STRINGS ${source} lines REGEX "^#include \"odflash/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"odflash/([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND allowed ${target} found)
      if(found EQUAL -1)
        string(APPEND bad "  ${source}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "odflash includes that point up the layers:\n${bad}")
endif()

# Refuses an #include that points the wrong way between the layers of one
# tree. Run by the build (targets od1_layer_check, od2_layer_check,
# platform_layer_check) with -DROOT=<source tree> -DTREE=odflash|odflash2|platform.
#
# Each tree's table gives, for each of its folders, the folders of the same
# tree it may include from (allowed_<folder>), and:
#   folders        the folders checked (with every_folder: each folder of the
#                  tree must have a row, and its sources are searched below it)
#   test_sources   the sources the test rule applies to
#   test_rule      "testing": they may also include the testing folder;
#                  "any": they may include what they need
#   programs       top folders no source of the tree may include
#   heading        the error's first line
if(TREE STREQUAL "odflash")
  # Each layer may include the layers below it.
  set(allowed_module      "module")
  set(allowed_chip        "module;chip")
  set(allowed_selfboot    "module;chip;selfboot")
  set(allowed_store       "module;chip;selfboot;store")
  set(allowed_programming "module;chip;selfboot;store;programming")
  set(allowed_commands    "module;chip;selfboot;store;programming;commands")
  set(allowed_shell       "module;chip;selfboot;store;programming;commands;shell")
  # Test support: the fake service table links the access layer only; the
  # fixture headers name chip and content-layer constants.
  set(allowed_testing     "module;chip;selfboot;store;testing")
  set(folders module chip selfboot store programming commands shell testing)
  # Tests, fuzz targets and benchmarks may use the fake service table and
  # the fixtures of the testing folder.
  set(test_sources "_(test|fuzz|bench)\\.cc$")
  set(test_rule testing)
  set(heading "odflash includes that point up the layers:")
elseif(TREE STREQUAL "odflash2")
  set(allowed_library "library")
  set(allowed_base    "base")
  set(allowed_engine  "base;engine")
  set(allowed_tengig  "base;tengig")
  set(allowed_shell   "library;base;engine;tengig;shell")
  # Test support may reach every layer.
  set(allowed_testing "library;base;engine;tengig;shell;testing")
  set(folders library base engine tengig shell testing)
  # Tests and fuzz targets may include what they need.
  set(test_sources "_(test|fuzz)\\.cc$")
  set(test_rule any)
  set(heading "odflash2 includes that point the wrong way between layers:")
elseif(TREE STREQUAL "platform")
  # From the bottom: the record layouts (header-only), the management
  # library's interface on them (tavi, header-only, included by the
  # programs), the simulated parts (profiles <- sim <- bmc <- host), the
  # stand-in libraries and the sample images beside each other, then fwlab
  # and the test support. No platform file includes a program's folder.
  set(allowed_records       "records")
  set(allowed_tavi          "records;tavi")
  set(allowed_profiles      "records;profiles")
  set(allowed_sim           "records;profiles;sim")
  set(allowed_bmc           "records;profiles;sim;bmc")
  set(allowed_host          "records;profiles;sim;bmc;host")
  set(allowed_vivaror       "records;tavi;profiles;sim;bmc;host;vivaror")
  set(allowed_qortx         "records;profiles;sim;bmc;host;qortx")
  set(allowed_sample_images "records;profiles;sim;bmc;host;sample_images")
  set(allowed_fwlab         "records;tavi;profiles;sim;bmc;host;vivaror;qortx;fwlab")
  set(allowed_testing       "records;tavi;profiles;sim;bmc;host;vivaror;qortx;testing")
  set(every_folder TRUE)
  # Tests and fuzz targets may use the test support of platform/testing.
  set(test_sources "_(test|fuzz)\\.cc$")
  set(test_rule testing)
  set(programs "restorix;odflash;odflash2;xpk")
  set(heading "platform includes that point up the layers or into a program:")
else()
  message(FATAL_ERROR "check_layers.cmake: no table for TREE '${TREE}'")
endif()

set(bad "")
if(every_folder)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/${TREE} ${ROOT}/${TREE}/*)
endif()
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${ROOT}/${TREE}/${folder})
    continue()
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND bad "  ${TREE}/${folder}: a folder with no place in the layers above\n")
    continue()
  endif()
  if(every_folder)
    file(GLOB_RECURSE sources ${ROOT}/${TREE}/${folder}/*.h ${ROOT}/${TREE}/${folder}/*.cc)
  else()
    file(GLOB sources ${ROOT}/${TREE}/${folder}/*.h ${ROOT}/${TREE}/${folder}/*.cc)
  endif()
  foreach(source ${sources})
    set(allowed ${allowed_${folder}})
    if(source MATCHES "${test_sources}")
      if(test_rule STREQUAL "any")
        continue()
      endif()
      list(APPEND allowed testing)
    endif()
    file(STRINGS ${source} lines REGEX "^#include \"[a-z0-9_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([a-z0-9_]+)/.*" "\\1" top "${line}")
      list(FIND programs "${top}" program)
      if(NOT program EQUAL -1)
        string(APPEND bad "  ${source}: ${line} (a program's folder)\n")
      elseif(top STREQUAL TREE)
        string(REGEX REPLACE "^#include \"${TREE}/([a-z0-9_]+)/.*" "\\1" target "${line}")
        list(FIND allowed "${target}" found)
        if(found EQUAL -1)
          string(APPEND bad "  ${source}: ${line}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "${heading}\n${bad}")
endif()

# Refuses an #include that points the wrong way between the layers of one
# tree. Run by the build (targets od1_layer_check, od2_layer_check,
# platform_layer_check, rstx_layer_check, xpk_layer_check,
# common_layer_check) with -DROOT=<source tree> and
# -DTREE=odflash|odflash2|platform|restorix|xpk|common.
#
# Each tree's table gives, for each of its folders, the folders of the same
# tree it may include from (allowed_<folder>), and:
#   folders        the folders checked (with every_folder: each folder of the
#                  tree must have a row, and its sources are searched below it);
#                  a folder may lie below another (storage/testing), and
#                  "top" stands for the files at the top of the tree
#   test_sources   the sources the test rule applies to
#   test_rule      "testing": they may also include the testing folder;
#                  "any": they may include what they need
#   programs       top folders no source of the tree may include
#   outside        when set, the only folders outside the tree its sources
#                  may include (a path such as "platform/tavi" takes what
#                  lies below it); outside_<folder> adds to it for one
#                  folder, and sources matching special_sources may also
#                  include special_outside
#   heading        the error's first line
cmake_policy(VERSION 3.25)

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
elseif(TREE STREQUAL "restorix")
  # The tool on the storage library on common/. Only the storage library's
  # simulated host form (rstx_host_sim) reaches the platform: the simulated
  # host and what it stands on.
  set(allowed_tool            "storage;tool")
  set(allowed_storage         "storage")
  set(allowed_storage/probe   "storage;storage/probe")
  # Test support: the fake host and transport, on the storage library.
  set(allowed_storage/testing "storage;storage/testing")
  set(folders tool storage storage/probe storage/testing)
  set(outside "common")
  set(outside_storage/testing "platform/testing")
  set(special_sources "/storage/host_sim[a-z_]*\\.(h|cc)$")
  set(special_outside "platform/records;platform/profiles;platform/sim;platform/bmc;platform/host")
  # Tests and fuzz targets may include what they need.
  set(test_sources "_(test|fuzz|bench)\\.cc$")
  set(test_rule any)
  set(heading "Restorix includes that point the wrong way between layers or into the platform:")
elseif(TREE STREQUAL "xpk")
  # Each front end on the shared module, neither on the other; the
  # programs reach the platform only through the management library's
  # interface. Only the tests and the test support reach the simulated
  # server (and the second family's test parts).
  set(allowed_common     "common")
  set(allowed_programmer "common;programmer")
  set(allowed_inventory  "common;inventory")
  set(allowed_testing    "common;testing")
  set(folders common programmer inventory testing)
  set(outside "common;platform/tavi")
  set(outside_testing "platform;odflash2/testing")
  set(test_sources "_(test|fuzz)\\.cc$")
  set(test_rule any)
  set(heading "front-end includes that point the wrong way between layers or past the library's interface:")
elseif(TREE STREQUAL "common")
  # common/ includes only itself; its fixture builders sit above it.
  set(allowed_top     "top")
  set(allowed_testing "top;testing")
  set(folders top testing)
  # Tests and fuzz targets may use the fixture builders.
  set(test_sources "_(test|fuzz)\\.cc$")
  set(test_rule testing)
  set(programs "platform;odflash;odflash2;restorix;xpk")
  set(heading "common includes that point into the programs or up to the test support:")
else()
  message(FATAL_ERROR "check_layers.cmake: no table for TREE '${TREE}'")
endif()

# The folder of the tree that `path` (relative to the tree) lies in: the
# longest listed folder holding it, else its first folder ("top" for a
# file at the top).
function(folder_of path result)
  set(best "")
  foreach(folder ${folders})
    string(FIND "${path}" "${folder}/" at)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  if(best STREQUAL "")
    string(FIND "${path}" "/" slash)
    if(slash EQUAL -1)
      set(best top)
    else()
      string(SUBSTRING "${path}" 0 ${slash} best)
    endif()
  endif()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

# Whether `path` lies below one of the folders of the list `places`.
function(lies_below path places result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(place ${places})
    string(FIND "${path}" "${place}/" at)
    if(at EQUAL 0)
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(bad "")
if(every_folder)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/${TREE} ${ROOT}/${TREE}/*)
endif()
foreach(folder ${folders})
  set(dir ${ROOT}/${TREE}/${folder})
  if(folder STREQUAL "top")
    set(dir ${ROOT}/${TREE})
  endif()
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND bad "  ${TREE}/${folder}: a folder with no place in the layers above\n")
    continue()
  endif()
  if(every_folder)
    file(GLOB_RECURSE sources ${dir}/*.h ${dir}/*.cc)
  else()
    file(GLOB sources ${dir}/*.h ${dir}/*.cc)
  endif()
  foreach(source ${sources})
    set(allowed ${allowed_${folder}})
    set(allowed_outside ${outside} ${outside_${folder}})
    if(source MATCHES "${test_sources}")
      if(test_rule STREQUAL "any")
        continue()
      endif()
      list(APPEND allowed testing)
    endif()
    if(special_sources AND source MATCHES "${special_sources}")
      list(APPEND allowed_outside ${special_outside})
    endif()
    file(STRINGS ${source} lines REGEX "^#include \"[a-z0-9_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" path "${line}")
      string(FIND "${path}" "/" slash)
      string(SUBSTRING "${path}" 0 ${slash} first)
      if(first STREQUAL TREE)
        string(LENGTH "${TREE}/" skip)
        string(SUBSTRING "${path}" ${skip} -1 inside)
        folder_of("${inside}" target)
        list(FIND allowed "${target}" found)
        if(found EQUAL -1)
          string(APPEND bad "  ${source}: ${line}\n")
        endif()
      elseif(outside)
        lies_below("${path}" "${allowed_outside}" below)
        if(NOT below)
          string(APPEND bad "  ${source}: ${line} (outside the tree)\n")
        endif()
      else()
        list(FIND programs "${first}" program)
        if(NOT program EQUAL -1)
          string(APPEND bad "  ${source}: ${line} (a program's folder)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "${heading}\n${bad}")
endif()

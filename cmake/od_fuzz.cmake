# od_add_fuzz_target(NAME SOURCES src... LIBS lib... CORPUS dir)
# A libFuzzer target (entry LLVMFuzzerTestOneInput) with its seed corpus in
# the repository. With OD_FUZZ (a clang build, scripts/fuzz) it links
# libFuzzer and fuzzes for real; otherwise a small driver runs it over every
# file of its corpus, registered with CTest as a regression test.
option(OD_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(OD_FUZZ AND NOT TARGET od_fuzz_all)
  add_custom_target(od_fuzz_all)
  # "name program corpus" per line, for scripts/fuzz.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()

function(od_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(OD_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(od_fuzz_all ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${F_CORPUS}\n")
  else()
    target_link_libraries(${name} PRIVATE od_fuzz_main)
    add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
  endif()
endfunction()

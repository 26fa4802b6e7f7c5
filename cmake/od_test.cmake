# od_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest binary; each test case is registered with CTest.
function(od_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # NO_PRETTY_VALUES: a parameterised case is named by its index, not by a
  # dump of its parameter's bytes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

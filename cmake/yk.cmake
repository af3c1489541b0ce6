# yk_test(NAME sources... LIBS libs...)
# A GoogleTest program registered with CTest, one CTest test per test case,
# so that ctest -j runs cases in parallel. The program's main() comes from
# yktesting, which also lets a test start the same program as a child role.
function(yk_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE yktesting ${ARG_LIBS} GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120)
endfunction()

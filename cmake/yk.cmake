# The test framework and the standard headers the tests use most, compiled
# once as a precompiled header that every test program reuses: parsing
# them was most of the compile time of a test's own file. The target that
# makes it is compiled as the test programs are (yk_test).
add_executable(yktestpch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
target_compile_options(yktestpch PRIVATE -O0 -g1)
# Not one of the product's programs, nor in their directory.
set_target_properties(yktestpch PROPERTIES YK_TEST_PROGRAM ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
target_link_libraries(yktestpch PRIVATE GTest::gtest)
target_precompile_headers(yktestpch PRIVATE
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <set> <sstream> <string> <thread> <vector>)

# yk_test(NAME sources... LIBS libs... [TIMEOUT seconds])
# A GoogleTest program registered with CTest, one CTest test per test case,
# so that ctest -j runs cases in parallel. The program's main() comes from
# yktesting, which also lets a test start the same program as a child role.
# Each case may take 120 s, or TIMEOUT for a program whose cases do long
# work (a crash matrix) that a slow or busy machine stretches.
function(yk_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_property(TARGET ${name} PROPERTY YK_TEST_PROGRAM ON)
  # A test's own code drives the product and checks what it did: it is
  # built without optimisation and with line tables only, which more than
  # halves its compile time. The product it links keeps the build's flags.
  target_compile_options(${name} PRIVATE -O0 -g1)
  # The test's own files start with the framework's header; a product file
  # built into the test keeps its own first lines.
  target_precompile_headers(${name} REUSE_FROM yktestpch)
  foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(path ${source} ABSOLUTE)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT inside)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE yktesting ${ARG_LIBS} GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# yk_programs(DIRECTORY out_var)
# The programs made in DIRECTORY and below: every executable but the test
# programs (yk_test) and what is made in a tests folder (the doubles and
# helpers that only tests start).
function(yk_programs directory out_var)
  set(programs)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(source_dir DIRECTORY ${directory} PROPERTY SOURCE_DIR)
  foreach(target IN LISTS targets)
    get_property(type TARGET ${target} PROPERTY TYPE)
    get_property(is_test TARGET ${target} PROPERTY YK_TEST_PROGRAM)
    if(type STREQUAL "EXECUTABLE" AND NOT is_test AND NOT source_dir MATCHES "/tests$")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    yk_programs(${subdirectory} below)
    list(APPEND programs ${below})
  endforeach()
  set(${out_var} ${programs} PARENT_SCOPE)
endfunction()

# yk_test_code(DIRECTORY)
# Code that only tests run (the libraries, doubles and stand-ins of a tests
# or testing folder, and the targets marked YK_TEST_CODE) is built as the
# test programs are: without optimisation and with line tables only, which
# halves its compile time. The test programs themselves have it already.
function(yk_test_code directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(source_dir DIRECTORY ${directory} PROPERTY SOURCE_DIR)
  foreach(target IN LISTS targets)
    get_property(type TARGET ${target} PROPERTY TYPE)
    get_property(is_test TARGET ${target} PROPERTY YK_TEST_PROGRAM)
    get_property(is_test_code TARGET ${target} PROPERTY YK_TEST_CODE)
    if(NOT is_test AND NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY"
       AND (is_test_code OR source_dir MATCHES "/(tests|testing)$"))
      target_compile_options(${target} PRIVATE -O0 -g1)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    yk_test_code(${subdirectory})
  endforeach()
endfunction()

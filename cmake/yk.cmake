# The test framework and the standard headers the tests use most, compiled
# once as a precompiled header that every test program reuses: parsing
# them was most of the compile time of a test's own file. The target that
# makes it is compiled as the test programs are (yk_test).
add_executable(yktestpch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
target_compile_options(yktestpch PRIVATE -O0 -g1)
# Not one of the product's programs, nor in their directory.
set_target_properties(yktestpch PROPERTIES YK_TEST_PROGRAM ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
target_link_libraries(yktestpch PRIVATE GTest::gtest)
set(YK_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <set> <sstream> <string> <thread> <vector>)
target_precompile_headers(yktestpch PRIVATE ${YK_TEST_PCH_HEADERS})
# The same header for the libraries that only tests link (yk_test_code),
# which are compiled position-independent where the test programs are not.
add_library(yktestpchlib OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
target_compile_options(yktestpchlib PRIVATE -O0 -g1)
set_target_properties(yktestpchlib PROPERTIES YK_TEST_PROGRAM ON)
target_link_libraries(yktestpchlib PRIVATE GTest::gtest)
target_precompile_headers(yktestpchlib PRIVATE ${YK_TEST_PCH_HEADERS})

# The standard headers the product's own files include most. In C++20 they
# are large (<chrono> and <algorithm> alone bring in ranges, formatting and
# locales), and parsing them was up to half of each product file's compile
# time; libraries and programs reuse them precompiled (yk_product_pch).
# There is one header for position-independent libraries and one for
# programs, as the compiler takes a precompiled header only with the flags
# it was made with.
set(YK_PRODUCT_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <vector>)
add_library(ykpchlib OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
add_executable(ykpchprogram EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
set_target_properties(ykpchprogram PROPERTIES YK_TEST_PROGRAM ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
foreach(donor ykpchlib ykpchprogram)
  set_target_properties(${donor} PROPERTIES YK_PCH_DONOR ON)
  target_precompile_headers(${donor} PRIVATE ${YK_PRODUCT_PCH_HEADERS})
endforeach()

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

# yk_product_pch(DIRECTORY)
# Every library and program in DIRECTORY and below that has no precompiled
# header of its own reuses the shared one that fits it: the test header for
# code that only tests run, the product header for the rest. A target built
# with flags of its own (hidden symbols, another language standard, other
# options) makes its own from the product headers when it has files enough
# to gain from it, and otherwise parses them as before.
function(yk_product_pch directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(source_dir DIRECTORY ${directory} PROPERTY SOURCE_DIR)
  foreach(target IN LISTS targets)
    get_property(type TARGET ${target} PROPERTY TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_property(is_test TARGET ${target} PROPERTY YK_TEST_PROGRAM)
    get_property(is_donor TARGET ${target} PROPERTY YK_PCH_DONOR)
    get_property(disabled TARGET ${target} PROPERTY DISABLE_PRECOMPILE_HEADERS)
    get_property(own TARGET ${target} PROPERTY PRECOMPILE_HEADERS)
    get_property(reused TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM)
    if(is_test OR is_donor OR disabled OR own OR reused)
      continue()
    endif()
    get_property(sources TARGET ${target} PROPERTY SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cc|cpp)$")
    list(LENGTH sources source_count)
    if(source_count EQUAL 0)
      continue()
    endif()
    # The options of its own, beyond those every target of the folder has.
    get_property(options TARGET ${target} PROPERTY COMPILE_OPTIONS)
    get_property(folder_options DIRECTORY ${directory} PROPERTY COMPILE_OPTIONS)
    if(folder_options)
      list(REMOVE_ITEM options ${folder_options})
    endif()
    get_property(standard TARGET ${target} PROPERTY CXX_STANDARD)
    get_property(visibility TARGET ${target} PROPERTY CXX_VISIBILITY_PRESET)
    get_property(is_test_code TARGET ${target} PROPERTY YK_TEST_CODE)
    if(is_test_code OR source_dir MATCHES "/(tests|testing)$")
      set(test_flags "-O0;-g1")
      set(donors yktestpch yktestpchlib)
    else()
      set(test_flags "")
      set(donors ykpchprogram ykpchlib)
    endif()
    # Qt asks for position-independent code of every program that links
    # it, so such a program's files are compiled as a library's are.
    get_property(links TARGET ${target} PROPERTY LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND NOT links MATCHES "Qt6::")
      list(GET donors 0 donor)
    else()
      list(GET donors 1 donor)
    endif()
    if(options STREQUAL test_flags AND NOT visibility AND (NOT standard OR standard EQUAL CMAKE_CXX_STANDARD))
      target_precompile_headers(${target} REUSE_FROM ${donor})
      if(test_flags)
        # The header was made with the framework's options (a definition),
        # and the compiler takes it only where they are the same.
        target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
      endif()
    elseif(source_count GREATER_EQUAL 4 AND NOT test_flags)
      target_precompile_headers(${target} PRIVATE ${YK_PRODUCT_PCH_HEADERS})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    yk_product_pch(${subdirectory})
  endforeach()
endfunction()

# Small helpers so that adding a library, a module or a test is one or two lines.

# Adds every immediate sub-folder of FOLDER that has a CMakeLists.txt, in a stable order.
# A fixed order list keeps the platform layers ahead of their users where that matters.
function(krv_add_subfolders folder)
  set(preferred core registry profile resources com storage xml win ui devices include base seclist)
  file(GLOB children RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*)
  list(SORT children)
  set(ordered "")
  foreach(p IN LISTS preferred)
    if(p IN_LIST children)
      list(APPEND ordered ${p})
    endif()
  endforeach()
  foreach(c IN LISTS children)
    if(NOT c IN_LIST ordered)
      list(APPEND ordered ${c})
    endif()
  endforeach()
  foreach(c IN LISTS ordered)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/${c}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${folder}/${c} ${PROJECT_BINARY_DIR}/${folder}/${c})
    endif()
  endforeach()
endfunction()

# krv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [DEFINES NAME=value ...] [ENVIRONMENT VAR=value])
# Builds a GoogleTest executable and registers each of its tests with CTest, run with the
# environment variable given (one). The test sees the
# folders of the build as the macros KRV_BIN_DIR (modules and programs), KRV_TEST_BIN_DIR (test
# programs and test-only modules) and KRV_SOURCE_DIR (the top of the source tree).
function(krv_add_test name)
  if(NOT KRV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "ENVIRONMENT" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KRV_BIN_DIR="${PROJECT_BINARY_DIR}/bin" KRV_TEST_BIN_DIR="${PROJECT_BINARY_DIR}/tests"
    KRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${T_DEFINES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(T_ENVIRONMENT)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT ${T_ENVIRONMENT})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# krv_add_test_module(NAME SOURCES ... [LIBS ...]): a loadable module used only by tests, built
# into the test folder as NAME.so.
function(krv_add_test_module name)
  if(NOT KRV_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endfunction()

# krv_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program; built only with KRV_BENCH.
function(krv_add_bench name)
  if(NOT KRV_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# krv_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target, built only with KRV_FUZZ (clang).
# `make fuzz` configures build-fuzz/ for them; they never run in `make test`.
function(krv_add_fuzzer name)
  if(NOT KRV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

# Resource scripts compiled into modules and programs.
include(KrvResources)
# Files generated from the simulator's board files.
include(KrvSimGen)

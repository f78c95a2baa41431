# Small helpers so that adding a library, a module or a test is one or two lines.

# Adds every immediate sub-folder of FOLDER that has a CMakeLists.txt, in a stable order.
# A fixed order list keeps the platform layers ahead of their users where that matters.
function(krv_add_subfolders folder)
  set(preferred core registry profile resources com storage xml win ui devices include base seclist common)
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

# Tests register with CTest one entry per test program: a sanitizer process starts once per
# program, and a failure's output (ctest --output-on-failure) names the case that failed. Turn
# this on in a local build to have every case registered as its own CTest entry instead.
option(KRV_TEST_PER_CASE "Register every GoogleTest case as its own CTest test" OFF)

# Every shared library and module must resolve all its symbols at link time. The sanitizer
# runtimes of clang (fuzz builds) stay unresolved in shared libraries by design.
if(NOT KRV_FUZZ)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,defs")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-z,defs")
endif()

# The area of a folder: its top-level group (platform, framework, components, zan, sim, tests...).
function(krv_folder_area out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${rel}")
  if(area STREQUAL "")
    set(area misc)
  endif()
  set(${out} ${area} PARENT_SCOPE)
endfunction()

# krv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [NEEDS target ...] [RESOURCES folder]
#              [LABEL area] [DEFINES NAME=value ...] [ENVIRONMENT VAR=value ...]
#              [SHARDS N [SHARD_ALONE Suite.Case ...]] [EXPECT_FAILURE regex])
# Builds a GoogleTest executable and registers it with CTest under the label LABEL (default: the
# folder's top-level group), so `ctest -L zan` runs one area. NEEDS names what the test loads or
# starts at run time (modules, programs): they are built before it. RESOURCES compiles the
# resource scripts of a folder into the test program (see krv_add_resources). The test sees the
# folders of the build as the macros KRV_BIN_DIR (modules and programs), KRV_TEST_BIN_DIR (test
# programs and test-only modules) and KRV_SOURCE_DIR (the top of the source tree), and runs
# with the ENVIRONMENT variables set. EXPECT_FAILURE registers a test of the test bench itself: the
# program must fail, its output matching the regex (cmake/ExpectFailure.cmake).
function(krv_add_test name)
  if(NOT KRV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;RESOURCES;SHARDS;EXPECT_FAILURE" "SOURCES;LIBS;DEFINES;NEEDS;ENVIRONMENT;SHARD_ALONE" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "krv_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(T_SHARD_ALONE AND NOT T_SHARDS GREATER 1)
    message(FATAL_ERROR "krv_add_test(${name}): SHARD_ALONE needs SHARDS of two or more")
  endif()
  if(NOT T_LABEL)
    krv_folder_area(T_LABEL)
  endif()
  # Every test program reads the sanitizer reports of the processes it starts and fails on one
  # (tests/support/SanitizerReports.cpp, compiled once for all of them).
  if(NOT TARGET krv_test_sanitizer_reports)
    add_library(krv_test_sanitizer_reports OBJECT ${PROJECT_SOURCE_DIR}/tests/support/SanitizerReports.cpp)
    target_link_libraries(krv_test_sanitizer_reports PRIVATE GTest::gtest)
    target_compile_definitions(krv_test_sanitizer_reports PRIVATE KRV_TEST_BIN_DIR="${PROJECT_BINARY_DIR}/tests")
    # The test framework's headers, parsed once for all test programs (each compiles with the
    # same options and defines KRV_TEST_BIN_DIR the same way); compiled as the programs are (-fPIE).
    target_link_libraries(krv_test_sanitizer_reports PRIVATE GTest::gmock)
    set_target_properties(krv_test_sanitizer_reports PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(krv_test_sanitizer_reports PRIVATE -fPIE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    target_precompile_headers(krv_test_sanitizer_reports PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:krv_test_sanitizer_reports>)
  # (A program linking the toolkit's own targets compiles position-independent as a library does,
  # which the shared headers do not match: it parses them itself.)
  if(NOT T_LIBS MATCHES "Qt6::")
    target_precompile_headers(${name} REUSE_FROM krv_test_sanitizer_reports)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KRV_BIN_DIR="${PROJECT_BINARY_DIR}/bin" KRV_TEST_BIN_DIR="${PROJECT_BINARY_DIR}/tests"
    KRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${T_DEFINES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(T_NEEDS)
    add_dependencies(${name} ${T_NEEDS})
  endif()
  if(T_RESOURCES)
    krv_add_resources(${name} FOLDER ${T_RESOURCES})
  endif()
  # A program whose cases passed except those skipped for a missing outside tool ends with this
  # line (tests/support/OutsideTool.h): CTest reports it as skipped, not passed.
  set(skip_pattern "Cross-checks skipped, outside tool missing:")
  set(properties LABELS ${T_LABEL} SKIP_REGULAR_EXPRESSION ${skip_pattern})
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_EXPECT_FAILURE)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} "-DEXPECT=${T_EXPECT_FAILURE}" "-DCOMMAND=$<TARGET_FILE:${name}>"
                                  -P ${PROJECT_SOURCE_DIR}/cmake/ExpectFailure.cmake
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL})
    if(T_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
  elseif(KRV_TEST_PER_CASE)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
  elseif(T_SHARDS GREATER 1)
    # A long program runs as SHARDS CTest tests, each a share of its cases (GoogleTest's sharding
    # deals the cases out in turn), so a parallel ctest is not held up by one program. A case of
    # SHARD_ALONE (a GoogleTest filter pattern), one that alone costs about a shard's share, runs
    # as a shard of its own, first; the other shards deal out the rest. A shard that runs no case
    # fails, so that a renamed case cannot drop out of the run unseen.
    list(LENGTH T_SHARD_ALONE alone)
    math(EXPR dealt "${T_SHARDS} - ${alone}")
    if(dealt LESS 1)
      message(FATAL_ERROR "krv_add_test(${name}): SHARD_ALONE names ${alone} cases for ${T_SHARDS} shards")
    endif()
    set(number 0)
    foreach(case IN LISTS T_SHARD_ALONE)
      math(EXPR number "${number} + 1")
      set(test ${name}_shard${number})
      add_test(NAME ${test} COMMAND ${name} --gtest_filter=${case} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${test} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${T_ENVIRONMENT}"
                                              FAIL_REGULAR_EXPRESSION "Running 0 tests"
                                              SKIP_REGULAR_EXPRESSION "${skip_pattern}")
    endforeach()
    set(rest)
    if(alone GREATER 0)
      string(REPLACE ";" ":" apart "${T_SHARD_ALONE}")
      set(rest --gtest_filter=-${apart})
    endif()
    math(EXPR last "${dealt} - 1")
    foreach(shard RANGE ${last})
      math(EXPR number "${number} + 1")
      set(test ${name}_shard${number})
      add_test(NAME ${test} COMMAND ${name} ${rest} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set(shard_env GTEST_TOTAL_SHARDS=${dealt} GTEST_SHARD_INDEX=${shard} ${T_ENVIRONMENT})
      set_tests_properties(${test} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${shard_env}"
                                              FAIL_REGULAR_EXPRESSION "Running 0 tests"
                                              SKIP_REGULAR_EXPRESSION "${skip_pattern}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
endfunction()

# krv_add_command_test(NAME COMMAND program arg ...): a test that is a command (a script's run, a
# program that is not a test program) rather than a test program. The sanitizer reports of the
# command and of every process it starts are read and fail the test
# (cmake/WithSanitizerReports.sh); set the test's properties with set_tests_properties as usual.
# No argument may hold a ';' (CMake's list separator splits it in two): a shell script given to
# sh -c ends its commands with line ends.
function(krv_add_command_test name)
  cmake_parse_arguments(C "" "" "COMMAND" ${ARGN})
  if(C_UNPARSED_ARGUMENTS OR NOT C_COMMAND)
    message(FATAL_ERROR "krv_add_command_test(${name}): COMMAND ... is required, and nothing else")
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/WithSanitizerReports.sh
                                ${PROJECT_BINARY_DIR}/tests/sanitizer-reports/${name} ${C_COMMAND})
endfunction()

# krv_add_umockdev_test(NAME ...): krv_add_test for a test that runs over a mocked device tree.
# umockdev (Debian umockdev, libumockdev-dev) preloads its library through umockdev-wrapper, which
# runs the test; the preloaded library comes before the sanitizer runtime, which the sanitizer is
# told to accept. Without umockdev the test is not built.
function(krv_add_umockdev_test name)
  if(NOT KRV_TESTS)
    return()
  endif()
  if(NOT TARGET PkgConfig::UMOCKDEV)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(UMOCKDEV IMPORTED_TARGET GLOBAL umockdev-1.0)
  endif()
  find_program(UMOCKDEV_WRAPPER umockdev-wrapper)
  if(NOT TARGET PkgConfig::UMOCKDEV OR NOT UMOCKDEV_WRAPPER)
    message(STATUS "umockdev not found: ${name} is not built")
    return()
  endif()
  cmake_parse_arguments(U "" "LABEL;RESOURCES" "SOURCES;LIBS;DEFINES;NEEDS;ENVIRONMENT" ${ARGN})
  set(forward SOURCES ${U_SOURCES} LIBS ${U_LIBS} PkgConfig::UMOCKDEV
              ENVIRONMENT ASAN_OPTIONS=verify_asan_link_order=0 ${U_ENVIRONMENT})
  foreach(key IN ITEMS DEFINES NEEDS LABEL RESOURCES)
    if(U_${key})
      list(APPEND forward ${key} ${U_${key}})
    endif()
  endforeach()
  krv_add_test(${name} ${forward})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${UMOCKDEV_WRAPPER})
endfunction()

# The modules the conformance test checks (every component, every test module with a class table).
define_property(GLOBAL PROPERTY KRV_MODULES BRIEF_DOCS "modules with a class table"
                FULL_DOCS "Modules built by krv_add_component and krv_add_test_module")


# Once every folder is read: the list of modules for the conformance test (tests/conformance),
# which is built after all of them.
function(krv_finish_modules)
  get_property(modules GLOBAL PROPERTY KRV_MODULES)
  set(paths "")
  foreach(m IN LISTS modules)
    string(APPEND paths "$<TARGET_FILE:${m}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/conformance-modules.txt CONTENT "${paths}")
  if(TARGET conformance_tests AND modules)
    add_dependencies(conformance_tests ${modules})
  endif()
endfunction()
if(KRV_TESTS AND CMAKE_CURRENT_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  cmake_language(DEFER CALL krv_finish_modules)
endif()

# Every target of the build, from the folders below dir.
function(krv_collect_targets out dir)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    krv_collect_targets(more ${sub})
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Once every folder is read: a static library that shared libraries and modules link as an archive
# keeps one object a source (no unity batches). A shared object takes only the archive members it
# needs; a batch would bring the definitions of its other sources along into every shared object
# that uses one of them, and two such copies loaded in one process are two definitions of one name.
# Components link their implementation whole, so batching it changes nothing.
function(krv_keep_archive_members)
  krv_collect_targets(targets ${PROJECT_SOURCE_DIR})
  set(queue "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs)
        list(APPEND queue ${libs})
      endif()
    endif()
  endforeach()
  set(done "")
  while(queue)
    list(POP_FRONT queue lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib} OR lib IN_LIST done)
      continue()
    endif()
    list(APPEND done ${lib})
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(type ${lib} TYPE)
    if(imported OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    set_target_properties(${lib} PROPERTIES UNITY_BUILD OFF)
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
endfunction()
if(KRV_UNITY AND CMAKE_CURRENT_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  cmake_language(DEFER CALL krv_keep_archive_members)
endif()

# krv_add_component(NAME SOURCES ... ENTRY <module entry file> [LIBS ...] [RESOURCES folder])
# A component library NAME.so in the folder of the built modules. SOURCES are compiled once into
# the static, position-independent library NAME_impl (hidden symbols), which the module and the
# component's tests link; ENTRY holds the class table and the exported entry points
# (KRV_COMPONENT_MODULE) and goes into the module only. LIBS are what the implementation uses.
# RESOURCES compiles the resource scripts of a folder (default: res/ when it exists) into the
# module; RESOURCE_SCRIPTS adds resource scripts of elsewhere (a shared library's own). The
# conformance test checks every component.
function(krv_add_component name)
  cmake_parse_arguments(C "" "ENTRY;RESOURCES" "SOURCES;LIBS;RESOURCE_SCRIPTS" ${ARGN})
  if(NOT C_ENTRY)
    message(FATAL_ERROR "krv_add_component(${name}): ENTRY is required")
  endif()
  if(C_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "krv_add_component(${name}): unknown arguments ${C_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name}_impl STATIC ${C_SOURCES})
  set_target_properties(${name}_impl PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${name}_impl PUBLIC ${C_LIBS})
  add_library(${name} MODULE ${C_ENTRY})
  # Every object of the implementation goes into the module, as if compiled into it.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_impl>" ${C_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
                        CXX_VISIBILITY_PRESET hidden)
  if(NOT C_RESOURCES AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/res)
    set(C_RESOURCES res)
  endif()
  if(C_RESOURCES)
    krv_add_resources(${name} FOLDER ${C_RESOURCES} SCRIPTS ${C_RESOURCE_SCRIPTS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KRV_MODULES ${name})
endfunction()

# krv_add_test_module(NAME SOURCES ... [LIBS ...] [RESOURCES folder] [HIDDEN] [NOT_CONFORMING]): a
# loadable module used only by tests, built into the test folder as NAME.so; HIDDEN exports only
# what the sources mark (a component's entry points, KRV_COMPONENT_MODULE). The
# conformance test checks it when it has a class table, unless it is NOT_CONFORMING (a module
# broken on purpose, for the tests of the conformance check itself).
function(krv_add_test_module name)
  if(NOT KRV_TESTS)
    return()
  endif()
  cmake_parse_arguments(M "HIDDEN;NOT_CONFORMING" "RESOURCES" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  if(M_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  endif()
  if(M_RESOURCES)
    krv_add_resources(${name} FOLDER ${M_RESOURCES})
  endif()
  if(NOT M_NOT_CONFORMING)
    set_property(GLOBAL APPEND PROPERTY KRV_MODULES ${name})
  endif()
endfunction()

# krv_optimise_for_tests(TARGET ...): the code every end-to-end test waits on in its hot loops (the
# simulated board's wire model, the probe's bit stream coding) is optimised in the unoptimised
# sanitizer build, and still checked by the sanitizers, so that on a loaded machine its answers come
# within the probe protocol's own time-outs.
function(krv_optimise_for_tests)
  if(KRV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -O2)
    endforeach()
  endif()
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

# krv_add_fuzzer(NAME SOURCES ... LIBS ... [SEEDS folder ...]): a libFuzzer target, built with
# KRV_FUZZ (clang; `make fuzz` configures build-fuzz/ for them). In the test build the same harness
# is linked with a small main instead (tests/support/FuzzReplayMain.cpp) and runs as one test that
# feeds it every seed file and an empty input, so a change that breaks a harness fails `make test`.
# SEEDS are folders of the source folder (default: fuzz/corpus when it exists).
function(krv_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "krv_add_fuzzer(${name}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
  endif()
  if(KRV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    return()
  endif()
  if(NOT KRV_TESTS)
    return()
  endif()
  if(NOT F_SEEDS AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
    set(F_SEEDS fuzz/corpus)
  endif()
  set(seeds "")
  foreach(folder IN LISTS F_SEEDS)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "krv_add_fuzzer(${name}): no seed folder ${folder}")
    endif()
    list(APPEND seeds ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  krv_folder_area(area)
  add_test(NAME ${name} COMMAND ${name} ${seeds} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${area};fuzz")
endfunction()

# Resource scripts compiled into modules and programs.
include(KrvResources)
# Files generated from the simulator's board files.
include(KrvSimGen)

# Helpers shared by every module.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Python (the layer check, the local web service of the tests, the install
# tests): the interpreter of the Debian package the set-up installs, ahead
# of whatever comes first in PATH. A version manager's shim there spends
# seconds starting each interpreter, and the tests start many.
if(NOT Python3_EXECUTABLE)
  find_program(OLVO_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(OLVO_DEBIAN_PYTHON)
    set(Python3_EXECUTABLE ${OLVO_DEBIAN_PYTHON})
  endif()
endif()

# Thread-affinity checks (framework/ThreadCheck.h): built into Debug and
# sanitizer builds, where a call on the wrong thread aborts with its name;
# release builds contain no trace of them. Set for the whole tree, so that
# every target sees the same header.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR OLVO_SANITIZE)
  set(OLVO_THREAD_CHECKS ON)
  add_compile_definitions(OLVO_THREAD_CHECKS=1)
else()
  set(OLVO_THREAD_CHECKS OFF)
endif()

# Warnings for our own targets; -Werror only when asked for (CI), and never
# for third-party headers, which come in as system includes.
function(olvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # A control's own Create(...) hides the window base's other overloads on
  # purpose: each control is created through its own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-overloaded-virtual)
  endif()
  if(OLVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Batches chosen for a library whose objects also make an archive for a
# small program: the files under TOOL (the program's, and all they call)
# make one batch, the library's other `sources` batches of up to sixteen.
# From an archive the linker takes a batch whole: so the program gets the
# objects it calls and nothing else, and the files are still compiled once.
#   olvo_unity_groups(TarnicObjects ${sources} TOOL src/Log.cpp ...)
function(olvo_unity_groups target)
  cmake_parse_arguments(G "" "" "TOOL" ${ARGN})
  if(NOT OLVO_UNITY_LIBS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set(tool "")
  foreach(file ${G_TOOL})
    get_filename_component(abs ${file} ABSOLUTE)
    list(APPEND tool ${abs})
  endforeach()
  set_source_files_properties(${tool} PROPERTIES UNITY_GROUP tool)
  set(rest "")
  foreach(file ${G_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${file} ABSOLUTE)
    if(NOT abs IN_LIST tool)
      list(APPEND rest ${abs})
    endif()
  endforeach()
  list(LENGTH rest count)
  math(EXPR groups "(${count} + 15) / 16")
  set(index 0)
  foreach(file ${rest})
    math(EXPR group "${index} % ${groups}")
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP batch${group})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# One GoogleTest binary per module, from <module>/tests/*_test.cpp, with the
# platform's test support (OlvoPlatformTesting) linked in.
#   olvo_module_tests(tarnic_tests LABEL tarnic LIBS Tarnic [SOURCES extra.cpp] [EXTRA_LABELS gui] [SHARDS 4]
#                     [PROCESSORS 2] [COST 30] [EXCLUDE "Suite.*"])
# CTest runs the binary whole rather than a process per case: what a
# process sets up once (an X server, the local web service, fonts) is shared
# by all its cases. SHARDS splits a long binary into that many CTest tests
# through gtest's own sharding, so `ctest -j` still spreads it over the
# cores; each shard is a process of its own. PROCESSORS is how many of
# `ctest -j`'s slots each of them takes: a shard that runs a program, an X
# server and a simulator at once keeps more than one core busy, and too many
# of those side by side push their waits past their limits. Single cases are
# picked with --gtest_filter on the binary. COST is about how many seconds
# each of them runs in the slowest flavour: CTest starts the costliest
# first. It learns the lengths from earlier runs, but a fresh build folder
# (every CI run) has none, and then the longest tests, declared last, start
# last and run on alone while the other cores wait. EXCLUDE is a gtest
# filter of cases the binary's tests leave to a test of their own (one that
# runs them in another setting: a wrapper, cores of their own). BATCH caps
# how many files one compile takes (32 by default; see below).
# Every source sees the test prelude first: gtest, gmock and the printers of
# the last testing library among LIBS that has one (see olvo_test_prelude;
# else OlvoPlatformTesting's), precompiled once by that library and reused
# by every test binary built on it.
function(olvo_module_tests name)
  if(NOT OLVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;SHARDS;PROCESSORS;COST;EXCLUDE;BATCH" "LIBS;SOURCES;EXTRA_LABELS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT test_sources AND NOT T_SOURCES)
    return()
  endif()
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  set(prelude OlvoPlatformTesting)
  foreach(lib ${T_LIBS})
    if(TARGET ${lib})
      get_target_property(has_prelude ${lib} OLVO_TEST_PRELUDE)
      if(has_prelude)
        set(prelude ${lib})
      endif()
    endif()
  endforeach()
  add_executable(${name} ${test_sources} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${prelude} OlvoPlatformTesting GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM ${prelude})
  olvo_test_optimisation(${name})
  # Batches of up to thirty-two: a test file is mostly the prelude and the
  # headers of the modules under test, read once per batch (the program's
  # first 32 test files: 132 s of processor time in two batches, 91 s in
  # one). Evenly filled: 33 files as 32 and 1 made one batch of a minute
  # that started late and ended the whole build alone.
  # A binary whose files are heavy (each a minute or more of a batch's
  # compile) takes smaller batches: with 16 of them one compile ran for three
  # minutes after every other had ended, in every flavour.
  if(NOT T_BATCH)
    set(T_BATCH 32)
  endif()
  set(all_sources ${test_sources} ${T_SOURCES})
  list(LENGTH all_sources files)
  # Sources some modules add to the target later (shared test support)
  # join the last batch.
  math(EXPR batches "(${files} + ${T_BATCH} - 1) / ${T_BATCH}")
  set(batch_size ${T_BATCH})
  if(batches GREATER 1)
    math(EXPR batch_size "(${files} + ${batches} - 1) / ${batches}")
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${OLVO_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${batch_size})
  olvo_warnings(${name})
  math(EXPR last "${T_SHARDS} - 1")
  foreach(index RANGE ${last})
    if(T_SHARDS EQUAL 1)
      set(test_name ${name})
    else()
      math(EXPR number "${index} + 1")
      set(test_name ${name}_${number}_of_${T_SHARDS})
    endif()
    add_test(NAME ${test_name} COMMAND ${name})
    set_tests_properties(${test_name} PROPERTIES
      LABELS "${T_LABEL};${T_EXTRA_LABELS}"
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
    if(T_PROCESSORS)
      set_tests_properties(${test_name} PROPERTIES PROCESSORS ${T_PROCESSORS})
    endif()
    if(T_COST)
      set_tests_properties(${test_name} PROPERTIES COST ${T_COST})
    endif()
    if(T_EXCLUDE)
      set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${T_EXCLUDE}")
    endif()
  endforeach()
endfunction()

# Test code is compiled without optimisation in every build: the libraries
# under test keep their own flags (-O2, or -O1 under ThreadSanitizer). At
# -O1 half of a test file's compile goes to optimising the code of gtest's
# and gmock's templates and of many small lambdas; at -O0 a file takes
# about an eighth less processor time, and its tests run about as fast.
# Benchmarks keep the build's optimisation. The testing libraries get the
# same level, since a precompiled header must match its users.
#
# Under AddressSanitizer + UndefinedBehaviorSanitizer, test code is checked by
# AddressSanitizer only: the libraries under test keep both. UBSan's checks
# on gtest's and gmock's expanded assertions took a third of the flavour's
# compile time (a batch of tarnic's tests: 50 s of processor time with both,
# 32 s with AddressSanitizer alone) and check none of the product's code;
# the test code's memory errors are still caught.
#
# OLVO_TEST_DEBUG_INFO=OFF (CI) compiles test code without debug
# information: a test file compiles in about an eighth less processor time.
# A failed assertion still names its file and line (gtest's own), and a
# sanitizer's report still has every frame's function name, and the file and
# line of each frame in the libraries under test.
# The programs a test binary starts: built before it can run, so its link
# waits for them. Under Ninja its compiles do not: as a target dependency,
# every compile of the binary would wait until the last of them had linked,
# and those compiles are the longest of the build. Ninja sees the whole
# build as one graph, so the program's file can be an input of the link
# alone. The Makefile generators build each target by a makefile of its own
# that knows no rule for another target's file: there the binary depends on
# the program as a target.
#   olvo_runs_programs(app_gui_tests olvo_nuvik olvo-earbud-sim)
function(olvo_runs_programs target)
  foreach(program ${ARGN})
    if(CMAKE_GENERATOR MATCHES "^Ninja")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    else()
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()

function(olvo_test_optimisation target)
  target_compile_options(${target} PRIVATE -O0)
  if(NOT OLVO_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  if(OLVO_SANITIZE MATCHES "address" AND OLVO_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# The test prelude of a testing library: gtest, gmock and the given printer
# headers, precompiled by `target` for the test binaries that link it (its
# printers include those of the testing libraries below it).
#   olvo_test_prelude(OlvoPlatformTesting HEADERS olvo/testing/Printers.h)
function(olvo_test_prelude target)
  cmake_parse_arguments(P "" "" "HEADERS" ${ARGN})
  set(headers <gtest/gtest.h> <gmock/gmock.h>)
  foreach(header ${P_HEADERS})
    list(APPEND headers "<${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  set_target_properties(${target} PROPERTIES OLVO_TEST_PRELUDE ON)
  olvo_test_optimisation(${target})
  target_link_libraries(${target} PUBLIC GTest::gmock)
  # Compiled as the test executables are (position-independent executable
  # code), or the compiler refuses the precompiled header in them.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  # Likewise threads (-pthread defines _REENTRANT), which some test binaries
  # get from their libraries and the others would not: every one gets it.
  target_compile_options(${target} PUBLIC -pthread)
  # GCC 12 takes libstdc++'s own inlined string copies for out-of-bounds
  # accesses once those headers come from a precompiled header (the same
  # sources compile clean without it); the libraries keep these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PUBLIC -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                                            -Wno-restrict)
  endif()
endfunction()

# A test that the thread checks are compiled exactly where they should be:
# a library built with them refers to the checker, a release library holds
# no symbol of it. WITNESS is a symbol every build of the library has.
#   olvo_thread_check_symbols_test(FrameworkCore LABEL framework WITNESS "SDispatcher::InvokeSync")
function(olvo_thread_check_symbols_test target)
  if(NOT OLVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(S "" "LABEL;WITNESS" "" ${ARGN})
  if(OLVO_THREAD_CHECKS)
    set(expect present)
  else()
    set(expect absent)
  endif()
  set(name ${target}_thread_check_symbols)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}> -DPATTERN=olvo::thread_checks::
            -DEXPECT=${expect} -DWITNESS=${S_WITNESS} -P ${CMAKE_SOURCE_DIR}/cmake/CheckSymbols.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "${S_LABEL}")
endfunction()

# Benchmarks are built by the `bench` target only and never run as tests.
# With OLVO_BENCH_UNOPTIMISED (CI, which never runs them but keeps them
# compiling and linking) their own files are compiled without optimisation
# or debug information; the libraries they measure keep the build's flags
# either way.
#   olvo_bench(tarnic_bench SOURCES bench/log_bench.cpp LIBS Tarnic)
function(olvo_bench name)
  if(NOT OLVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  olvo_warnings(${name})
  if(OLVO_BENCH_UNOPTIMISED)
    target_compile_options(${name} PRIVATE -O0 -g0)
  endif()
  add_dependencies(bench ${name})
endfunction()

# Libraries several modules use, found once for the whole tree.
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET GLOBAL jsoncpp)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET GLOBAL tinyxml)

# Compiles data files into a target, so a library carries its built-in
# documents (default settings, string tables) instead of reading them from
# disk. Each file is found at run time by olvo::FindEmbeddedResource(NAME),
# NAME being PREFIX/<file name>.
#   olvo_embed_resources(Tarnic PREFIX tarnic FILES res/setting.xml ...)
# Each file becomes a string literal at build time (EmbedFile.cmake), and
# one generated source per call holds them all: a compile per file was
# mostly the compiler's start and the header, 42 times over for the string
# tables, while string literals compile about thirty times faster than the
# same bytes as a list of numbers.
function(olvo_embed_resources target)
  cmake_parse_arguments(E "" "PREFIX" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER "olvo_res_${target}_${E_PREFIX}" source_name)
  set(source "// Generated: the files embedded under \"${E_PREFIX}/\"; do not edit.\n")
  string(APPEND source "#include \"olvo/resources.h\"\n\nnamespace {\n")
  set(literals "")
  foreach(input ${E_FILES})
    get_filename_component(abs ${input} ABSOLUTE)
    get_filename_component(fname ${input} NAME)
    set(name "${E_PREFIX}/${fname}")
    string(MAKE_C_IDENTIFIER "olvo_res_${E_PREFIX}_${fname}" symbol)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.inc)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DNAME=${name}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      COMMENT "Embedding ${name}" VERBATIM)
    list(APPEND literals ${out})
    # The literal ends with the terminating zero the resource promises.
    string(APPEND source "namespace ${symbol} {\nconst unsigned char kData[] =\n#include \"${symbol}.inc\"\n    ;\n"
           "const olvo::EmbeddedResource kEntry{\"${name}\", kData, sizeof kData - 1};\n"
           "[[maybe_unused]] const bool kRegistered = olvo::RegisterEmbeddedResource(&kEntry);\n"
           "}  // namespace ${symbol}\n")
  endforeach()
  string(APPEND source "}  // namespace\n")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/embedded/${source_name}.cpp)
  # Rewritten only when the list of files changes.
  file(CONFIGURE OUTPUT ${generated} CONTENT "${source}" @ONLY)
  # Its names are its own; it stays out of the target's batches, and needs
  # no test prelude (loading it took longer than the data's compile).
  set_source_files_properties(${generated} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
                              OBJECT_DEPENDS "${literals}")
  # Objects of a shared library are always kept, so static registration works.
  target_sources(${target} PRIVATE ${generated} ${literals})
endfunction()
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET GLOBAL pangocairo)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET GLOBAL gdk-pixbuf-2.0)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
pkg_check_modules(MEDIAINFO REQUIRED IMPORTED_TARGET GLOBAL libmediainfo)

# A library the programs open only when they first need it
# (olvo/on_demand_library.h), not as they start: `target` gets its headers
# and compile flags from the pkg-config module `prefix` (as
# pkg_check_modules named it), without linking it, and the name the dynamic
# linker knows it by (its SONAME, read from the file the module would link
# whose name holds `name`) as the definition `define`.
#   olvo_on_demand_library(TarnicObjects CURL curl OLVO_CURL_LIBRARY)
function(olvo_on_demand_library target prefix name define)
  set(soname "")
  foreach(file ${${prefix}_LINK_LIBRARIES})
    get_filename_component(base ${file} NAME)
    if(base MATCHES "^lib${name}[.-]")
      get_filename_component(real ${file} REALPATH)
      execute_process(COMMAND ${CMAKE_READELF} -d ${real} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
      if(rc EQUAL 0 AND dynamic MATCHES "Library soname: \\[([^]]+)\\]")
        set(soname ${CMAKE_MATCH_1})
      endif()
      break()
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "no SONAME found for lib${name} among ${${prefix}_LINK_LIBRARIES}")
  endif()
  target_include_directories(${target} SYSTEM PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(${target} PRIVATE ${${prefix}_CFLAGS_OTHER})
  target_compile_definitions(${target} PRIVATE ${define}="${soname}")
  # The package's dependency list is made from what the programs link; the
  # files opened on demand are added to it (cmake/Install.cmake).
  set_property(GLOBAL APPEND PROPERTY OLVO_ON_DEMAND_LIBRARIES ${real})
endfunction()
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time)

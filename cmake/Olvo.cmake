# Helpers shared by every module.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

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
  if(OLVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One GoogleTest binary per module, from <module>/tests/*_test.cpp.
#   olvo_module_tests(tarnic_tests LABEL tarnic LIBS Tarnic [SOURCES extra.cpp] [EXTRA_LABELS gui])
function(olvo_module_tests name)
  if(NOT OLVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL" "LIBS;SOURCES;EXTRA_LABELS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT test_sources AND NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${test_sources} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  olvo_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABEL};${T_EXTRA_LABELS}"
    DISCOVERY_TIMEOUT 60)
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
#   olvo_bench(tarnic_bench SOURCES bench/log_bench.cpp LIBS Tarnic)
function(olvo_bench name)
  if(NOT OLVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  olvo_warnings(${name})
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
function(olvo_embed_resources target)
  cmake_parse_arguments(E "" "PREFIX" "FILES" ${ARGN})
  set(generated "")
  foreach(input ${E_FILES})
    get_filename_component(abs ${input} ABSOLUTE)
    get_filename_component(fname ${input} NAME)
    set(name "${E_PREFIX}/${fname}")
    string(MAKE_C_IDENTIFIER "olvo_res_${E_PREFIX}_${fname}" symbol)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol} -DNAME=${name}
              -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
      COMMENT "Embedding ${name}" VERBATIM)
    list(APPEND generated ${out})
  endforeach()
  # Objects of a shared library are always kept, so static registration works.
  target_sources(${target} PRIVATE ${generated})
endfunction()
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET GLOBAL cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET GLOBAL pangocairo)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET GLOBAL gdk-pixbuf-2.0)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)
pkg_check_modules(MEDIAINFO REQUIRED IMPORTED_TARGET GLOBAL libmediainfo)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time)

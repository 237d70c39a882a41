# Helpers shared by every module.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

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

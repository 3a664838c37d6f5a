# Component types register themselves from static initialisers, so our own modules are
# always linked whole. A library may appear on a link line with one feature only, so
# every link to a module goes through the WHOLE_ARCHIVE feature, from modules, tests,
# benchmarks and executables alike.

# shooter_module(NAME SOURCES ... [MODULES ...] [LIBS ...] [PRIVATE_LIBS ...])
function(shooter_module name)
  cmake_parse_arguments(M "" "" "SOURCES;MODULES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  shooter_link_modules(${name} PUBLIC ${M_MODULES})
endfunction()

# shooter_link_modules(TARGET PUBLIC|PRIVATE MODULE ...)
function(shooter_link_modules target scope)
  foreach(m IN LISTS ARGN)
    target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${m}>")
  endforeach()
endfunction()

# shooter_test(NAME SOURCES ... MODULES ... [LIBS ...])
function(shooter_test name)
  cmake_parse_arguments(T "" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  shooter_link_modules(${name} PRIVATE ${T_MODULES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SHOOTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SHOOTER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "ALSOFT_DRIVERS=null")
endfunction()

# shooter_bench(NAME SOURCES ... MODULES ... [LIBS ...])
function(shooter_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  shooter_link_modules(${name} PRIVATE ${B_MODULES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE SHOOTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SHOOTER_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

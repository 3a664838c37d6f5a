# Component types register themselves from static initialisers. Our modules are shared
# libraries, so every registration runs when the library loads, whatever the linker
# would have dropped from an archive; --no-as-needed keeps a module whose symbols the
# executable does not name.

# shooter_module(NAME SOURCES ... [MODULES ...] [LIBS ...] [PRIVATE_LIBS ...])
function(shooter_module name)
  cmake_parse_arguments(M "" "" "SOURCES;MODULES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  shooter_link_modules(${name} PUBLIC ${M_MODULES})
  set_property(GLOBAL APPEND PROPERTY SHOOTER_MODULES ${name})
  set_property(GLOBAL PROPERTY SHOOTER_MODULE_USES_${name} ${M_MODULES})
  # What the module's objects need when they are linked into an executable directly:
  # its libraries, named here where their imported targets are known.
  add_library(${name}_libs INTERFACE)
  target_include_directories(${name}_libs INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_libs INTERFACE ${M_LIBS} ${M_PRIVATE_LIBS})
endfunction()

# Every module defined so far (folders are read in the order of SHOOTER_AREAS).
function(shooter_all_modules out)
  get_property(all GLOBAL PROPERTY SHOOTER_MODULES)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# shooter_link_modules(TARGET PUBLIC|PRIVATE MODULE ...)
function(shooter_link_modules target scope)
  target_link_libraries(${target} ${scope} ${ARGN})
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
  endif()
endfunction()

# shooter_test(NAME SOURCES ... MODULES ... [LIBS ...])
function(shooter_test name)
  cmake_parse_arguments(T "" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  shooter_link_modules(${name} PRIVATE ${T_MODULES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SHOOTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SHOOTER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A test that skips itself (no GL context, say) shows as skipped, not as passed.
  set(props ENVIRONMENT "ALSOFT_DRIVERS=null" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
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

# shooter_static_modules(TARGET MODULE ...)
# Builds the modules' objects into an executable instead of loading them as shared
# libraries: with three dozen of our libraries the dynamic loader's symbol look-ups were
# a third of the game's start. The objects are the ones the shared libraries are made
# of, so nothing is compiled twice. They go in so that a module follows the modules it
# uses, as the loader would have run their static initialisers.
function(shooter_static_modules target)
  set(order "")
  set(stack ${ARGN})
  set(visiting "")
  # Depth-first over the uses, appending a module once all of its uses are in.
  while(stack)
    list(GET stack -1 m)
    if(m IN_LIST order)
      list(POP_BACK stack)
      continue()
    endif()
    get_property(uses GLOBAL PROPERTY SHOOTER_MODULE_USES_${m})
    set(pending "")
    foreach(u IN LISTS uses)
      if(NOT u IN_LIST order)
        list(APPEND pending ${u})
      endif()
    endforeach()
    if(pending AND NOT m IN_LIST visiting)
      list(APPEND visiting ${m})
      list(APPEND stack ${pending})
    else()
      list(POP_BACK stack)
      list(APPEND order ${m})
    endif()
  endwhile()
  foreach(m IN LISTS order)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${m}>)
    target_link_libraries(${target} PRIVATE ${m}_libs)
  endforeach()
endfunction()

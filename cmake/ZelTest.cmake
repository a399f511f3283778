# zel_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [SERIAL])
# Builds one GoogleTest program and registers each of its tests with CTest. SERIAL: each of its tests runs with
# no other test beside it.
find_package(GTest REQUIRED)
include(GoogleTest)
# `unit_tests` builds every unit-test program and what they need, nothing else (the sanitizer pass).
if(NOT TARGET unit_tests)
  add_custom_target(unit_tests)
endif()
function(zel_add_test name)
  cmake_parse_arguments(T "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  zel_target_defaults(${name})
  # The code under test keeps its optimisation; the test programs themselves build faster at -O1.
  target_compile_options(${name} PRIVATE -O1)
  target_link_libraries(${name} PRIVATE ${T_LIBS} zel_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_LABEL STREQUAL "unit")
    add_dependencies(unit_tests ${name})
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial})
endfunction()

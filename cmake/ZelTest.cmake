# zel_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [SERIAL] [SANITIZE])
# Builds one GoogleTest program and registers each of its tests with CTest. SERIAL: each of its tests runs with
# no other test beside it. SANITIZE puts an integration test into the sanitizer passes (scripts/sanitize.sh)
# beside every unit test: its tests get the label `sanitize` too.
find_package(GTest REQUIRED)
include(GoogleTest)
# `sanitize_tests` builds the test programs of the sanitizer passes and what they need, nothing else.
if(NOT TARGET sanitize_tests)
  add_custom_target(sanitize_tests)
endif()
# A time limit bounds a hung test; the sanitizers slow every program down (ThreadSanitizer 5-15 times).
set(ZEL_TEST_TIMEOUT_SCALE 1)
if(_zel_sanitize STREQUAL "thread")
  set(ZEL_TEST_TIMEOUT_SCALE 5)
elseif(ZEL_SANITIZE_COMPILE)
  set(ZEL_TEST_TIMEOUT_SCALE 2)
endif()
function(zel_add_test name)
  cmake_parse_arguments(T "SERIAL;SANITIZE" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ZEL_TEST_TIMEOUT_SCALE}")
  if(T_LABEL STREQUAL "unit" OR T_SANITIZE)
    add_dependencies(sanitize_tests ${name})
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial})
  if(T_SANITIZE)
    # gtest_discover_tests passes its properties on as a flat list, so a second label cannot go through it; this
    # file runs after the discovered tests are added, with their names in ${name}_TESTS.
    set(labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_sanitize_label.cmake)
    file(WRITE ${labels} "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL};sanitize\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
  endif()
endfunction()

# zel_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [SERIAL] [SANITIZE] [THREADS])
# Builds one GoogleTest program and registers each of its tests with CTest. SERIAL: each of its tests runs with
# no other test beside it. SANITIZE puts an integration test into the ASan/UBSan pass (scripts/sanitize.sh
# address) beside every unit test: its tests get the label `sanitize` too. THREADS says that the test runs
# code on more than one thread (threads of its own, a worker of the code under test, a peer simulator in the
# process, or a program it starts that does): its tests get the label `threads`, the ThreadSanitizer pass
# (scripts/sanitize.sh thread). See docs/ci.md.
find_package(GTest REQUIRED)
include(GoogleTest)
# `sanitize_tests` builds the test programs of the ASan/UBSan pass and what they need, `thread_tests` those of
# the ThreadSanitizer pass; nothing else.
foreach(t sanitize_tests thread_tests)
  if(NOT TARGET ${t})
    add_custom_target(${t})
  endif()
endforeach()
# A time limit bounds a hung test; the sanitizers slow every program down (ThreadSanitizer 5-15 times).
set(ZEL_TEST_TIMEOUT_SCALE 1)
if(_zel_sanitize STREQUAL "thread")
  set(ZEL_TEST_TIMEOUT_SCALE 5)
elseif(ZEL_SANITIZE_COMPILE)
  set(ZEL_TEST_TIMEOUT_SCALE 2)
endif()
function(zel_add_test name)
  cmake_parse_arguments(T "SERIAL;SANITIZE;THREADS" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
  set(labels ${T_LABEL})
  if(T_LABEL STREQUAL "unit" OR T_SANITIZE)
    add_dependencies(sanitize_tests ${name})
  endif()
  if(T_SANITIZE)
    list(APPEND labels sanitize)
  endif()
  if(T_THREADS)
    add_dependencies(thread_tests ${name})
    list(APPEND labels threads)
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial})
  list(LENGTH labels count)
  if(count GREATER 1)
    # gtest_discover_tests passes its properties on as a flat list, so a second label cannot go through it; this
    # file runs after the discovered tests are added, with their names in ${name}_TESTS.
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${file} "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

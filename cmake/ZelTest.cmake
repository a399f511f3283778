# zel_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [SERIAL] [SANITIZE] [THREADS]
#              [FILES <key> <path> ...])
# Builds one GoogleTest program and registers each of its tests with CTest. FILES: the files of the build the
# test runs or loads, found with zel::test::BuiltFile(<key>) (zel_build_paths below). SERIAL: each of its
# tests runs with no other test beside it. SANITIZE puts an integration test into the ASan/UBSan pass (scripts/sanitize.sh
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
# zel_build_paths(<target> [<key> <path>]...): gives a test or benchmark program this tree's folders
# (zel::test::SourceDir(), BinaryDir()) and the files of the build it runs or loads (BuiltFile(<key>); a path
# may be a generator expression). They are written into one generated source file of the program, not passed as
# compile definitions: no other file of it then depends on where the tree is, and the compiler cache serves a
# fresh clone in another folder.
function(zel_build_paths target)
  set(args ${ARGN})
  set(entries "")
  while(args)
    list(POP_FRONT args key path)
    string(APPEND entries "      {\"${key}\", \"${path}\"},\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "// Written by the build: where this tree is.
#include <cstdio>
#include <cstdlib>
#include <map>

#include \"tests/support/uBuildPaths.h\"

namespace zel::test {

const std::string& SourceDir() {
  static const std::string dir = \"${CMAKE_SOURCE_DIR}\";
  return dir;
}

const std::string& BinaryDir() {
  static const std::string dir = \"${CMAKE_BINARY_DIR}\";
  return dir;
}

const std::string& BuiltFile(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> files{
${entries}  };
  const auto it = files.find(key);
  if (it == files.end()) {
    std::fprintf(stderr, \"no built file named %.*s\\n\", static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return it->second;
}

}  // namespace zel::test
")
  target_sources(${target} PRIVATE ${file})
endfunction()

function(zel_add_test name)
  cmake_parse_arguments(T "SERIAL;SANITIZE;THREADS" "LABEL;TIMEOUT" "SOURCES;LIBS;FILES" ${ARGN})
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
  zel_build_paths(${name} ${T_FILES})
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

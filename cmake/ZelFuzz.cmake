# zel_add_fuzz_target(<name> SOURCES ... LIBS ...)
# One libFuzzer program (ZEL_FUZZ=ON, clang). The libraries it links are instrumented by zel_target_defaults
# like the harness itself. Its seed corpus is tests/fuzz/<folder>/corpus/<name>/; CTest (label "fuzz") runs the
# target for ZEL_FUZZ_SECONDS on a scratch copy of it, so a crash, a leak or a lost build fails CI.
set(ZEL_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()
function(zel_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  zel_target_defaults(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_targets ${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in ${seeds}")
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run_seeds.sh $<TARGET_FILE:${name}> ${seeds}
            ${CMAKE_CURRENT_BINARY_DIR}/scratch-${name} ${ZEL_FUZZ_SECONDS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

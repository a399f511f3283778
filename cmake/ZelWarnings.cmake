# Warnings, sanitizers and fuzzing instrumentation in one place; every target of ours calls zel_target_defaults,
# so every library a test, program or fuzz target exercises is instrumented the same way.
#   ZEL_SANITIZE=ON|address  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer
#   ZEL_SANITIZE=thread      ThreadSanitizer
#   ZEL_FUZZ=ON              (clang) libFuzzer coverage plus ASan/UBSan on every library; fuzz targets link libFuzzer
string(TOLOWER "${ZEL_SANITIZE}" _zel_sanitize)
set(ZEL_SANITIZE_COMPILE "")
set(ZEL_SANITIZE_LINK "")
if(_zel_sanitize STREQUAL "thread")
  # gcc 12 warns that TSan does not model asio's atomic_thread_fence; -Werror would stop the build on it.
  set(ZEL_SANITIZE_COMPILE -fsanitize=thread -fno-omit-frame-pointer)
  set(ZEL_SANITIZE_LINK -fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND ZEL_SANITIZE_COMPILE -Wno-tsan)
  endif()
elseif(_zel_sanitize MATCHES "^(on|yes|true|1|address)$")
  # GCC's flow warnings give false alarms on sanitizer-instrumented library code (std::regex, std::function).
  set(ZEL_SANITIZE_COMPILE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  set(ZEL_SANITIZE_LINK -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND ZEL_SANITIZE_COMPILE -Wno-maybe-uninitialized)
  endif()
elseif(NOT _zel_sanitize MATCHES "^(off|no|false|0|)$")
  message(FATAL_ERROR "ZEL_SANITIZE must be OFF, ON, address or thread (got '${ZEL_SANITIZE}')")
endif()
if(ZEL_FUZZ)
  if(ZEL_SANITIZE_COMPILE)
    message(FATAL_ERROR "ZEL_FUZZ brings its own sanitizers; leave ZEL_SANITIZE off")
  endif()
  set(ZEL_SANITIZE_COMPILE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  set(ZEL_SANITIZE_LINK -fsanitize=address,undefined)
endif()

function(zel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror ${ZEL_SANITIZE_COMPILE})
  target_link_options(${target} PRIVATE ${ZEL_SANITIZE_LINK})
endfunction()

# Shared libraries refuse undefined symbols, except where clang's sanitizer runtime (linked only into programs)
# must come from the program that loads them.
set(ZEL_NO_UNDEFINED -Wl,--no-undefined)
if(ZEL_SANITIZE_LINK AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZEL_NO_UNDEFINED "")
endif()

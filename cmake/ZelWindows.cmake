# The Windows build: which folders it holds, the header-only libraries without the build machine's /usr/include,
# and the system libraries every Windows program of ours links.
#   ZEL_WINDOWS_DEPS_PREFIX  the folder of libcurl, OpenSSL and libzip built for Windows (scripts/windows-deps.sh
#                      prints it; cmake/ZelWindowsDeps.cmake makes targets of them). Without it the programs that
#                      need them (the collector, zelmira) are left out and the rest builds.
#   ZEL_WINDOWS_AGENT  the agent: off until it links on Windows (its facilities are in platform/windows/, tested
#                      under Wine by tests/windows/platform/; the console run, the desktop's hook-up and the agent's
#                      own build for Windows are still to come).
#   ZEL_PRINTERSDK_ONLY  the 32-bit build: the printer library alone (x86/zelprintersdk.dll).
option(ZEL_WINDOWS_AGENT "build ZelWinCloudService for Windows (needs ZEL_WINDOWS_DEPS_PREFIX)" OFF)
option(ZEL_PRINTERSDK_ONLY "build the printer library and nothing else (the 32-bit DLL)" OFF)

# Header-only libraries: a folder of links to exactly these, so that no other header of the build machine's
# /usr/include (glibc's above all) is seen by the cross compiler.
set(ZEL_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${ZEL_WINDOWS_HEADERS})
foreach(item asio asio.hpp nlohmann SimpleIni.h stb)
  if(NOT EXISTS /usr/include/${item})
    message(FATAL_ERROR "/usr/include/${item} is missing: scripts/deps.sh installs the header-only libraries")
  endif()
  if(NOT EXISTS ${ZEL_WINDOWS_HEADERS}/${item})
    file(CREATE_LINK /usr/include/${item} ${ZEL_WINDOWS_HEADERS}/${item} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${ZEL_WINDOWS_HEADERS})

# Programs and libraries side by side in bin/, named as on Windows (zelprintersdk.dll, ScalesSDK.dll): a program
# finds its libraries in its own folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
# The MinGW thread library the programs import (the GCC runtime itself is linked in): shipped beside them.
file(COPY /usr/${ZEL_MINGW_TRIPLET}/lib/libwinpthread-1.dll DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# Windows 10 and later; wide-character system calls unless a narrow one is named.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The folders of the Windows build. What needs the Windows libraries of ZEL_WINDOWS_DEPS_PREFIX joins when they are
# there: libzip for the shared code (the log writer packs old logs), so the device code and the collector;
# libcurl for zelmira.
set(ZEL_WINDOWS_FOLDERS core platform printersdk)
set(ZEL_WINDOWS_DEPS_PREFIX "" CACHE PATH "folder of the Windows libraries (scripts/windows-deps.sh)")
if(NOT ZEL_PRINTERSDK_ONLY)
  if(ZEL_WINDOWS_DEPS_PREFIX)
    include(ZelWindowsDeps)
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZEL_WINDOWS_LIBZIP QUIET libzip)
  find_package(OpenSSL QUIET)
  find_package(CURL QUIET)
  list(APPEND ZEL_WINDOWS_FOLDERS outside/scalessdk tools/zelprinter)
  if(ZEL_WINDOWS_LIBZIP_FOUND AND OpenSSL_FOUND)
    list(APPEND ZEL_WINDOWS_FOLDERS common devices collector)
  else()
    message(STATUS "Windows: libzip and OpenSSL for Windows not found (ZEL_WINDOWS_DEPS_PREFIX='${ZEL_WINDOWS_DEPS_PREFIX}'): "
      "the collector is left out")
  endif()
  if(CURL_FOUND)
    list(APPEND ZEL_WINDOWS_FOLDERS outside/zelmira)
  else()
    message(STATUS "Windows: libcurl for Windows not found: zelmira is left out")
  endif()
  list(APPEND ZEL_WINDOWS_FOLDERS tests/windows)
  if(ZEL_WINDOWS_AGENT)
    # The agent's facilities on Windows are in platform/windows/, but the agent itself does not link there yet.
    message(FATAL_ERROR "ZEL_WINDOWS_AGENT: the agent does not link on Windows yet")
  endif()
endif()

# Copies the DLLs of the outside libraries `target` imports (libzip, OpenSSL, libcurl, zlib) beside it after each
# build, where Windows looks first.
function(zel_windows_runtime_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}> $<TARGET_FILE_DIR:${target}>
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# The Windows build: which folders it holds, the header-only libraries without the build machine's /usr/include,
# and the system libraries every Windows program of ours links.
#   ZEL_WINDOWS_DEPS_PREFIX  the folder of libcurl, OpenSSL and libzip built for Windows (scripts/windows-deps.sh
#                      prints it; cmake/ZelWindowsDeps.cmake makes targets of them). Without it the programs that
#                      need them (the collector, zelmira) are left out and the rest builds.
#   ZEL_WINDOWS_AGENT  the agent, ZelWinCloudService.exe (needs the Windows libraries; with the headless user
#                      interface until the Win32 desktop is hooked up).
#   ZEL_PRINTERSDK_ONLY  the 32-bit build: the printer library alone (x86/zelprintersdk.dll).
option(ZEL_WINDOWS_AGENT "build ZelWinCloudService for Windows (needs ZEL_WINDOWS_DEPS_PREFIX)" ON)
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
# nlohmann-json by the name the Linux build links; find_package(nlohmann_json) finds a package file that only
# says so, since the system's own would put /usr/include on the path.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/windows-packages/nlohmann_jsonConfig.cmake
  "# Header-only, seen through ${ZEL_WINDOWS_HEADERS} (cmake/ZelWindows.cmake).\n")
set(nlohmann_json_DIR ${CMAKE_BINARY_DIR}/windows-packages CACHE PATH "" FORCE)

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
  # The agent needs all three Windows libraries (libcurl for the Open API, OpenSSL for MQTT over TLS, libzip).
  if(ZEL_WINDOWS_AGENT)
    if(ZEL_WINDOWS_LIBZIP_FOUND AND OpenSSL_FOUND AND CURL_FOUND)
      list(APPEND ZEL_WINDOWS_FOLDERS agent/base agent/cloud_api agent/mqtt agent/terminal_info agent/commands
        agent/session agent/shell agent)
    else()
      message(STATUS "Windows: the agent is left out (it needs libcurl, OpenSSL and libzip for Windows)")
    endif()
  endif()
  list(APPEND ZEL_WINDOWS_FOLDERS tests/windows)
endif()

# Copies the DLLs of the outside libraries `target` imports (libzip, OpenSSL, libcurl, zlib) beside it after each
# build, where Windows looks first.
function(zel_windows_runtime_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}> $<TARGET_FILE_DIR:${target}>
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

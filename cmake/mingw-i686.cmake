# Cross-compiling for 32-bit Windows with MinGW-w64 (g++-mingw-w64-i686-posix): the printer library for 32-bit
# point-of-sale applications, whose exports are standard-call functions.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZEL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/ZelMinGW.cmake)

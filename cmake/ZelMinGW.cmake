# Shared part of the MinGW-w64 toolchain files: Debian's cross compilers of the POSIX thread model (std::thread,
# std::jthread). ZEL_MINGW_TRIPLET is set by the file that includes this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_C_COMPILER ${ZEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZEL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the cross root and from the Windows libraries' folder (ZEL_WINDOWS_DEPS,
# filled by scripts/windows-deps.sh), never from the build machine's /usr.
set(ZEL_WINDOWS_DEPS "$ENV{ZEL_WINDOWS_DEPS}" CACHE PATH "prefix of libcurl, OpenSSL and libzip built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_TRIPLET})
if(ZEL_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZEL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries' own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ZEL_WINDOWS_DEPS}/lib/pkgconfig:/usr/${ZEL_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The GCC runtime goes into every program and library; only the thread library stays a DLL (shipped beside them).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

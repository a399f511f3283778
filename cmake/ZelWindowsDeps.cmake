# The outside libraries of the Windows build, from the prefix scripts/windows-deps.sh prints (ZEL_WINDOWS_DEPS_PREFIX),
# as imported targets of the names the Linux build links: OpenSSL::Crypto, OpenSSL::SSL, CURL::libcurl, libzip::zip,
# ZLIB::ZLIB, GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main. The shared ones know their DLL, so
# $<TARGET_RUNTIME_DLLS:program> lists what a program needs beside it. pkg-config sees only the prefix, so
# pkg_check_modules(... libzip) finds the Windows libzip too.
include_guard(GLOBAL)

set(ZEL_WINDOWS_DEPS_PREFIX "" CACHE PATH "Prefix printed by scripts/windows-deps.sh")
if(NOT ZEL_WINDOWS_DEPS_PREFIX OR NOT EXISTS "${ZEL_WINDOWS_DEPS_PREFIX}/.complete")
  message(FATAL_ERROR "ZEL_WINDOWS_DEPS_PREFIX must name a prefix built by scripts/windows-deps.sh "
                      "(now \"${ZEL_WINDOWS_DEPS_PREFIX}\")")
endif()
set(_zel_deps "${ZEL_WINDOWS_DEPS_PREFIX}")

# _zel_windows_dll(<target> <import library> <DLL> [dependencies...])
function(_zel_windows_dll target implib dll)
  foreach(file IN ITEMS "${_zel_deps}/lib/${implib}" "${_zel_deps}/bin/${dll}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing: rebuild the prefix with scripts/windows-deps.sh")
    endif()
  endforeach()
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_IMPLIB "${_zel_deps}/lib/${implib}"
    IMPORTED_LOCATION "${_zel_deps}/bin/${dll}"
    INTERFACE_INCLUDE_DIRECTORIES "${_zel_deps}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# _zel_windows_static(<target> <library> [dependencies...])
function(_zel_windows_static target library)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_zel_deps}/lib/${library}"
    INTERFACE_INCLUDE_DIRECTORIES "${_zel_deps}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# zlib is MinGW's (libz-mingw-w64-dev), copied into the prefix beside the others.
_zel_windows_dll(ZLIB::ZLIB libz.dll.a zlib1.dll)
_zel_windows_dll(OpenSSL::Crypto libcrypto.dll.a libcrypto-3-x64.dll)
_zel_windows_dll(OpenSSL::SSL libssl.dll.a libssl-3-x64.dll OpenSSL::Crypto)
# The DLLs a DLL loads are its dependencies too, so that they count among a program's runtime DLLs.
_zel_windows_dll(CURL::libcurl libcurl.dll.a libcurl-4.dll OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
_zel_windows_dll(libzip::zip libzip.dll.a libzip.dll ZLIB::ZLIB)

find_package(Threads REQUIRED)
_zel_windows_static(GTest::gtest libgtest.a Threads::Threads)
_zel_windows_static(GTest::gtest_main libgtest_main.a GTest::gtest)
_zel_windows_static(GTest::gmock libgmock.a GTest::gtest)
_zel_windows_static(GTest::gmock_main libgmock_main.a GTest::gmock)

# find_package(OpenSSL), (CURL), (GTest), (libzip) and (ZLIB) then find the same prefix and keep these targets.
list(APPEND CMAKE_FIND_ROOT_PATH "${_zel_deps}")
list(APPEND CMAKE_PREFIX_PATH "${_zel_deps}")
set(OPENSSL_ROOT_DIR "${_zel_deps}")
set(ENV{PKG_CONFIG_LIBDIR} "${_zel_deps}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

// Machine facts on Windows: the true version (RtlGetVersion, which compatibility settings do not change), the
// product name from the registry, memory status, disk space, random GUIDs, and a named mutex as the
// single-instance lock.
#include "platform/uOsSystem.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/windows/uWinText.h"

namespace zel::platform {
namespace {

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

OSVERSIONINFOW TrueVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  if (!get || get(&info) != 0) throw std::runtime_error("RtlGetVersion failed");
  return info;
}

std::string RegistryText(const wchar_t* key, const wchar_t* value) {
  wchar_t buf[256];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return {};
  return windows_detail::Narrow(buf);
}

}  // namespace

TOsVersion GetOsVersion() {
  OSVERSIONINFOW info = TrueVersion();
  TOsVersion v;
  v.Major = static_cast<int>(info.dwMajorVersion);
  v.Minor = static_cast<int>(info.dwMinorVersion);
  v.Patch = static_cast<int>(info.dwBuildNumber);
  v.Release = std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Patch);
  v.Name = RegistryText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName");
  return v;
}

std::string OsVersionText() {
  auto v = GetOsVersion();
  return v.Name.empty() ? "Windows " + v.Release : v.Name + ", Windows " + v.Release;
}

std::optional<TWindowsVersion> WindowsVersionNumbers() {
  OSVERSIONINFOW info = TrueVersion();
  return TWindowsVersion{static_cast<int>(info.dwMajorVersion), static_cast<int>(info.dwMinorVersion),
                         static_cast<int>(info.dwBuildNumber)};
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

uint64_t TotalPhysMemory() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  return GlobalMemoryStatusEx(&m) ? m.ullTotalPhys : 0;
}

uint64_t AvailPhysMemory() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  return GlobalMemoryStatusEx(&m) ? m.ullAvailPhys : 0;
}

std::optional<TDiskSpace> DiskSpace(const std::string& folder) {
  ULARGE_INTEGER avail{}, total{};
  if (!GetDiskFreeSpaceExW(windows_detail::LongPath(folder).c_str(), &avail, &total, nullptr)) return std::nullopt;
  return TDiskSpace{total.QuadPart, avail.QuadPart};
}

// The process heap hands freed blocks back by itself (the low-fragmentation heap decommits what stays free);
// compacting it is all there is to ask for.
void ReleaseFreeMemory() { HeapCompact(GetProcessHeap(), 0); }
void KeepHeapsSmall() {}
THeapBurst::THeapBurst() = default;
THeapBurst::~THeapBurst() = default;

std::string NewGuid() {
  unsigned char b[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, b, sizeof b, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
  return RandomGuidText(b);
}

bool AcquireInstanceLock(const std::string& name) {
  // A named mutex in the global namespace, so that a start in another session meets the running one. The handle
  // is never closed: the lock lives exactly as long as the process.
  std::wstring wide = windows_detail::Widen("Global\\" + name);
  HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!h) return GetLastError() != ERROR_ACCESS_DENIED;  // held by another user's process: taken
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  return true;
}

}  // namespace zel::platform

// Machine facts on Linux: uname, /proc/meminfo, statvfs, /dev/urandom, flock.
#include "platform/uOsSystem.h"
#include "platform/linux/uProcFiles.h"
#include "core/uText.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace zel::platform {
namespace {

uint64_t MemInfoKiB(const char* key) {
  std::ifstream f("/proc/meminfo");
  return ParseMemInfoKiB(f, key);
}

}  // namespace

uint64_t ParseMemInfoKiB(std::istream& f, const std::string& key) {
  std::string name;
  uint64_t value = 0;
  std::string unit;
  while (f >> name >> value) {
    std::getline(f, unit);
    if (name == key) return value;
  }
  return 0;
}

TOsVersion GetOsVersion() {
  utsname u{};
  if (uname(&u) != 0) throw std::runtime_error("uname failed");
  TOsVersion v;
  v.Release = u.release;
  // "6.1.0-18-amd64": as many of the three leading numbers as are there.
  std::string_view release = v.Release;
  for (int* part : {&v.Major, &v.Minor, &v.Patch}) {
    auto n = TakeInt<int>(release);
    if (!n) break;
    *part = *n;
    if (!release.starts_with('.')) break;
    release.remove_prefix(1);
  }
  std::ifstream os("/etc/os-release");
  std::string line;
  while (std::getline(os, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      v.Name = line.substr(12);
      if (v.Name.size() >= 2 && v.Name.front() == '"' && v.Name.back() == '"') v.Name = v.Name.substr(1, v.Name.size() - 2);
    }
  }
  return v;
}

std::string OsVersionText() {
  auto v = GetOsVersion();
  return v.Name.empty() ? "Linux " + v.Release : v.Name + ", Linux " + v.Release;
}

std::optional<TWindowsVersion> WindowsVersionNumbers() { return std::nullopt; }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

uint64_t TotalPhysMemory() { return MemInfoKiB("MemTotal:") * 1024; }
uint64_t AvailPhysMemory() { return MemInfoKiB("MemAvailable:") * 1024; }

std::optional<TDiskSpace> DiskSpace(const std::string& folder) {
  struct statvfs s{};
  if (statvfs(folder.c_str(), &s) != 0) return std::nullopt;
  TDiskSpace d;
  d.Total = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  d.Free = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return d;
}

std::string NewGuid() {
  unsigned char b[16];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = read(fd, b, sizeof b);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof b)) return {};
  return RandomGuidText(b);
}

bool AcquireInstanceLock(const std::string& name) {
  // Not the session's runtime folder: a start from an operator's shell or desktop must meet the service's lock.
  const char* env = std::getenv("ZEL_RUNTIME_DIR");
  std::string dir = env && *env ? env : access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp";
  std::string path = dir + "/" + name + ".lock";
  // Deliberately never closed: the lock lives exactly as long as the process. A lock file made by another
  // user (the service's, for an operator) is opened for reading, which is all flock needs.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;  // cannot tell; do not block the start
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;
}

// A sanitizer's allocator stands in for glibc's, whose trim would then walk heaps that were never set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEL_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEL_FOREIGN_ALLOCATOR 1
#endif
#endif

void ReleaseFreeMemory() {
#ifndef ZEL_FOREIGN_ALLOCATOR
  malloc_trim(0);
#endif
}

namespace {

std::mutex GHeapBoundsLock;
bool GHeapsKeptSmall = false;  // KeepHeapsSmall was called
int GHeapBursts = 0;           // THeapBurst objects alive

void SetHeapBounds([[maybe_unused]] int mmapThreshold, [[maybe_unused]] int trimThreshold) {
#ifndef ZEL_FOREIGN_ALLOCATOR
  // Setting either bound fixes both: the allocator stops moving them after large blocks.
  mallopt(M_MMAP_THRESHOLD, mmapThreshold);
  mallopt(M_TRIM_THRESHOLD, trimThreshold);
#endif
}

constexpr int kSmallMmap = 256 * 1024, kSmallTrim = 128 * 1024;
constexpr int kBurstMmap = 1 << 20, kBurstTrim = 8 << 20;

}  // namespace

void KeepHeapsSmall() {
  std::lock_guard lock(GHeapBoundsLock);
  GHeapsKeptSmall = true;
  if (GHeapBursts == 0) SetHeapBounds(kSmallMmap, kSmallTrim);
}

THeapBurst::THeapBurst() {
  std::lock_guard lock(GHeapBoundsLock);
  if (GHeapBursts++ == 0) SetHeapBounds(kBurstMmap, kBurstTrim);
}

THeapBurst::~THeapBurst() {
  std::lock_guard lock(GHeapBoundsLock);
  if (--GHeapBursts == 0 && GHeapsKeptSmall) {
    SetHeapBounds(kSmallMmap, kSmallTrim);
    ReleaseFreeMemory();
  }
}

}  // namespace zel::platform

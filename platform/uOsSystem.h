// Machine facts: kernel version, memory figures, file-system space, GUIDs, the single-instance lock.
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace zel::platform {

struct TOsVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  std::string Release;  // the kernel release text, e.g. "6.1.0-18-amd64"
  std::string Name;     // the distribution's PRETTY_NAME, e.g. "Debian GNU/Linux 12 (bookworm)"
};
// Throws std::runtime_error when the kernel cannot be asked.
TOsVersion GetOsVersion();

// Total and available physical memory in bytes (MemTotal, MemAvailable); 0 when unreadable.
uint64_t TotalPhysMemory();
uint64_t AvailPhysMemory();
// The figure in KiB of `key` (with its colon, "MemTotal:") in a /proc/meminfo text; 0 when missing.
uint64_t ParseMemInfoKiB(std::istream& meminfo, const std::string& key);

struct TDiskSpace {
  uint64_t Total = 0;
  uint64_t Free = 0;  // available to unprivileged users
};
// Space of the file system holding `folder`; nullopt when it cannot be queried.
std::optional<TDiskSpace> DiskSpace(const std::string& folder);

// Gives the system back the memory the process has freed but the allocator still holds (whole free pages in
// every thread's heap). For the end of a burst of work, so that an idle process stays small.
void ReleaseFreeMemory();
// For a long-running process: a block of 256 KiB or more is handed back to the system as soon as it is freed,
// and a thread's heap shrinks once 128 KiB at its end are free. The allocator otherwise raises both bounds to
// the largest block it has seen freed, so one large message would leave megabytes in every thread's heap that
// ReleaseFreeMemory cannot reach (it gives back whole free pages inside a heap, not a heap's free end).
// Call once at start-up, before other threads allocate.
void KeepHeapsSmall();

// A new random GUID in its usual text form, upper case, 8-4-4-4-12, no braces; empty on failure.
std::string NewGuid();

// Takes the machine-wide lock `name` (a lock file held with flock until the process ends), as a named mutex
// is: false when another process holds it, whoever started either and from wherever. The lock file is in the
// machine's lock folder /run/lock (/tmp where there is none); $ZEL_RUNTIME_DIR names another folder (tests
// give each program their own).
bool AcquireInstanceLock(const std::string& name);

}  // namespace zel::platform

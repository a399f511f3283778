// Machine facts: system version, local time, memory figures, file-system space, GUIDs, the single-instance lock.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zel::platform {

struct TOsVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  std::string Release;  // the kernel's release text, e.g. "6.1.0-18-amd64"
  std::string Name;     // the system's own name for itself, e.g. "Debian GNU/Linux 12 (bookworm)"
};
// Throws std::runtime_error when the system cannot be asked.
TOsVersion GetOsVersion();
// The system and its version in one text for reports, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
// Throws std::runtime_error when the system cannot be asked.
std::string OsVersionText();

// The true version numbers of Windows (major, minor, build); nullopt on a system that is no Windows. Throws
// std::runtime_error when Windows cannot be asked.
struct TWindowsVersion {
  int Major = 0;
  int Minor = 0;
  int Build = 0;
};
std::optional<TWindowsVersion> WindowsVersionNumbers();

// The broken-down local time of `t` in the machine's time zone. Safe on any thread.
std::tm LocalTime(std::time_t t);

// Total and available physical memory in bytes; 0 when unreadable.
uint64_t TotalPhysMemory();
uint64_t AvailPhysMemory();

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

// Heap bounds for a stretch of work that allocates and frees blocks of a few hundred KiB over and over (a deflate
// stream per zip entry): while an object lives, blocks below 1 MiB stay out of mmap and up to 8 MiB of freed
// heap stays in the process, so each block is not handed to the system and faulted in again. When the last one
// ends, a process that keeps its heaps small (KeepHeapsSmall) gets its small bounds back; any other keeps the
// larger ones. Thread-safe; objects may overlap.
class THeapBurst {
 public:
  THeapBurst();
  ~THeapBurst();
  THeapBurst(const THeapBurst&) = delete;
  THeapBurst& operator=(const THeapBurst&) = delete;
};

// A new random GUID in its usual text form, upper case, 8-4-4-4-12, no braces; empty on failure.
std::string NewGuid();
// The text form of a version-4 GUID made of 16 random bytes (its version and variant bits are set here).
std::string RandomGuidText(const unsigned char (&random)[16]);

// Takes the machine-wide lock `name` until the process ends, as a named mutex is: false when another process
// holds it, whoever started either and from wherever. $ZEL_RUNTIME_DIR names a folder of its own for the lock
// (tests give each program their own).
bool AcquireInstanceLock(const std::string& name);

}  // namespace zel::platform

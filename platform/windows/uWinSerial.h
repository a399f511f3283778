// Serial ports and device files opened for overlapped I/O: one read or write at a time per direction, each
// waiting on its own event, a wake event (Close, Interrupt) and a time-out, and cancelled cleanly when either
// ends the wait first.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace zel::platform::windows_detail {

// The name the file API opens for `path`: "COMn" becomes "\\.\COMn" (ports above COM9 have no other name);
// anything else is taken as a path.
std::wstring PortFileName(const std::string& path);

// Opens `path` for reading and writing, exclusively (no sharing), overlapped. Null on failure (GetLastError()).
HANDLE OpenOverlapped(const std::string& path);

// Time-outs under which a read waits for its first byte as long as it takes and returns once the line has been
// quiet for 25 ms after a byte (the port component's read interval): a reply arrives whole, and the waiting itself
// is bounded by ReadOverlapped. False when the handle is no serial port.
bool SetFirstByteTimeouts(HANDLE port);

enum class TIoEnd { Done, TimedOut, Woken, Failed };

// One overlapped read of at most `max` bytes; `got` receives the count (also when woken or timed out after bytes
// arrived, which are then Done). timeoutMs < 0 waits as long as it takes.
TIoEnd ReadOverlapped(HANDLE h, void* buf, size_t max, HANDLE wake, int timeoutMs, size_t& got, DWORD& error);
// Writes every byte, overlapped, within `timeoutMs` in all (< 0: as long as it takes).
TIoEnd WriteOverlapped(HANDLE h, const void* data, size_t length, HANDLE wake, int timeoutMs, DWORD& error);

// Handles kept in the platform layer's int fields. 64-bit Windows keeps handles within 32 bits so that 32-bit
// processes can share them: truncating and sign-extending back is lossless. -1 stands for none.
inline int HandleToInt(HANDLE h) { return h ? static_cast<int>(reinterpret_cast<intptr_t>(h)) : -1; }
inline HANDLE IntToHandle(int fd) { return fd == -1 ? nullptr : reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

}  // namespace zel::platform::windows_detail

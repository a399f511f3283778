// Overlapped reads and writes of ports and device files.
#include "platform/windows/uWinSerial.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/windows/uWinText.h"

namespace zel::platform::windows_detail {
namespace {

bool IsComName(const std::string& s) {
  return s.size() > 3 && s.size() <= 8 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
         (s[2] == 'M' || s[2] == 'm') && std::all_of(s.begin() + 3, s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Waits for `ov`'s operation, the wake event or the time-out; a wait that ends early cancels the operation and
// still collects its result, so that bytes already moved are never lost and `ov` is free when this returns.
TIoEnd Finish(HANDLE h, OVERLAPPED& ov, HANDLE wake, int timeoutMs, DWORD& moved, DWORD& error) {
  HANDLE events[2] = {ov.hEvent, wake};
  DWORD count = wake ? 2 : 1;
  DWORD r = WaitForMultipleObjects(count, events, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  TIoEnd early = r == WAIT_OBJECT_0 + 1 ? TIoEnd::Woken : r == WAIT_TIMEOUT ? TIoEnd::TimedOut : TIoEnd::Done;
  if (r != WAIT_OBJECT_0) CancelIoEx(h, &ov);
  if (GetOverlappedResult(h, &ov, &moved, TRUE)) return moved > 0 ? TIoEnd::Done : early;
  error = GetLastError();
  if (error == ERROR_OPERATION_ABORTED && early != TIoEnd::Done) return moved > 0 ? TIoEnd::Done : early;
  return TIoEnd::Failed;
}

}  // namespace

std::wstring PortFileName(const std::string& path) {
  if (IsComName(path)) return Widen("\\\\.\\" + path);
  return LongPath(path);
}

HANDLE OpenOverlapped(const std::string& path) {
  HANDLE h = CreateFileW(PortFileName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool SetFirstByteTimeouts(HANDLE port) {
  // The interval alone: no total limit, so the first byte is waited for without end. (MAXDWORD, MAXDWORD, n would
  // ask for "return on the first byte" too, but Wine waits for a full buffer under it.)
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 25;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  return SetCommTimeouts(port, &t) != 0;
}

TIoEnd ReadOverlapped(HANDLE h, void* buf, size_t max, HANDLE wake, int timeoutMs, size_t& got, DWORD& error) {
  got = 0;
  THandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) {
    error = GetLastError();
    return TIoEnd::Failed;
  }
  OVERLAPPED ov{};
  ov.hEvent = done.Get();
  DWORD n = 0;
  DWORD len = static_cast<DWORD>(std::min<size_t>(max, 1u << 20));
  if (ReadFile(h, buf, len, &n, &ov)) {
    got = n;
    return TIoEnd::Done;
  }
  error = GetLastError();
  if (error != ERROR_IO_PENDING) return TIoEnd::Failed;
  TIoEnd end = Finish(h, ov, wake, timeoutMs, n, error);
  got = n;
  return end;
}

TIoEnd WriteOverlapped(HANDLE h, const void* data, size_t length, HANDLE wake, int timeoutMs, DWORD& error) {
  THandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) {
    error = GetLastError();
    return TIoEnd::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = length;
  while (left > 0) {
    OVERLAPPED ov{};
    ov.hEvent = done.Get();
    ResetEvent(done.Get());
    DWORD n = 0;
    DWORD len = static_cast<DWORD>(std::min<size_t>(left, 1u << 20));
    if (!WriteFile(h, p, len, &n, &ov)) {
      error = GetLastError();
      if (error != ERROR_IO_PENDING) return TIoEnd::Failed;
      int wait = -1;
      if (timeoutMs >= 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::max<int64_t>(ms.count(), 0));
      }
      TIoEnd end = Finish(h, ov, wake, wait, n, error);
      if (end == TIoEnd::Failed) return end;
      if (end != TIoEnd::Done && n == 0) return end;
      if (end != TIoEnd::Done) {
        p += n;
        left -= n;
        return end;
      }
    }
    p += n;
    left -= n;
    if (n == 0) {
      error = ERROR_WRITE_FAULT;
      return TIoEnd::Failed;
    }
  }
  error = 0;
  return TIoEnd::Done;
}

}  // namespace zel::platform::windows_detail

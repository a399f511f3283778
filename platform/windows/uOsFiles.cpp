// File writes through the wide-character API, flushed to the disk before the close. Windows keeps no Unix
// permission bits: the owner's write bit is the read-only attribute, the rest is the folder's access list.
#include "platform/uOsFiles.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/uWinText.h"

namespace zel::platform {

using windows_detail::THandle;

bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode, const std::string& modeFrom) {
  if (!modeFrom.empty()) {
    DWORD attrs = GetFileAttributesW(windows_detail::LongPath(modeFrom).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) mode = (attrs & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
  }
  std::wstring wide = windows_detail::LongPath(path);
  THandle h(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
  if (!h) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h.Get(), bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  bool ok = FlushFileBuffers(h.Get()) != 0;
  h.Reset();
  return SetFileMode(path, mode) && ok;
}

bool SyncFolder(const std::string& folder) {
  // NTFS journals a folder's entries (a rename into it, a removal) itself. A flush of the folder's handle writes
  // them out at once where the file system allows it on a folder; where it does not, the journal stands for it.
  THandle h(CreateFileW(windows_detail::LongPath(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  FlushFileBuffers(h.Get());
  return true;
}

bool SetFileMode(const std::string& path, unsigned mode) {
  std::wstring wide = windows_detail::LongPath(path);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  DWORD want = (mode & 0200) ? (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
  return want == attrs || SetFileAttributesW(wide.c_str(), want) != 0;
}

bool ExchangePaths(const std::string& /*a*/, const std::string& /*b*/) {
  // Windows has no call that swaps two names in one step (its transactional file system is deprecated); callers
  // get a refusal, with nothing changed, rather than a swap a crash could leave half done.
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

std::FILE* CreateNewFile(const std::string& path) {
  // CREATE_NEW fails on anything that exists, a link included; the system's C library has no exclusive mode.
  HANDLE h = CreateFileW(windows_detail::LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}

}  // namespace zel::platform

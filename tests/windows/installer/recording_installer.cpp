// An installer that installs nothing: it writes the arguments it was started with, one a line, into a file beside
// itself named after it with ".args.txt" added (setup.exe: setup.exe.args.txt), and ends with exit code 0. The
// file appears whole: written under another name first, then renamed.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!words) return 1;
  std::wstring text;
  for (int i = 1; i < n; ++i) text += std::wstring(words[i]) + L"\r\n";
  LocalFree(words);
  wchar_t self[MAX_PATH];
  const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 1;
  const std::wstring target = std::wstring(self) + L".args.txt";
  const std::wstring part = target + L".part";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
  HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
                  written == utf8.size();
  CloseHandle(f);
  if (!ok || !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}

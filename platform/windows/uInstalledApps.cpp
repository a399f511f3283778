// The installed applications from the registry's uninstall list, in its 64-bit view: each subkey with a
// "DisplayName" is one application, with "DisplayVersion" and "EstimatedSize" (KiB) when it has them.
// Applications registered only in the 32-bit view are not listed.
#include "platform/uInstalledApps.h"

#include <windows.h>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

using win::Narrow;
using win::Widen;

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr REGSAM kRead64 = KEY_READ | KEY_WOW64_64KEY;

class TKey {
 public:
  TKey() = default;
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  ~TKey() {
    if (FKey) RegCloseKey(FKey);
  }
  LSTATUS Open(HKEY root, const std::wstring& path) { return RegOpenKeyExW(root, path.c_str(), 0, kRead64, &FKey); }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

// "HKLM\..." or "HKEY_LOCAL_MACHINE\..." (likewise HKCU): that root and the rest; any other text is a path
// under the local machine.
std::pair<HKEY, std::string> RootAndPath(const std::string& source) {
  struct TRoot {
    const char* Name;
    HKEY Key;
  };
  static const TRoot kRoots[] = {{"HKLM\\", HKEY_LOCAL_MACHINE},
                                 {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                                 {"HKCU\\", HKEY_CURRENT_USER},
                                 {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
  for (const auto& r : kRoots) {
    const std::string name = r.Name;
    if (source.size() >= name.size() && CompareStringOrdinal(Widen(source.substr(0, name.size())).c_str(), -1,
                                                             Widen(name).c_str(), -1, TRUE) == CSTR_EQUAL)
      return {r.Key, source.substr(name.size())};
  }
  return {HKEY_LOCAL_MACHINE, source};
}

std::optional<std::wstring> TextValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(got / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// "EstimatedSize" in bytes: an integer value counts KiB; anything else is unknown (0).
int64_t EstimatedBytes(HKEY key) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(key, L"EstimatedSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return 0;
  return static_cast<int64_t>(static_cast<int32_t>(value)) * 1024;
}

}  // namespace

void ListInstalledApps(std::vector<TInstalledApp>& apps, const std::string& source) {
  const auto [root, path] = RootAndPath(source.empty() ? kUninstallKey : source);
  std::vector<std::wstring> names;
  {
    TKey list;
    if (LSTATUS rc = list.Open(root, Widen(path)); rc != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the registry key " + path + ": " + win::ErrorText(static_cast<DWORD>(rc)));
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];  // the longest key name the registry allows, with its end
      DWORD len = static_cast<DWORD>(std::size(name));
      LSTATUS rc = RegEnumKeyExW(list.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS)
        throw std::runtime_error("cannot list the registry key " + path + ": " + win::ErrorText(static_cast<DWORD>(rc)));
      names.emplace_back(name, len);
    }
  }
  for (const auto& name : names) {
    TKey entry;
    const std::wstring entryPath = Widen(path) + L"\\" + name;
    if (LSTATUS rc = entry.Open(root, entryPath); rc != ERROR_SUCCESS)
      throw std::runtime_error("cannot open the registry key " + Narrow(entryPath) + ": " +
                               win::ErrorText(static_cast<DWORD>(rc)));
    auto display = TextValue(entry.Get(), L"DisplayName");
    if (!display) continue;
    TInstalledApp app;
    app.Name = Narrow(*display);
    if (auto version = TextValue(entry.Get(), L"DisplayVersion")) app.Version = Narrow(*version);
    app.Size = EstimatedBytes(entry.Get());
    apps.push_back(std::move(app));
  }
}

}  // namespace zel::platform

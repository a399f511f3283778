// The uninstall list of the registry: entries written here into a key of the test's own and into the machine's
// own list, in its 64-bit and its 32-bit view, read back through the platform layer.
#include "platform/uInstalledApps.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/uWinHelpers.h"

using namespace zel::platform;

namespace {

constexpr const char* kOwnList = "SOFTWARE\\ZelWindowsTest\\Uninstall";
constexpr const char* kMachineList = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct TValue {
  std::string Name;
  DWORD Type;
  std::string Text;  // REG_SZ
  DWORD Number;      // REG_DWORD
};

// Writes one entry (a subkey of `list` in the given view) with `values`.
void WriteEntry(const std::string& list, const std::string& entry, REGSAM view, const std::vector<TValue>& values) {
  HKEY key = nullptr;
  const std::wstring path = win::Widen(list + "\\" + entry);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& v : values) {
    const std::wstring name = win::Widen(v.Name);
    if (v.Type == REG_DWORD) {
      RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.Number), sizeof v.Number);
    } else {
      const std::wstring text = win::Widen(v.Text);
      RegSetValueExW(key, name.c_str(), 0, v.Type, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
  }
  RegCloseKey(key);
}

bool Listed(const std::vector<TInstalledApp>& apps, const std::string& name) {
  for (const auto& a : apps)
    if (a.Name == name) return true;
  return false;
}

}  // namespace

TEST(InstalledApps, ReadsEveryEntryWithADisplayNameInRegistryOrder) {
  WriteEntry(kOwnList, "A-Full", KEY_WOW64_64KEY,
             {{"DisplayName", REG_SZ, "收银助手", 0}, {"DisplayVersion", REG_SZ, "2.1.0", 0},
              {"EstimatedSize", REG_DWORD, {}, 3000000}});
  WriteEntry(kOwnList, "B-NoName", KEY_WOW64_64KEY, {{"DisplayVersion", REG_SZ, "9", 0}});
  WriteEntry(kOwnList, "C-NoVersion", KEY_WOW64_64KEY, {{"DisplayName", REG_EXPAND_SZ, "Label Tool", 0}});
  WriteEntry(kOwnList, "D-SizeAsText", KEY_WOW64_64KEY,
             {{"DisplayName", REG_SZ, "Scale Driver", 0}, {"EstimatedSize", REG_SZ, "1234", 0}});

  struct TCase {
    const char* Source;
  } cases[] = {{kOwnList}, {"HKLM\\SOFTWARE\\ZelWindowsTest\\Uninstall"},
               {"HKEY_LOCAL_MACHINE\\SOFTWARE\\ZelWindowsTest\\Uninstall"}};
  for (const auto& c : cases) {
    std::vector<TInstalledApp> apps;
    ListInstalledApps(apps, c.Source);
    ASSERT_EQ(apps.size(), 3u) << c.Source;
    EXPECT_EQ(apps[0].Name, "收银助手");
    EXPECT_EQ(apps[0].Version, "2.1.0");
    EXPECT_EQ(apps[0].Size, 3072000000LL);  // KiB to bytes in 64 bits
    EXPECT_EQ(apps[1].Name, "Label Tool");
    EXPECT_EQ(apps[1].Version, "");
    EXPECT_EQ(apps[1].Size, 0);
    EXPECT_EQ(apps[2].Name, "Scale Driver");
    EXPECT_EQ(apps[2].Size, 0) << "a size that is no integer value counts as unknown";
  }
}

TEST(InstalledApps, TheMachineListIsItsSixtyFourBitView) {
  WriteEntry(kMachineList, "ZelTest64", KEY_WOW64_64KEY, {{"DisplayName", REG_SZ, "Zel Test 64", 0}});
  WriteEntry(kMachineList, "ZelTest32", KEY_WOW64_32KEY, {{"DisplayName", REG_SZ, "Zel Test 32", 0}});
  std::vector<TInstalledApp> apps;
  ListInstalledApps(apps);
  EXPECT_TRUE(Listed(apps, "Zel Test 64"));
  EXPECT_FALSE(Listed(apps, "Zel Test 32")) << "an application of the 32-bit view only is not listed";
}

TEST(InstalledApps, AMissingListThrowsAndKeepsWhatWasThere) {
  std::vector<TInstalledApp> apps = {{"before", "", 0}};
  EXPECT_THROW(ListInstalledApps(apps, "SOFTWARE\\ZelWindowsTest\\Nothing"), std::runtime_error);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].Name, "before");
}

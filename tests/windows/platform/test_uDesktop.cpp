// The power commands and the wallpaper on Windows. The power commands run a `shutdown` of the test's own (this
// program under that name, found first beside it), which records its parameters instead of stopping anything;
// the wallpaper is set through the system call and read back from the system and from the user's profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/uDesktopSession.h"
#include "platform/uPowerControl.h"
#include "platform/uServiceManager.h"
#include "platform/windows/uWinHelpers.h"

using namespace zel::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path Self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// The recorder's runs, once `count` have ended (each records when it ends, one line per run); what there is
// after a minute when they never come.
std::vector<std::string> RecordedRuns(const fs::path& log, size_t count) {
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    auto lines = Lines(log);
    if (lines.size() >= count || std::chrono::steady_clock::now() > giveUp) return lines;
    // The runs are not waited for by the code under test; their lines are what there is to wait on.
    SwitchToThread();
  }
}

}  // namespace

TEST(PowerControl, RunsTheShutdownToolHiddenWithItsParameters) {
  const fs::path tool = Self().parent_path() / "shutdown.exe";
  ASSERT_TRUE(CopyFileW(Self().c_str(), tool.c_str(), FALSE));
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    std::set<std::string> Runs;
  } cases[] = {
      {"power-off in 60 s", [] { SchedulePowerAction(TPowerAction::PowerOff, 60); }, {"/a", "/s /f /t 60"}},
      {"restart at once", [] { SchedulePowerAction(TPowerAction::Restart, 0); }, {"/a", "/r /f /t 0"}},
      {"cancel", [] { CancelPowerAction(); }, {"/a"}},
  };
  for (auto& c : cases) {
    const fs::path log = Self().parent_path() / "shutdown-runs.txt";
    fs::remove(log);
    SetEnvironmentVariableW(L"ZEL_SHUTDOWN_LOG", log.wstring().c_str());
    c.Call();
    const auto runs = RecordedRuns(log, c.Runs.size());
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()), c.Runs) << c.Name;
    EXPECT_EQ(runs.size(), c.Runs.size()) << c.Name;
  }
  EXPECT_THROW(SchedulePowerAction(TPowerAction::PowerOff, -1), std::runtime_error);
}

TEST(Wallpaper, SetThroughTheSystemCallAndWrittenToTheProfile) {
  // A 1x1 bitmap.
  const fs::path picture = fs::temp_directory_path() / L"zel 壁纸.bmp";
  {
    std::ofstream f(picture, std::ios::binary);
    const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 255, 0};
    f.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  }
  SetDesktopWallpaper({}, win::Narrow(picture.wstring()), {}, 30s);
  wchar_t now[MAX_PATH] = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, now, 0));
  EXPECT_EQ(std::wstring(now), picture.wstring());
  wchar_t stored[MAX_PATH] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), picture.wstring()) << "written to the user's profile";
  EXPECT_TRUE(DesktopSessionProblem({}).empty());
  const auto cmd = InDesktopSession({}, {"tool.exe", "a"});
  EXPECT_EQ(cmd.Program, "tool.exe");
  EXPECT_EQ(cmd.Args, std::vector<std::string>{"a"});
}

TEST(ServiceManager, NothingWatchesATrayProgram) {
  NotifyServiceReady();
  PetWatchdog();
  NotifyServiceStopping();
  EXPECT_EQ(WatchdogPetInterval(), 0ms);
}

// Run as "shutdown": record the parameters, one line per run.
int main(int argc, char** argv) {
  if (Self().filename() == L"shutdown.exe") {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    wchar_t log[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ZEL_SHUTDOWN_LOG", log, MAX_PATH);
    // Runs may end at the same time: the line goes in one append.
    HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    line += "\n";
    DWORD wrote = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(f);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

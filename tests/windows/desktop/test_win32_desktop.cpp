// The Win32 desktop on a real (Wine or Windows) desktop with a system tray: the hidden main window, the tray icon
// with its balloon, the tray menu opened by a click on the icon, the exit confirmation, a message box and the
// upgrade dialog, each driven by real mouse input (SendInput) and read back from the windows themselves. The
// agent's own forms (TfrmMemu, TfrmAppUpdate) are what is shown. Exits non-zero on the first failed check.
//
//   test_win32_desktop.exe <AppUpdate.png> [<folder for screenshots>]
//
// With a folder, the screens are photographed there (windows-tray.png, windows-menu.png, windows-exit.png,
// windows-message.png, windows-update.png): see Screenshot.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/commands/ufrmAppUpdate.h"
#include "agent/shell/uTrayMemu.h"
#include "common/uGloType.h"
#include "platform/uMainLoop.h"
#include "platform/windows/desktop/uWin32UserInterface.h"

using namespace zel;
using namespace std::chrono_literals;

namespace {

const wchar_t* const kCaption = L"Zelora终端服务";
int GFailures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++GFailures;
}

// Waits for observable state; false when it did not come within `limit`.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::wstring Text(HWND w) {
  wchar_t buf[512] = {};
  GetWindowTextW(w, buf, 512);
  return buf;
}

std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A visible top-level window of `cls` (any when null) with the caption `caption` (any when null).
HWND VisibleWindow(const wchar_t* cls, const wchar_t* caption) {
  HWND w = FindWindowW(cls, caption);
  return w && IsWindowVisible(w) ? w : nullptr;
}

RECT ClientOnScreen(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A press and release of the left button at (x, y): the move to it, then the press and the release, each of them
// carrying the place too. Under Wine a pointer event the X server still has queued from an earlier move can put
// the cursor back between two inputs; a button event that brings its own place is taken there all the same.
void Click(int x, int y) {
  INPUT in[3] = {};
  const LONG dx = MulDiv(x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
  const LONG dy = MulDiv(y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dx = dx;
    in[i].mi.dy = dy;
    in[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags[i];
  }
  SendInput(3, in, sizeof(INPUT));
}

// Clicks (x, y) once `target` is the window there (shown, placed and on top) and its thread is back in its
// message loop, so that the press reaches a window whose showing and activation are over: a press taken while
// the window is still being activated can lose its capture to that, and the click never completes.
void ClickOn(HWND target, int x, int y) {
  Check(WaitUntil([&] { return WindowFromPoint(POINT{x, y}) == target; }), "the window to click is under the pointer");
  DWORD_PTR ignored = 0;
  Check(SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored) != 0,
        "the window's thread takes messages");
  Click(x, y);
}

void ClickCentre(HWND target) {
  RECT r{};
  GetWindowRect(target, &r);
  ClickOn(target, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Clicks a button of a message box by its command id.
void ClickBoxButton(HWND box, int id) { ClickCentre(GetDlgItem(box, id)); }

std::wstring GShotFolder;

// Asks for a photograph of the screen: "<name>.request" appears in the folder, and whoever takes the pictures
// (tests/windows/desktop/README.md) writes <name> and removes the request.
void Screenshot(const wchar_t* name) {
  if (GShotFolder.empty()) return;
  std::wstring request = GShotFolder + L"\\" + name + L".request";
  HANDLE f = CreateFileW(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  Check(f != INVALID_HANDLE_VALUE, "screenshot " + Utf8(name) + " asked for");
  if (f == INVALID_HANDLE_VALUE) return;
  CloseHandle(f);
  Check(WaitUntil([&] { return GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES; }, 30s),
        "screenshot " + Utf8(name) + " taken");
}

struct TRig {
  platform::TMainLoop& Loop;
  platform::TUserInterface& Ui;
  template <class T>
  T OnMain(const std::function<T()>& fn) {
    T out{};
    Loop.Invoke([&] { out = fn(); });
    return out;
  }
};

// What the program's manifest asks for is in force: per-monitor DPI awareness (the themed controls are checked on
// the dialog's buttons).
void Manifest() {
  Check(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) == DPI_AWARENESS_PER_MONITOR_AWARE,
        "per-monitor DPI aware");
}

void MainWindow(TRig&) {
  HWND main = FindWindowW(platform::kMainWindowClass, kCaption);
  Check(main != nullptr, "the main window TFormMainServe exists, captioned Zelora终端服务");
  if (!main) return;
  RECT r{};
  GetClientRect(main, &r);
  Check(r.right == 640 && r.bottom == 480, "its client area is 640x480 (" + std::to_string(r.right) + "x" +
                                              std::to_string(r.bottom) + ")");
  Check(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST, "it stays on top");
  Check(!IsWindowVisible(main), "it is never shown at start");
  // Shown and activated from outside, it hides itself (and its task-bar button with it) at once.
  ShowWindow(main, SW_SHOW);
  SetForegroundWindow(main);
  Check(WaitUntil([&] { return !IsWindowVisible(main); }), "activated, it hides itself");
}

void Tray(TRig& t, const std::vector<std::string>& log) {
  // As the main window's start does: hint, balloon, then the icon shown.
  t.Loop.Invoke([&] {
    t.Ui.SetTrayHint("Zelora终端服务");
    t.Ui.ShowBalloon("Zelora终端服务", "程序正在后台运行", 1000);
    t.Ui.SetTrayVisible(true);
  });
  Check(t.OnMain<bool>([&] { return t.Ui.TrayVisible(); }), "the tray icon is visible");
  bool refused = t.OnMain<bool>([&] {
    for (auto& l : log)
      if (l.find("tray") != std::string::npos || l.find("[balloon]") != std::string::npos) return true;
    return false;
  });
  Check(!refused, "the tray took the icon and its balloon");
  // The balloon is a tooltip window of the tray's.
  Check(WaitUntil([] { return VisibleWindow(L"tooltips_class32", nullptr) != nullptr; }, 10s), "the balloon shows");
  Screenshot(L"windows-tray.png");
}

// Where the tray shows our icon: the system's answer, else the right end of the task bar's notification area.
std::optional<POINT> IconPlace() {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = FindWindowW(platform::kMainWindowClass, kCaption);
  id.uID = 1;
  RECT r{};
  if (SUCCEEDED(Shell_NotifyIconGetRect(&id, &r))) return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  // Wine's task bar answers no place; it draws its tray's icons from its right end, ours the only one.
  HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!bar) return std::nullopt;
  r = ClientOnScreen(bar);
  int iconWidth = GetSystemMetrics(SM_CXSMICON) + 4;
  return POINT{r.right - iconWidth / 2, (r.top + r.bottom) / 2};
}

void Menu(TRig& t, TfrmMemu& menu, std::atomic<int>& exits, const std::vector<std::string>& log) {
  HWND popup = nullptr;
  POINT clicked{};
  auto open = [&]() -> bool {
    auto place = IconPlace();
    Check(place.has_value(), "the tray tells where the icon is");
    if (!place) return false;
    clicked = *place;
    Click(place->x, place->y);
    return WaitUntil([&] { return (popup = VisibleWindow(platform::kPopupWindowClass, L"Form2")) != nullptr; });
  };
  Check(open(), "a click on the tray icon opens the menu");
  if (!popup) return;
  const POINT cursor = clicked;
  RECT r{};
  bool atCursor = WaitUntil([&] {
    r = ClientOnScreen(popup);
    return r.right == cursor.x && r.bottom == cursor.y;
  });
  Check(atCursor,
        "its lower-right corner is where the icon was clicked (" + std::to_string(r.right) + "," +
            std::to_string(r.bottom) + " for " + std::to_string(cursor.x) + "," + std::to_string(cursor.y) + ")");
  Check(r.right - r.left == 175 && r.bottom - r.top == 101, "the menu panel is 175x101");
  struct TRow {
    const char* Name;
    platform::TRect Where;
  };
  for (const TRow& row : {TRow{"rtMsg", {0, 0, 175, 33}}, TRow{"rtUpLoad", {0, 33, 175, 33}},
                          TRow{"rtlExit", {0, 66, 175, 35}}, TRow{"txtMsg", {8, 0, 167, 33}},
                          TRow{"txtUpLoad", {8, 33, 167, 33}}, TRow{"txtExit", {9, 66, 166, 35}}}) {
    auto a = t.OnMain<std::optional<platform::TRect>>([&] { return menu.Form()->Allocation(row.Name); });
    Check(a == row.Where, std::string(row.Name) + " sits where the design puts it");
  }
  Screenshot(L"windows-menu.png");

  // A click elsewhere closes it, with no other effect.
  Click(cursor.x - 400, cursor.y - 300);
  Check(WaitUntil([&] { return !IsWindowVisible(popup); }), "a click outside closes the menu");
  Check(!t.OnMain<bool>([&] { return menu.Visible(); }), "... and the form knows it is closed");

  // The exit row asks; "No" leaves everything as it was, "Yes" exits.
  for (int answer : {IDNO, IDYES}) {
    if (!open()) return;
    RECT exitRow = ClientOnScreen(popup);
    ClickOn(popup, exitRow.left + 40, exitRow.bottom - 17);
    HWND box = nullptr;
    Check(WaitUntil([&] { return (box = VisibleWindow(L"#32770", kCaption)) != nullptr; }),
          "the exit row asks for confirmation");
    if (!box) return;
    Check(Text(GetDlgItem(box, 0xFFFF)) == L"退出将无法使用智能终端功能，是否确定退出？", "the question's text");
    Check(!IsWindowVisible(popup), "the menu closed before the question");
    if (answer == IDNO) Screenshot(L"windows-exit.png");
    int before = exits.load();
    ClickBoxButton(box, answer);
    Check(WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }), "the answer closes the question");
    // The answer is logged inside the exit row's handler; a read on the loop that sees it runs after that handler.
    const std::string answered = "[confirm] 退出将无法使用智能终端功能，是否确定退出？" +
                                 std::string(answer == IDYES ? " -> yes" : " -> no");
    Check(WaitUntil([&] { return t.OnMain<bool>([&] { return !log.empty() && log.back() == answered; }); }),
          "the answer is logged: " + answered);
    Check(t.OnMain<int>([&] { return exits.load(); }) == before + (answer == IDYES ? 1 : 0),
          answer == IDYES ? "Yes exits" : "No does not exit");
  }
}

void Message(TRig& t) {
  const std::string text = "获取设备SN号失败！服务已退出,请关闭占用称重串口的程序重新打开服务或重新开机";
  std::atomic<bool> returned{false};
  t.Loop.Post([&] {
    t.Ui.ShowMessage(text);
    returned = true;
  });
  HWND box = nullptr;
  Check(WaitUntil([&] { return (box = VisibleWindow(L"#32770", kCaption)) != nullptr; }),
        "a message box captioned Zelora终端服务 shows");
  if (!box) return;
  Check(Utf8(Text(GetDlgItem(box, 0xFFFF))) == text, "with the message's text");
  Check(t.Loop.Invoke([] {}), "the loop serves other calls while the box is open");
  Check(!returned, "ShowMessage waits for the box");
  Screenshot(L"windows-message.png");
  ClickBoxButton(box, IDOK);
  Check(WaitUntil([&] { return returned.load(); }), "OK closes it and ShowMessage returns");
}

void Upgrade(TRig& t, const std::string& icon) {
  const std::string title = "Zelora终端服务升级提示";
  const std::string message = "当前版本v1.0.5\r\n升级版本v1.0.6\r\n更新内容：\r\n修复称重显示问题\r\n";
  const std::wstring wtitle = L"Zelora终端服务升级提示";
  struct TCase {
    const char* Way;
    std::optional<bool> Answer;
  };
  bool first = true;
  for (const TCase& c : {TCase{"是", true}, TCase{"否", false}, TCase{"frame", std::nullopt}}) {
    std::atomic<bool> finished{false};
    std::optional<bool> answer;
    t.Loop.Post([&] {
      TfrmAppUpdate dialog(t.Ui, icon);
      dialog.MessageDialog(title, message, [&](bool a) { answer = a; });
      finished = true;
    });
    HWND w = nullptr;
    Check(WaitUntil([&] { return (w = VisibleWindow(platform::kDialogWindowClass, wtitle.c_str())) != nullptr; }),
          std::string("the upgrade dialog shows (") + c.Way + ")");
    if (!w) return;
    auto allocation = [&](const char* name) {
      return t.OnMain<platform::TRect>([&] {
        auto* d = TfrmAppUpdate::Open();
        return d && d->Form() ? d->Form()->Allocation(name).value_or(platform::TRect{}) : platform::TRect{};
      });
    };
    if (first) {
      first = false;
      RECT client{}, frame{};
      GetClientRect(w, &client);
      GetWindowRect(w, &frame);
      Check(client.right == 436 && client.bottom == 372, "its client area is 436x372");
      Check(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, "it has a tool-window frame");
      int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
      Check(std::abs(frame.left + frame.right - sw) <= 1 && std::abs(frame.top + frame.bottom - sh) <= 1,
            "it is centred on the screen");
      Check(Text(w) == wtitle, "its caption is the title given");
      Check(allocation("image") == platform::TRect{183, 8, 74, 74}, "image at 183,8 74x74");
      auto lbl1 = allocation("lbl1");
      Check(lbl1.Left == 8 && lbl1.Top == 114 && lbl1.Width == 420 && lbl1.Height > 0,
            "lbl1 at 8,114, 420 wide, as high as its text (" + std::to_string(lbl1.Height) + ")");
      Check(allocation("lbl2") == platform::TRect{90, 256, 268, 48}, "lbl2 at 90,256 268x48");
      Check(allocation("btn1") == platform::TRect{90, 312, 104, 32}, "btn1 at 90,312 104x32");
      Check(allocation("btn2") == platform::TRect{254, 312, 104, 32}, "btn2 at 254,312 104x32");
      // Only the buttons of common controls 6 know their ideal size.
      SIZE ideal{};
      HWND btn1 = ChildWindowFromPoint(w, POINT{90 + 52, 312 + 16});
      Check(btn1 != w && SendMessageW(btn1, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > 0,
            "the buttons are those of common controls 6");
      HDC dc = GetDC(w);
      COLORREF corner = GetPixel(dc, 2, 360);
      ReleaseDC(w, dc);
      Check(corner == RGB(255, 255, 255), "its background is white");
      Screenshot(L"windows-update.png");
    }
    RECT client = ClientOnScreen(w);
    auto clickControl = [&](const char* name) {
      auto a = allocation(name);
      POINT at{client.left + a.Left + a.Width / 2, client.top + a.Top + a.Height / 2};
      ClickOn(ChildWindowFromPoint(w, POINT{at.x - client.left, at.y - client.top}), at.x, at.y);
    };
    if (std::string(c.Way) == "是") clickControl("btn1");
    if (std::string(c.Way) == "否") clickControl("btn2");
    if (std::string(c.Way) == "frame")
      t.Loop.Invoke([] { TfrmAppUpdate::Open()->Form()->CloseByFrame(); });
    Check(WaitUntil([&] { return finished.load(); }), std::string("the dialog closes (") + c.Way + ")");
    std::string got = t.OnMain<std::string>([&] { return answer ? (*answer ? "true" : "false") : "no call"; });
    Check(answer == c.Answer, std::string(c.Way) + (c.Answer ? " calls the callback with its answer" : " calls no callback") +
                                  " (" + got + ")");
    Check(!IsWindow(w) || !IsWindowVisible(w), "the dialog is gone from the screen");
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: test_win32_desktop <AppUpdate.png> [<screenshot folder>]\n");
    return 2;
  }
  std::string icon = Utf8(argv[1]);
  if (argc > 2) GShotFolder = argv[2];
  DeviceData.SN = "ZL2024000123";

  std::vector<std::string> log;
  platform::TMainLoop loop;
  auto ui = platform::CreateWin32UserInterface(
      loop, {"Zelora终端服务", "", [&log](const std::string& line) { log.push_back(line); }});
  Check(ui != nullptr, "the desktop starts");
  if (!ui) return 1;
  std::atomic<int> exits{0};
  auto menu = std::make_unique<TfrmMemu>(*ui, TfrmMemu::TEvents{nullptr, [&] { ++exits; }});
  TRig rig{loop, *ui};
  loop.Post([&] {
    menu->FormCreate();
    ui->SetTrayMouseDown([&](platform::TPoint at) { menu->Open(at.X, at.Y); });
  });

  std::atomic<bool> stopped{false};  // the program's orderly stop after its loop has ended
  std::thread user([&] {
    Manifest();
    MainWindow(rig);
    Tray(rig, log);
    Menu(rig, *menu, exits, log);
    Message(rig);
    Upgrade(rig, icon);
    // Logoff: the main window asks the loop to end and holds the session's end until the program has stopped.
    HWND main = FindWindowW(platform::kMainWindowClass, kCaption);
    SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    Check(stopped.load(), "at logoff the session ends only after the program's orderly stop");
  });
  loop.Run();
  menu.reset();
  stopped = true;
  ui.reset();
  user.join();
  std::printf("%s: %d failed\n", GFailures ? "FAILED" : "PASSED", GFailures);
  return GFailures ? 1 : 0;
}

// The desktop user interface with the Win32 API: the hidden main window, the tray icon (Shell_NotifyIconW) and its
// balloon, message boxes (MessageBoxW) and the forms, each a window whose controls are drawn at the designer's
// pixels (GDI+ for the rectangles and pictures, GDI for the texts, real push buttons for the buttons).
//
// Windows belong to the thread that made them and only that thread's message loop serves them, while the
// program's loop (asio) waits on a completion port that no window message wakes. So the windows get a thread of
// their own running the message loop, and the program's loop keeps its thread: the interface is called on the
// loop's thread as on every desktop, and each call is carried to the window thread with SendMessageW (the window
// thread serves sent messages even inside a message box's or a move's own loop). The window thread never waits
// for the program's loop: what it has to tell (clicks, the tray, a box answered) it posts to the loop.
#include "platform/windows/desktop/uWin32UserInterface.h"

#include <windows.h>
#include <objidl.h>
#include <shellapi.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/uMainLoop.h"

namespace zel::platform {
namespace {

constexpr UINT WM_ZEL_CALL = WM_APP + 1;  // lParam: std::function<void()>*, run at once (sent)
constexpr UINT WM_ZEL_POST = WM_APP + 2;  // lParam: std::function<void()>*, run and freed (posted)
constexpr UINT WM_ZEL_TRAY = WM_APP + 3;  // the tray icon's notifications
constexpr UINT kTrayId = 1;
constexpr int kFirstButtonId = 100;  // a button's command id: this plus its index among the controls

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Copies `text` into a fixed field of a notification record, cut to fit with its terminating zero.
template <size_t N>
void CopyField(wchar_t (&field)[N], const std::wstring& text) {
  size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

Gdiplus::Color ToColor(const TColour& c) {
  auto byte = [](double v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return Gdiplus::Color(byte(c.A), byte(c.R), byte(c.G), byte(c.B));
}

// The face for the texts: one that has the Chinese characters of the forms, where the system has one.
const std::wstring& TextFace() {
  static const std::wstring face = [] {
    HDC dc = GetDC(nullptr);
    std::wstring found;
    for (const wchar_t* candidate : {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei",
                                     L"Noto Sans CJK SC", L"Segoe UI"}) {
      LOGFONTW lf{};
      lf.lfCharSet = DEFAULT_CHARSET;
      lstrcpynW(lf.lfFaceName, candidate, LF_FACESIZE);
      bool exists = false;
      EnumFontFamiliesExW(
          dc, &lf, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            *reinterpret_cast<bool*>(p) = true;
            return 0;
          },
          reinterpret_cast<LPARAM>(&exists), 0);
      if (exists) {
        found = candidate;
        break;
      }
    }
    ReleaseDC(nullptr, dc);
    return found;
  }();
  return face;
}

// A font of `px` pixels (character height); 0: the system's message font size.
HFONT MakeFont(double px) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  LOGFONTW lf = m.lfMessageFont;
  if (px > 0) lf.lfHeight = -static_cast<LONG>(std::lround(px));
  if (!TextFace().empty()) lstrcpynW(lf.lfFaceName, TextFace().c_str(), LF_FACESIZE);
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&lf);
}

void AddRoundedRect(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r) {
  float d = 2 * r;
  path.AddArc(x, y, d, d, 180, 90);
  path.AddArc(x + w - d, y, d, d, 270, 90);
  path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  path.AddArc(x, y + h - d, d, d, 90, 90);
  path.CloseFigure();
}

// The object a window stands for: given to CreateWindowExW, kept in the window's user data from its first message.
template <class T>
T* WindowObject(HWND hwnd, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

class TWin32UserInterface;

// What a form shares with the handlers it posted to the loop: those may run after the form is gone.
struct TFormState {
  bool Alive = true;
  bool Visible = false;  // as the loop's thread last made it
  bool Done = false;     // the modal run ends
  bool ByFrame = false;  // ... because the frame's close box was used
};

class TWin32Form final : public TForm {
 public:
  TWin32Form(TWin32UserInterface& ui, TMainLoop& loop, const TFormSpec& spec);
  ~TWin32Form() override;

  void Show() override;
  void Hide() override;
  bool Visible() const override { return FState->Visible; }
  void MoveControl(const std::string& name, int left, int top) override;
  void SetCaption(const std::string& caption) override;
  void SetText(const std::string& name, const std::string& text) override;
  bool ShowModal() override;
  void Close() override;
  std::optional<TRect> Allocation(const std::string& name) const override;
  std::optional<TRect> ScreenFrame() const override;
  void CloseByFrame() override;

  // On the window thread.
  void Build();
  LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  // Where a control is in the window's client area (a popup's window is the panel).
  TRect Local(const TControlSpec& c) const;
  void Measure(const TControlSpec& c);
  HFONT Font(double px);
  void Paint(HDC dc);
  void DrawControl(Gdiplus::Graphics& g, const TControlSpec& c);
  void Press(int x, int y);
  void WatchPresses(bool on);
  static LRESULT CALLBACK PressHook(int code, WPARAM wp, LPARAM lp);
  void Fire(const TControlSpec* c, bool onlyWhileVisible = false);
  const TControlSpec* Find(const std::string& name) const;

  TWin32UserInterface& FUi;
  TMainLoop& FLoop;
  TFormSpec FSpec;
  std::shared_ptr<TFormState> FState = std::make_shared<TFormState>();
  bool FPopup = false;
  TRect FOrigin;                          // popup: the panel's place on the screen
  std::map<std::string, TRect> FAbs;      // every control in form coordinates
  std::map<std::string, int> FHeights;    // texts sized to their text: the height they take
  std::map<std::string, HWND> FButtons;   // the buttons' windows
  std::map<int, HFONT> FFonts;            // by pixel size
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> FImages;
  HWND FWindow = nullptr;
  HBRUSH FBackground = nullptr;
  bool FHiding = false;  // the window thread hides the popup on the loop's request: not the user leaving it
};

class TWin32UserInterface final : public TUserInterface {
 public:
  TWin32UserInterface(TMainLoop& loop, TDesktopOptions options) : FLoop(loop), FOptions(std::move(options)) {}

  ~TWin32UserInterface() override {
    *FAlive = false;
    if (!FThread.joinable()) {
      if (FEnded) CloseHandle(FEnded);
      return;
    }
    // A logoff waiting in the main window learns that the program has done its orderly stop.
    if (FEnded) SetEvent(FEnded);
    Call([this] {
      ShowTrayIcon(false);
      DestroyWindow(FMain);
      FMain = nullptr;
    });
    PostThreadMessageW(FThreadId, WM_QUIT, 0, 0);
    FThread.join();
    if (FEnded) CloseHandle(FEnded);
  }

  // Starts the window thread and makes the main window; an empty answer when it runs.
  std::string Start() {
    FEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<std::string> started;
    auto result = started.get_future();
    FThread = std::thread([this, &started] { ThreadMain(started); });
    std::string error = result.get();
    if (!error.empty()) FThread.join();
    return error;
  }

  void ShowMessage(const std::string& text) override {
    OnMain([&] {
      Say("[message] " + text);
      RunBox(text, MB_OK | MB_ICONINFORMATION);
    });
  }

  bool Confirm(const std::string& /*topic*/, const std::string& text, bool defaultYes) override {
    bool yes = false;
    OnMain([&] {
      Say("[confirm] " + text);
      yes = RunBox(text, MB_YESNO | MB_ICONQUESTION | (defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2)) == IDYES;
      Say("[confirm] " + text + (yes ? " -> yes" : " -> no"));
    });
    return yes;
  }

  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override {
    OnMain([&] {
      bool shown = false;
      Call([&] {
        FBalloon = TBalloon{Widen(title), Widen(text), static_cast<UINT>(std::max(timeoutMs, 0)), true};
        // Asked for before the icon is shown, the balloon comes with the icon.
        shown = !FTrayShown || ShowPendingBalloon();
      });
      if (!shown) Say("[balloon] " + title + ": " + text + " (" + std::to_string(timeoutMs) + " ms)");
    });
  }

  void SetTrayHint(const std::string& hint) override {
    OnMain([&] {
      Call([&] {
        FHint = Widen(hint);
        if (FTrayShown) {
          NOTIFYICONDATAW d = IconData(NIF_TIP);
          Shell_NotifyIconW(NIM_MODIFY, &d);
        }
      });
    });
  }

  void SetTrayVisible(bool visible) override {
    OnMain([&] {
      FTrayWanted = visible;
      bool failed = false;
      Call([&] { failed = !ShowTrayIcon(visible); });
      if (failed) Say("tray: the system tray took no icon");
    });
  }

  bool TrayVisible() const override {
    bool v = false;
    const_cast<TWin32UserInterface*>(this)->OnMain([&] { v = FTrayWanted; });
    return v;
  }

  bool Desktop() const override { return true; }

  std::unique_ptr<TForm> CreateForm(const TFormSpec& spec) override {
    auto form = std::make_unique<TWin32Form>(*this, FLoop, spec);
    Call([&] { form->Build(); });
    return form;
  }

  void SetTrayMouseDown(std::function<void(TPoint)> handler) override { FTrayDown = std::move(handler); }

  TPoint CursorPos() const override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }

  TPoint ScreenSize() const override { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

  // Runs `fn` on the window thread and waits for it.
  void Call(const std::function<void()>& fn) {
    if (GetCurrentThreadId() == FThreadId) {
      fn();
      return;
    }
    SendMessageW(FMain, WM_ZEL_CALL, 0, reinterpret_cast<LPARAM>(&fn));
  }

  // The hidden main window: the forms' owner, so that none of them gets a task-bar button of its own.
  HWND MainWindow() const { return FMain; }

  // Queues `fn` for the window thread.
  void PostUi(std::function<void()> fn) {
    auto* p = new std::function<void()>(std::move(fn));
    if (!PostMessageW(FMain, WM_ZEL_POST, 0, reinterpret_cast<LPARAM>(p))) delete p;
  }

  // Queues `fn` for the loop's thread, where it runs while this interface still exists.
  void PostLoop(std::function<void()> fn) {
    FLoop.Post([alive = FAlive, fn = std::move(fn)] {
      if (*alive) fn();
    });
  }

 private:
  template <class F>
  void OnMain(F&& fn) {
    FLoop.Invoke(std::function<void()>(std::forward<F>(fn)));
  }

  void Say(const std::string& text) {
    if (FOptions.Log) FOptions.Log(text);
  }

  // A message box on the window thread, answered while the loop runs on (nested); its answer, 0 when the loop
  // was quitting before it was answered.
  int RunBox(const std::string& text, UINT flags) {
    if (FLoop.Quitting()) return 0;
    struct TWait {
      bool Done = false;
      int Answer = 0;
    };
    auto wait = std::make_shared<TWait>();
    PostUi([this, wait, text = Widen(text), caption = Widen(FOptions.AppName), flags] {
      int answer = MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags | MB_SETFOREGROUND | MB_TOPMOST);
      FLoop.Post([wait, answer] {
        wait->Answer = answer;
        wait->Done = true;
      });
    });
    FLoop.RunUntil([&] { return wait->Done; });
    return wait->Answer;
  }

  void ThreadMain(std::promise<std::string>& started) {
    FThreadId = GetCurrentThreadId();
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    FIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (!FIcon && !FOptions.IconFile.empty()) {
      Gdiplus::Bitmap png(Widen(FOptions.IconFile).c_str());
      HICON icon = nullptr;
      if (png.GetLastStatus() == Gdiplus::Ok && png.GetHICON(&icon) == Gdiplus::Ok) FIcon = icon;
      FOwnIcon = FIcon != nullptr;
    }
    if (!FIcon) FIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    HICON big = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TWin32UserInterface::MainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = big ? big : FIcon;
    wc.hIconSm = FIcon;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMainWindowClass;
    RegisterClassExW(&wc);
    wc.lpfnWndProc = &TWin32UserInterface::FormProc;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kDialogWindowClass;
    RegisterClassExW(&wc);
    wc.lpszClassName = kPopupWindowClass;
    wc.style = CS_DROPSHADOW;
    RegisterClassExW(&wc);

    // The main window: never shown, it owns the tray icon and carries the calls from the loop's thread.
    RECT r{0, 0, 640, 480};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_TOPMOST);
    FMain = CreateWindowExW(WS_EX_TOPMOST, kMainWindowClass, Widen(FOptions.AppName).c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
    if (!FMain) {
      started.set_value("the main window could not be made (error " + std::to_string(GetLastError()) + ")");
      Gdiplus::GdiplusShutdown(gdiplus);
      return;
    }
    FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // Ask for the message queue before anyone may post to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    started.set_value({});

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      HWND root = GetAncestor(msg.hwnd, GA_ROOT);
      wchar_t cls[32] = {};
      if (root && GetClassNameW(root, cls, 32) && std::wstring_view(cls) == kDialogWindowClass &&
          IsDialogMessageW(root, &msg))
        continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (FMain) DestroyWindow(FMain);
    if (FOwnIcon) DestroyIcon(FIcon);
    Gdiplus::GdiplusShutdown(gdiplus);
  }

  static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = WindowObject<TWin32UserInterface>(hwnd, msg, lp);
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
      case WM_ZEL_CALL:
        (*reinterpret_cast<const std::function<void()>*>(lp))();
        return 0;
      case WM_ZEL_POST: {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
        (*fn)();
        return 0;
      }
      case WM_ACTIVATE:
        // Whenever it is activated, the main window hides itself and with it its task-bar button.
        if (LOWORD(wp) != WA_INACTIVE) ShowWindow(hwnd, SW_HIDE);
        return 0;
      case WM_ZEL_TRAY:
        switch (LOWORD(lp)) {
          case WM_LBUTTONDOWN:
          case WM_RBUTTONDOWN:
          case WM_MBUTTONDOWN: {
            POINT p{};
            GetCursorPos(&p);
            TPoint at{p.x, p.y};
            self->PostLoop([self, at] {
              if (self->FTrayDown) self->FTrayDown(at);
            });
            return 0;
          }
        }
        return 0;
      case WM_CLOSE:
        return 0;  // the user has no way to it; the program ends it
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        // Logoff or shutdown: the process may be ended as soon as this returns, so the loop is asked to end
        // and this waits (serving the calls the loop's stop makes) until the program is through with it.
        if (wp) self->EndSession();
        return 0;
      case WM_DESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return 0;
    }
    if (msg == self->FTaskbarCreated && self->FTaskbarCreated && self->FTrayShown) {
      // Explorer started again: its new tray knows no icon yet.
      self->FTrayShown = false;
      self->ShowTrayIcon(true);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  void EndSession() {
    FLoop.Quit();
    const DWORD deadline = GetTickCount() + 20000;
    for (;;) {
      DWORD now = GetTickCount();
      if (static_cast<LONG>(deadline - now) <= 0) return;
      DWORD r = MsgWaitForMultipleObjects(1, &FEnded, FALSE, deadline - now, QS_SENDMESSAGE);
      if (r != WAIT_OBJECT_0 + 1) return;
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = WindowObject<TWin32Form>(hwnd, msg, lp);
    if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return form->WndProc(hwnd, msg, wp, lp);
  }

  NOTIFYICONDATAW IconData(UINT flags) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = FMain;
    d.uID = kTrayId;
    d.uFlags = flags;
    d.uCallbackMessage = WM_ZEL_TRAY;
    d.hIcon = FIcon;
    CopyField(d.szTip, FHint);
    return d;
  }

  // Adds or removes the icon; false when the tray refused it.
  bool ShowTrayIcon(bool show) {
    if (show == FTrayShown) return true;
    NOTIFYICONDATAW d = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (!show) {
      Shell_NotifyIconW(NIM_DELETE, &d);
      FTrayShown = false;
      return true;
    }
    if (!Shell_NotifyIconW(NIM_ADD, &d)) return false;
    FTrayShown = true;
    ShowPendingBalloon();
    return true;
  }

  bool ShowPendingBalloon() {
    if (!FBalloon.Pending) return true;
    FBalloon.Pending = false;
    NOTIFYICONDATAW d = IconData(NIF_INFO);
    CopyField(d.szInfoTitle, FBalloon.Title);
    CopyField(d.szInfo, FBalloon.Text);
    d.uTimeout = FBalloon.TimeoutMs;
    d.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(NIM_MODIFY, &d);
  }

  struct TBalloon {
    std::wstring Title, Text;
    UINT TimeoutMs = 0;
    bool Pending = false;
  };

  TMainLoop& FLoop;
  TDesktopOptions FOptions;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::thread FThread;
  DWORD FThreadId = 0;
  HANDLE FEnded = nullptr;  // set when the program is through with the interface
  // The window thread's.
  HWND FMain = nullptr;
  HICON FIcon = nullptr;
  bool FOwnIcon = false;
  UINT FTaskbarCreated = 0;
  std::wstring FHint;
  bool FTrayShown = false;
  TBalloon FBalloon;
  // The loop thread's.
  bool FTrayWanted = false;
  std::function<void(TPoint)> FTrayDown;
};

TWin32Form::TWin32Form(TWin32UserInterface& ui, TMainLoop& loop, const TFormSpec& spec)
    : FUi(ui), FLoop(loop), FSpec(spec) {
  for (auto& c : FSpec.Controls) {
    TRect r = c.Bounds;
    if (auto p = FAbs.find(c.Parent); !c.Parent.empty() && p != FAbs.end()) {
      r.Left += p->second.Left;
      r.Top += p->second.Top;
    }
    FAbs[c.Name] = r;
  }
  FPopup = FSpec.Kind == TFormKind::Overlay;
  if (FPopup) FOrigin = FAbs[FSpec.Panel];
}

TWin32Form::~TWin32Form() {
  FState->Alive = false;
  FUi.Call([this] {
    if (FPopup) WatchPresses(false);
    if (FWindow) DestroyWindow(FWindow);
    for (auto& [px, font] : FFonts) DeleteObject(font);
    if (FBackground) DeleteObject(FBackground);
    FImages.clear();
  });
}

void TWin32Form::Build() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A popup with no colour of its own shows white where its controls leave room: without a compositor's help
  // a window cannot be see-through, and the menu's panel is all rows anyway.
  TColour bg = FSpec.Background;
  if (bg.A <= 0) bg = {1, 1, 1, 1};
  FBackground = CreateSolidBrush(RGB(std::lround(bg.R * 255), std::lround(bg.G * 255), std::lround(bg.B * 255)));
  std::wstring caption = Widen(FSpec.Caption);
  if (FPopup) {
    FWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupWindowClass, caption.c_str(), WS_POPUP,
                              FOrigin.Left, FOrigin.Top, FOrigin.Width, FOrigin.Height, FUi.MainWindow(), nullptr,
                              instance, this);
  } else {
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
    RECT r{0, 0, FSpec.Width, FSpec.Height};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    FWindow = CreateWindowExW(exStyle, kDialogWindowClass, caption.c_str(), style, x, y, w, h, FUi.MainWindow(),
                              nullptr, instance, this);
  }
  if (!FWindow) return;
  for (size_t i = 0; i < FSpec.Controls.size(); ++i) {
    const auto& c = FSpec.Controls[i];
    if (c.Kind == TControlKind::Text && c.FitHeight) Measure(c);
    if (c.Kind == TControlKind::Image && !c.ImageFile.empty()) {
      auto bitmap = std::make_unique<Gdiplus::Bitmap>(Widen(c.ImageFile).c_str());
      if (bitmap->GetLastStatus() == Gdiplus::Ok) FImages[c.Name] = std::move(bitmap);
    }
    if (c.Kind != TControlKind::Button) continue;
    TRect r = Local(c);
    HWND b = CreateWindowExW(0, L"BUTTON", Widen(c.Text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                             r.Left, r.Top, r.Width, r.Height, FWindow,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)), instance, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c.FontSize)), FALSE);
    FButtons[c.Name] = b;
  }
}

const TControlSpec* TWin32Form::Find(const std::string& name) const {
  for (auto& c : FSpec.Controls)
    if (c.Name == name) return &c;
  return nullptr;
}

TRect TWin32Form::Local(const TControlSpec& c) const {
  TRect r = FAbs.at(c.Name);
  r.Left -= FOrigin.Left;
  r.Top -= FOrigin.Top;
  if (auto h = FHeights.find(c.Name); h != FHeights.end()) r.Height = h->second;
  return r;
}

HFONT TWin32Form::Font(double px) {
  int key = static_cast<int>(std::lround(px));
  auto& f = FFonts[key];
  if (!f) f = MakeFont(px);
  return f;
}

// A text sized to its text: wrapped at its width, as high as its lines.
void TWin32Form::Measure(const TControlSpec& c) {
  std::wstring text = Widen(c.Text);
  HDC dc = GetDC(FWindow);
  HGDIOBJ old = SelectObject(dc, Font(c.FontSize));
  RECT r{0, 0, c.Bounds.Width, 0};
  int h = text.empty() ? 0
                       : DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                                   DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  if (text.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    h = tm.tmHeight;
  }
  SelectObject(dc, old);
  ReleaseDC(FWindow, dc);
  FHeights[c.Name] = h;
}

void TWin32Form::Show() {
  FState->Visible = true;
  FUi.Call([this] {
    if (!FWindow) return;
    SetWindowPos(FWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(FWindow);
    SetActiveWindow(FWindow);
    if (FPopup) WatchPresses(true);
  });
}

void TWin32Form::Hide() {
  FState->Visible = false;
  FUi.Call([this] {
    if (!FWindow) return;
    if (FPopup) WatchPresses(false);
    FHiding = true;
    ShowWindow(FWindow, SW_HIDE);
    FHiding = false;
  });
}

// The open menu panel and the hook that sees every press of a mouse button on the screen while it is open: a press
// outside the panel is the full-screen backdrop's click. Losing the focus alone does not tell it always: the system
// may refuse the panel the foreground (a process is given it only under conditions), and then it never had the focus
// to lose.
TWin32Form* GOpenPopup = nullptr;
HHOOK GPressHook = nullptr;

void TWin32Form::WatchPresses(bool on) {
  if (on) {
    GOpenPopup = this;
    if (!GPressHook) GPressHook = SetWindowsHookExW(WH_MOUSE_LL, &TWin32Form::PressHook, GetModuleHandleW(nullptr), 0);
  } else if (GOpenPopup == this) {
    GOpenPopup = nullptr;
    if (GPressHook) UnhookWindowsHookEx(GPressHook);
    GPressHook = nullptr;
  }
}

LRESULT CALLBACK TWin32Form::PressHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION && GOpenPopup && (wp == WM_LBUTTONDOWN || wp == WM_RBUTTONDOWN || wp == WM_MBUTTONDOWN)) {
    POINT at = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp)->pt;
    RECT r{};
    GetWindowRect(GOpenPopup->FWindow, &r);
    if (!PtInRect(&r, at)) GOpenPopup->Fire(GOpenPopup->Find(GOpenPopup->FSpec.Backdrop), /*onlyWhileVisible=*/true);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void TWin32Form::MoveControl(const std::string& name, int left, int top) {
  FUi.Call([&] {
    auto it = FAbs.find(name);
    if (it == FAbs.end()) return;
    int dx = left - it->second.Left, dy = top - it->second.Top;
    std::set<std::string> moved{name};
    for (auto& c : FSpec.Controls) {  // parents are listed before their children
      if (c.Name != name && !moved.count(c.Parent)) continue;
      moved.insert(c.Name);
      FAbs[c.Name].Left += dx;
      FAbs[c.Name].Top += dy;
    }
    if (FPopup && name == FSpec.Panel) {
      FOrigin.Left = left;
      FOrigin.Top = top;
      if (FWindow) SetWindowPos(FWindow, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE);
      return;
    }
    for (auto& n : moved)
      if (auto b = FButtons.find(n); b != FButtons.end()) {
        TRect r = Local(*Find(n));
        SetWindowPos(b->second, nullptr, r.Left, r.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    if (FWindow) InvalidateRect(FWindow, nullptr, FALSE);
  });
}

void TWin32Form::SetCaption(const std::string& caption) {
  FUi.Call([&] {
    FSpec.Caption = caption;
    if (FWindow) SetWindowTextW(FWindow, Widen(caption).c_str());
  });
}

void TWin32Form::SetText(const std::string& name, const std::string& text) {
  FUi.Call([&] {
    for (auto& c : FSpec.Controls) {
      if (c.Name != name) continue;
      c.Text = text;
      if (auto b = FButtons.find(name); b != FButtons.end()) SetWindowTextW(b->second, Widen(text).c_str());
      if (c.Kind == TControlKind::Text && c.FitHeight && FWindow) Measure(c);
      if (FWindow) InvalidateRect(FWindow, nullptr, FALSE);
    }
  });
}

bool TWin32Form::ShowModal() {
  if (FLoop.Quitting()) return false;
  FState->Done = false;
  FState->ByFrame = false;
  Show();
  auto state = FState;
  FLoop.RunUntil([state] { return state->Done; });
  Hide();
  return FState->ByFrame;
}

void TWin32Form::Close() {
  FState->Done = true;
  Hide();
}

void TWin32Form::CloseByFrame() {
  FUi.Call([this] {
    if (FWindow) SendMessageW(FWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
}

std::optional<TRect> TWin32Form::Allocation(const std::string& name) const {
  std::optional<TRect> out;
  FUi.Call([&] {
    const TControlSpec* c = Find(name);
    if (!c || !FWindow || !IsWindowVisible(FWindow) || (FPopup && c->Name == FSpec.Backdrop)) return;
    if (auto b = FButtons.find(name); b != FButtons.end()) {
      // Where the window manager has the button, not where it was asked to be.
      RECT r{};
      GetWindowRect(b->second, &r);
      MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&r), 2);
      out = TRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
      return;
    }
    out = Local(*c);
  });
  return out;
}

std::optional<TRect> TWin32Form::ScreenFrame() const {
  std::optional<TRect> out;
  FUi.Call([&] {
    if (!FWindow || !IsWindowVisible(FWindow)) return;
    RECT r{};
    GetClientRect(FWindow, &r);
    POINT o{0, 0};
    ClientToScreen(FWindow, &o);
    out = TRect{o.x, o.y, r.right - r.left, r.bottom - r.top};
  });
  return out;
}

// The form's events run as loop handlers of their own, after the window thread's handling has returned.
void TWin32Form::Fire(const TControlSpec* c, bool onlyWhileVisible) {
  if (!c || !c->OnClick) return;
  FUi.PostLoop([state = FState, fn = c->OnClick, onlyWhileVisible] {
    if (state->Alive && (!onlyWhileVisible || state->Visible)) fn();
  });
}

// The topmost control under the pointer takes the press, with or without a handler, as in the designer.
void TWin32Form::Press(int x, int y) {
  for (auto it = FSpec.Controls.rbegin(); it != FSpec.Controls.rend(); ++it) {
    if (FPopup && it->Name == FSpec.Backdrop) continue;
    if (it->Kind == TControlKind::Button) continue;  // buttons are windows of their own
    TRect r = Local(*it);
    if (x >= r.Left && y >= r.Top && x < r.Left + r.Width && y < r.Top + r.Height) {
      Fire(&*it);
      return;
    }
  }
}

LRESULT TWin32Form::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(FBackground);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      Press(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) {
        size_t i = LOWORD(wp) - kFirstButtonId;
        if (LOWORD(wp) >= kFirstButtonId && i < FSpec.Controls.size()) Fire(&FSpec.Controls[i]);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // The menu panel loses the focus (a click anywhere else): the full-screen backdrop of the design would have
      // taken that click. Not when the program hides it itself, nor when it is already hidden by then.
      if (FPopup && LOWORD(wp) == WA_INACTIVE && !FHiding && IsWindowVisible(hwnd))
        Fire(Find(FSpec.Backdrop), /*onlyWhileVisible=*/true);
      break;
    case WM_CLOSE:
      // The frame's close box: the modal run ends and tells so; the window stays, its owner frees it.
      FUi.PostLoop([state = FState] {
        state->ByFrame = true;
        state->Done = true;
      });
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void TWin32Form::Paint(HDC dc) {
  RECT client;
  GetClientRect(FWindow, &client);
  int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  FillRect(mem, &client, FBackground);
  {
    Gdiplus::Graphics g(mem);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    for (auto& c : FSpec.Controls) {
      if (FPopup && c.Name == FSpec.Backdrop) continue;
      DrawControl(g, c);
    }
  }
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

void TWin32Form::DrawControl(Gdiplus::Graphics& g, const TControlSpec& c) {
  TRect r = Local(c);
  switch (c.Kind) {
    case TControlKind::Rectangle: {
      // The outline's pixels lie just inside the bounds, as the designer draws a one-pixel stroke.
      Gdiplus::GraphicsPath path;
      float x = r.Left + 0.5f, y = r.Top + 0.5f, wd = r.Width - 1.0f, ht = r.Height - 1.0f;
      if (c.Radius > 0)
        AddRoundedRect(path, x, y, wd, ht, static_cast<float>(c.Radius));
      else
        path.AddRectangle(Gdiplus::RectF(x, y, wd, ht));
      g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
      if (c.Fill) {
        Gdiplus::SolidBrush brush(ToColor(*c.Fill));
        g.FillPath(&brush, &path);
      }
      if (c.Stroke) {
        Gdiplus::Pen pen(ToColor(*c.Stroke), 1.0f);
        g.DrawPath(&pen, &path);
      }
      g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      break;
    }
    case TControlKind::Image:
      if (auto it = FImages.find(c.Name); it != FImages.end())
        g.DrawImage(it->second.get(), Gdiplus::Rect(r.Left, r.Top, r.Width, r.Height));
      break;
    case TControlKind::Text: {
      std::wstring text = Widen(c.Text);
      if (text.empty()) break;
      HDC dc = g.GetHDC();
      HGDIOBJ old = SelectObject(dc, Font(c.FontSize));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0, 0, 0));
      UINT align = (c.Centred ? DT_CENTER : DT_LEFT) | DT_NOPREFIX;
      RECT box{r.Left, r.Top, r.Left + r.Width, r.Top + r.Height};
      if (c.FitHeight) {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, align | DT_WORDBREAK | DT_EDITCONTROL);
      } else {
        // Centred vertically in its bounds, cut with an ellipsis where it is too long.
        RECT need = box;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, align | DT_CALCRECT);
        int textHeight = need.bottom - need.top;
        box.top += (r.Height - textHeight) / 2;
        box.bottom = box.top + textHeight;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, align | DT_END_ELLIPSIS);
      }
      SelectObject(dc, old);
      g.ReleaseHDC(dc);
      break;
    }
    case TControlKind::Button:
      break;  // a window of its own
  }
}

}  // namespace

std::unique_ptr<TUserInterface> CreateWin32UserInterface(TMainLoop& loop, TDesktopOptions options) {
  auto log = options.Log;
  auto ui = std::make_unique<TWin32UserInterface>(loop, std::move(options));
  if (std::string error = ui->Start(); !error.empty()) {
    if (log) log("desktop: " + error);
    return nullptr;
  }
  return ui;
}

}  // namespace zel::platform

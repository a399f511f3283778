// The desktop user interface on Windows, drawn with the Win32 API alone: the hidden main window `TFormMainServe`,
// the tray icon with its balloon, message boxes and the forms.
#pragma once
#include <memory>

#include "platform/uUserInterface.h"

namespace zel::platform {

class TMainLoop;

// The window class of the hidden main window; its caption is options.AppName.
inline constexpr const wchar_t* kMainWindowClass = L"TFormMainServe";
// The window classes of the forms: the dialogs and the popup menu panel.
inline constexpr const wchar_t* kDialogWindowClass = L"TZelDialog";
inline constexpr const wchar_t* kPopupWindowClass = L"TZelPopup";

// The windows live on a thread of their own, which runs the Win32 message loop; `loop` keeps its thread and the
// interface's contract: every call on the loop's thread (calls from other threads are carried over with Invoke),
// click handlers posted to the loop, modal things run a nested loop of `loop` until they are answered.
// The tray icon is the program's icon resource "MAINICON", else options.IconFile (PNG). Null when the window
// thread cannot start (the reason goes to options.Log).
std::unique_ptr<TUserInterface> CreateWin32UserInterface(TMainLoop& loop, TDesktopOptions options);

}  // namespace zel::platform

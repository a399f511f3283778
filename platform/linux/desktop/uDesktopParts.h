// Inside the desktop module: what its entry (uDesktopModule.cpp) hands out, and what its parts share.
#pragma once
#include <memory>
#include <string>

#include "platform/uDisplay.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"

namespace zel::platform {

// The X display `name` over Xlib and XRandR; empty: $DISPLAY.
std::unique_ptr<TDisplay> OpenX11Display(std::string name);

// GTK on the display of the environment; null when GTK cannot start there.
std::unique_ptr<TUserInterface> StartGtkDesktop(TMainLoop& loop, TDesktopOptions options);

// Xlib's thread support and the process's X error handler, which notes an error instead of ending the
// process. Done at the first display call at the latest; GTK's start calls it before GTK opens its display,
// since Xlib's thread support must come before any other X call.
void PrepareX11();

}  // namespace zel::platform

// The Windows backend's helpers (platform/windows/uWinText.h) under the names the agent's Windows units use:
// UTF-8 to and from UTF-16, the system's text of an error code, and a handle closed at the end of its scope.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/windows/uWinText.h"

namespace zel::platform::win {

// The same helpers as the rest of the Windows backend uses, by their short names.
using windows_detail::ErrorText;
using windows_detail::Narrow;
using windows_detail::THandle;
using windows_detail::Widen;

}  // namespace zel::platform::win

// The desktop and sound facilities are modules that a program loads the first time it needs one, so that a
// headless agent (the service's default) maps no toolkit, X11 or sound library and stays small:
//   libzeldesktop.so  the GTK user interface and the X11 display (GTK, libnotify, Xlib, XRandR);
//   libzelsound.so    the master volume (PulseAudio).
// They are found on the program's library path: beside the installed programs, in the build tree's modules folder.
// A module uses the program's own copy of the platform layer (TMainLoop), which programs export for it. Once
// loaded, a module stays for the life of the process, since what it made may live until the end.
// CreateX11Display, CreateDesktopUserInterface and CreatePulseSoundVolume (uDisplay.h, uUserInterface.h,
// uSoundVolume.h) load them; nothing else needs this header but the modules themselves.
#pragma once
#include <memory>
#include <string>

namespace zel::platform {

class TDisplay;
class TMainLoop;
class TSoundVolume;
class TUserInterface;
struct TDesktopOptions;

// Bumped whenever a table below changes; a module of another version is refused.
inline constexpr int kPlatformModuleVersion = 1;

struct TDesktopModule {
  int Version;
  std::unique_ptr<TDisplay> (*CreateX11Display)(std::string name);
  // Null when GTK cannot start on the display.
  std::unique_ptr<TUserInterface> (*CreateDesktopUserInterface)(TMainLoop& loop, TDesktopOptions options);
};

struct TSoundModule {
  int Version;
  std::unique_ptr<TSoundVolume> (*CreatePulseSoundVolume)(std::string server);
};

inline constexpr const char* kDesktopModuleFile = "libzeldesktop.so";
inline constexpr const char* kDesktopModuleEntry = "ZelDesktopModule";  // const TDesktopModule* ()
inline constexpr const char* kSoundModuleFile = "libzelsound.so";
inline constexpr const char* kSoundModuleEntry = "ZelSoundModule";  // const TSoundModule* ()

}  // namespace zel::platform

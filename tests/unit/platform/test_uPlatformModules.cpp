// The desktop and sound modules come into the process only when a display or the sound server is really needed.
// A program of its own: what a process has loaded stays loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/uDisplay.h"
#include "platform/uDynLib.h"
#include "platform/uMainLoop.h"
#include "platform/uSoundVolume.h"
#include "platform/uUserInterface.h"

namespace zel::platform {
namespace {

bool Mapped(const std::string& part) {
  std::ifstream f("/proc/self/maps");
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find(part) != std::string::npos;
}

std::string ErrorOf(TDisplay& d) {
  try {
    d.LogicalDpiX();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(PlatformModules, LoadOnlyWhenADisplayOrTheSoundServerIsReallyNeeded) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TMainLoop loop;
  std::string logged;
  EXPECT_EQ(CreateDesktopUserInterface(loop, {"test", "", [&](const std::string& t) { logged += t; }}), nullptr);
  EXPECT_EQ(logged, "");
  auto unnamed = CreateX11Display();
  EXPECT_EQ(ErrorOf(*unnamed), "cannot open display \"\"");
  auto volume = CreatePulseSoundVolume("unix:/nonexistent/pulse/native");
  EXPECT_FALSE(Mapped("libzeldesktop.so"));
  EXPECT_FALSE(Mapped("libzelsound.so"));
  EXPECT_FALSE(Mapped("libgtk-3"));
  EXPECT_FALSE(Mapped("libpulse"));

  // The volume loads the sound module, and only that one.
  auto r = volume->GetMasterVolume();
  EXPECT_EQ(r.Status, TVolumeReading::TStatus::NoDevice);
  EXPECT_FALSE(r.Error.empty());
  std::string error;
  EXPECT_FALSE(volume->SetMasterVolume(0.5, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(Mapped("libzelsound.so"));
  EXPECT_TRUE(Mapped("libpulse"));
  EXPECT_FALSE(Mapped("libzeldesktop.so"));

  // A display named by the caller loads the desktop module, whose Xlib then says it does not open.
  auto named = CreateX11Display(":97");
  EXPECT_EQ(ErrorOf(*named), "cannot open display \":97\"");
  EXPECT_TRUE(Mapped("libzeldesktop.so"));
  EXPECT_EQ(ErrorOf(*unnamed), "cannot open display \"\"");
}

// By name, a module is looked for on the program's own search path (its run path first); one that is nowhere
// says which file it missed.
TEST(PlatformModules, FoundOnTheProgramsSearchPathAndAMissingOneSaysWhich) {
  TDynLib sound;
  ASSERT_TRUE(sound.LoadFromLibraryPath("libzelsound.so")) << sound.Error();
  EXPECT_NE(sound.Symbol("ZelSoundModule"), nullptr);
  TDynLib missing;
  EXPECT_FALSE(missing.LoadFromLibraryPath("libzel-no-such-module.so"));
  EXPECT_NE(missing.Error().find("libzel-no-such-module.so"), std::string::npos) << missing.Error();
}

}  // namespace
}  // namespace zel::platform

// The X error handler of the display measurements beside a running GTK desktop, on Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "TerminalInfoPeers.h"
#include "platform/uDisplay.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"

// Last: the X headers' macros (None, Success, Status) would replace names of the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zel {
namespace {

// With the desktop up (GTK trapping X errors with handlers of its own now and then), an X error on a
// connection of the process is noted, never the end of the process as with Xlib's own handler, even when
// the measurements' first call falls inside one of GTK's traps. In a child process, where GTK and the
// handler are alone.
TEST(XvfbDisplay, AnXErrorAfterGtksTrapsIsNotTheEndOfTheProcess) {
  test::TXvfb x;
  EXPECT_EXIT(
      {
        setenv("DISPLAY", x.Display().c_str(), 1);
        platform::TMainLoop loop;
        auto ui = platform::CreateDesktopUserInterface(loop, {"test", "", nullptr});
        if (!ui) _exit(3);
        GdkDisplay* gdk = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk);
        const int dpi = platform::CreateX11Display(x.Display())->LogicalDpiX();
        gdk_x11_display_error_trap_pop_ignored(gdk);
        Display* raw = XOpenDisplay(x.Display().c_str());
        if (!raw || dpi <= 0) _exit(4);
        XDestroyWindow(raw, 0x3fffff);  // no such window: BadWindow
        XSync(raw, False);
        XCloseDisplay(raw);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zel

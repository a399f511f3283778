// The display over Xlib and XRandR: a fresh connection per call, X errors caught instead of ending the process.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/linux/desktop/uDesktopParts.h"
#include "platform/uDisplay.h"

namespace zel::platform {
namespace {

// Xlib's default error handler ends the process; ours notes the error for the request that caused it.
thread_local int t_lastXError = 0;
int NoteXError(Display*, XErrorEvent* e) {
  t_lastXError = e->error_code ? e->error_code : 1;
  return 0;
}

}  // namespace

void PrepareX11() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XrmInitialize();
    XSetErrorHandler(NoteXError);
  });
}

namespace {

class TConnection {
 public:
  explicit TConnection(const std::string& name) {
    PrepareX11();
    FDisplay = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!FDisplay) {
      const char* env = std::getenv("DISPLAY");
      std::string shown = !name.empty() ? name : (env ? env : "");
      throw std::runtime_error("cannot open display \"" + shown + "\"");
    }
    t_lastXError = 0;
  }
  ~TConnection() { XCloseDisplay(FDisplay); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  Display* Get() const { return FDisplay; }
  Window Root() const { return DefaultRootWindow(FDisplay); }
  bool HasRandr12() const {
    int ev = 0, err = 0, major = 0, minor = 0;
    return XRRQueryExtension(FDisplay, &ev, &err) && XRRQueryVersion(FDisplay, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
  }
  // True when the requests since the last call raised no X error.
  bool SyncOk() {
    XSync(FDisplay, False);
    bool ok = t_lastXError == 0;
    t_lastXError = 0;
    return ok;
  }

 private:
  Display* FDisplay = nullptr;
};

template <class T, void (*Free)(T*)>
struct TXPtr {
  T* P = nullptr;
  explicit TXPtr(T* p) : P(p) {}
  ~TXPtr() {
    if (P) Free(P);
  }
  TXPtr(const TXPtr&) = delete;
  TXPtr& operator=(const TXPtr&) = delete;
  T* operator->() const { return P; }
  explicit operator bool() const { return P != nullptr; }
};
using TResources = TXPtr<XRRScreenResources, XRRFreeScreenResources>;
using TOutputInfo = TXPtr<XRROutputInfo, XRRFreeOutputInfo>;
using TCrtcInfo = TXPtr<XRRCrtcInfo, XRRFreeCrtcInfo>;
using TCrtcGamma = TXPtr<XRRCrtcGamma, XRRFreeGamma>;

// The primary monitor's CRTC: the primary output's, else the active CRTC at the origin, else the first active.
RRCrtc PrimaryCrtc(TConnection& c, const TResources& res) {
  RROutput primary = XRRGetOutputPrimary(c.Get(), c.Root());
  if (primary) {
    TOutputInfo out(XRRGetOutputInfo(c.Get(), res.P, primary));
    if (out && out->crtc) return out->crtc;
  }
  RRCrtc first = 0;
  for (int i = 0; i < res->ncrtc; ++i) {
    TCrtcInfo ci(XRRGetCrtcInfo(c.Get(), res.P, res->crtcs[i]));
    if (!ci || !ci->mode) continue;
    if (ci->x == 0 && ci->y == 0) return res->crtcs[i];
    if (!first) first = res->crtcs[i];
  }
  return first;
}

class TX11Display final : public TDisplay {
 public:
  explicit TX11Display(std::string name) : FName(std::move(name)) {}

  TScreenSize PrimaryScreenSize() override {
    TConnection c(FName);
    if (c.HasRandr12()) {
      TResources res(XRRGetScreenResourcesCurrent(c.Get(), c.Root()));
      if (res) {
        if (RRCrtc crtc = PrimaryCrtc(c, res)) {
          TCrtcInfo ci(XRRGetCrtcInfo(c.Get(), res.P, crtc));
          if (ci && ci->width && ci->height)
            return {static_cast<int>(ci->width), static_cast<int>(ci->height)};
        }
      }
    }
    int s = DefaultScreen(c.Get());
    return {DisplayWidth(c.Get(), s), DisplayHeight(c.Get(), s)};
  }

  int LogicalDpiX() override {
    TConnection c(FName);
    // The desktop's font DPI is what scaled desktops use as their logical DPI.
    if (const char* rms = XResourceManagerString(c.Get())) {
      XrmDatabase db = XrmGetStringDatabase(rms);
      if (db) {
        char* type = nullptr;
        XrmValue value{};
        int dpi = 0;
        if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
          dpi = static_cast<int>(std::lround(std::atof(value.addr)));
        XrmDestroyDatabase(db);
        if (dpi > 0) return dpi;
      }
    }
    int s = DefaultScreen(c.Get());
    int mm = DisplayWidthMM(c.Get(), s);
    if (mm <= 0) return 96;
    return static_cast<int>(std::lround(DisplayWidth(c.Get(), s) * 25.4 / mm));
  }

  std::optional<TGammaRamp> GetGammaRamp() override {
    TConnection c(FName);
    if (!c.HasRandr12()) return std::nullopt;
    TResources res(XRRGetScreenResourcesCurrent(c.Get(), c.Root()));
    if (!res) return std::nullopt;
    RRCrtc crtc = PrimaryCrtc(c, res);
    if (!crtc) return std::nullopt;
    int size = XRRGetCrtcGammaSize(c.Get(), crtc);
    if (size <= 0 || !c.SyncOk()) return std::nullopt;
    TCrtcGamma g(XRRGetCrtcGamma(c.Get(), crtc));
    if (!g || !c.SyncOk() || g->size != size) return std::nullopt;
    auto channel = [&](unsigned short* p) {
      return ResampleGammaChannel(std::vector<uint16_t>(p, p + size), TGammaRamp::kSize);
    };
    TGammaRamp ramp;
    ramp.Red = channel(g->red);
    ramp.Green = channel(g->green);
    ramp.Blue = channel(g->blue);
    return ramp;
  }

  bool SetGammaRamp(const TGammaRamp& ramp) override {
    if (ramp.Red.size() != TGammaRamp::kSize || ramp.Green.size() != TGammaRamp::kSize ||
        ramp.Blue.size() != TGammaRamp::kSize)
      throw std::runtime_error("a gamma ramp needs 256 entries per channel");
    TConnection c(FName);
    if (!c.HasRandr12()) return false;
    TResources res(XRRGetScreenResourcesCurrent(c.Get(), c.Root()));
    if (!res) return false;
    bool any = false;
    for (int i = 0; i < res->ncrtc; ++i) {
      RRCrtc crtc = res->crtcs[i];
      TCrtcInfo ci(XRRGetCrtcInfo(c.Get(), res.P, crtc));
      if (!ci || !ci->mode) continue;
      int size = XRRGetCrtcGammaSize(c.Get(), crtc);
      if (size <= 0 || !c.SyncOk()) continue;
      TCrtcGamma g(XRRAllocGamma(size));
      if (!g) continue;
      auto fill = [&](const std::vector<uint16_t>& from, unsigned short* to) {
        auto v = ResampleGammaChannel(from, static_cast<size_t>(size));
        std::copy(v.begin(), v.end(), to);
      };
      fill(ramp.Red, g->red);
      fill(ramp.Green, g->green);
      fill(ramp.Blue, g->blue);
      XRRSetCrtcGamma(c.Get(), crtc, g.P);
      if (c.SyncOk()) any = true;
    }
    return any;
  }

 private:
  std::string FName;
};

}  // namespace

std::unique_ptr<TDisplay> OpenX11Display(std::string name) { return std::make_unique<TX11Display>(std::move(name)); }

}  // namespace zel::platform

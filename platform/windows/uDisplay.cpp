// The screen through GDI: the primary monitor's size, the logical DPI of the whole-screen device context and
// its gamma ramp, which is read for the reported brightness and written by the brightness command. Windows'
// ramp has the software's own 256 entries per channel.
#include "platform/uDisplay.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

// The device context of the whole screen, released at the end of the call.
class TScreenDc {
 public:
  TScreenDc() : FDc(GetDC(nullptr)) {
    if (!FDc) throw std::runtime_error("the screen's device context cannot be had");
  }
  ~TScreenDc() { ReleaseDC(nullptr, FDc); }
  TScreenDc(const TScreenDc&) = delete;
  TScreenDc& operator=(const TScreenDc&) = delete;
  HDC Get() const { return FDc; }

 private:
  HDC FDc;
};

class TGdiDisplay final : public TDisplay {
 public:
  TScreenSize PrimaryScreenSize() override {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }

  int LogicalDpiX() override {
    TScreenDc dc;
    return GetDeviceCaps(dc.Get(), LOGPIXELSX);
  }

  std::optional<TGammaRamp> GetGammaRamp() override {
    WORD ramp[3][TGammaRamp::kSize];
    TScreenDc dc;
    if (!GetDeviceGammaRamp(dc.Get(), ramp)) return std::nullopt;
    TGammaRamp out;
    out.Red.assign(ramp[0], ramp[0] + TGammaRamp::kSize);
    out.Green.assign(ramp[1], ramp[1] + TGammaRamp::kSize);
    out.Blue.assign(ramp[2], ramp[2] + TGammaRamp::kSize);
    return out;
  }

  bool SetGammaRamp(const TGammaRamp& ramp) override {
    WORD out[3][TGammaRamp::kSize] = {};
    const std::vector<uint16_t>* channels[3] = {&ramp.Red, &ramp.Green, &ramp.Blue};
    for (int c = 0; c < 3; ++c) {
      const auto resampled = ResampleGammaChannel(*channels[c], TGammaRamp::kSize);
      if (resampled.size() != TGammaRamp::kSize) return false;
      std::copy(resampled.begin(), resampled.end(), out[c]);
    }
    TScreenDc dc;
    return SetDeviceGammaRamp(dc.Get(), out) != FALSE;
  }
};

}  // namespace

std::unique_ptr<TDisplay> CreateDisplay() { return std::make_unique<TGdiDisplay>(); }

}  // namespace zel::platform

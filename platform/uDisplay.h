// The screen the terminal shows: primary size, logical DPI and the gamma ramp (read for the reported brightness,
// written by the brightness command). Implemented over X11/XRandR in linux/desktop/.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::platform {

struct TScreenSize {
  int Width = 0;
  int Height = 0;
};

// A gamma ramp as the terminal's software thinks of it: 256 entries per channel, 0..65535. Displays with
// another ramp size are resampled on the way in and out.
struct TGammaRamp {
  static constexpr size_t kSize = 256;
  std::vector<uint16_t> Red, Green, Blue;
};

// Resamples one channel to `size` entries by linear interpolation over the same 0..1 input range.
// An empty channel or a size of 0 gives an empty result.
std::vector<uint16_t> ResampleGammaChannel(const std::vector<uint16_t>& channel, size_t size);

// One display server. Every call opens its own connection, so an object may be used from any thread and
// survives a restart of the server. Failures to reach the display throw std::runtime_error with the reason.
class TDisplay {
 public:
  virtual ~TDisplay() = default;
  // Width and height in pixels of the primary monitor (the whole screen when monitors are not known).
  virtual TScreenSize PrimaryScreenSize() = 0;
  // Horizontal logical pixels per inch: the desktop's font DPI setting when there is one, else the
  // screen's physical geometry, else 96.
  virtual int LogicalDpiX() = 0;
  // The primary monitor's ramp; nullopt when the display has no readable ramp.
  virtual std::optional<TGammaRamp> GetGammaRamp() = 0;
  // Applies `ramp` (kSize entries per channel) to every active monitor. False when no monitor accepted it.
  virtual bool SetGammaRamp(const TGammaRamp& ramp) = 0;
};

// The X display `name` (":0"); empty: $DISPLAY. The desktop module is loaded at the first call that needs the
// display (uPlatformModules.h); a module that cannot be loaded fails the calls like a display that does not open.
std::unique_ptr<TDisplay> CreateX11Display(std::string name = {});
// The machine's own display, whatever the system uses.
std::unique_ptr<TDisplay> CreateDisplay();

}  // namespace zel::platform

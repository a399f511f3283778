// Screen brightness through the display's gamma ramp and loudspeaker volume through the sound server.
#include <algorithm>
#include <stdexcept>

#include "agent/commands/uOrderExecute.h"
#include "common/uSafeCall.h"
#include "platform/uDisplay.h"
#include "platform/uMainLoop.h"
#include "platform/uSoundVolume.h"

namespace zel {

// The level is taken as a 16-bit unsigned number; the ramp's factor is level + 128, so 128 is the identity
// ramp (entry i = 256 × i), lower levels darken and higher ones brighten, capped at 65535.
int TOrdExutClass::SetBrightness(int32_t level) {
  return SafeCall("OrdExut-> TOrdExutClass.SetBrightness: ", 2, [&] {
    if (!FPorts.Display) throw std::runtime_error("no display");
    const uint32_t factor = static_cast<uint16_t>(level) + 128u;
    platform::TGammaRamp ramp;
    ramp.Red.resize(platform::TGammaRamp::kSize);
    for (uint32_t i = 0; i < platform::TGammaRamp::kSize; ++i)
      ramp.Red[i] = static_cast<uint16_t>(std::min<uint32_t>(i * factor, 65535u));
    ramp.Green = ramp.Red;
    ramp.Blue = ramp.Red;
    // A display that takes the ramp on no monitor has not changed: that is a failure, not a success.
    if (!FPorts.Display->SetGammaRamp(ramp)) throw std::runtime_error("no monitor accepted the gamma ramp");
    return 1;
  });
}

// Step / 15 is the master volume scalar (0.0 .. 1.0 for steps 0 .. 15). The change runs on the main loop.
int TOrdExutClass::SetSystemVolume(int32_t step) {
  return SafeCall("OrdExut-> TOrdExutClass.SetSystemVolume: ", 2, [&] {
    if (!FPorts.Sound) throw std::runtime_error("no sound server");
    const float scalar = static_cast<float>(step) / 15.0f;
    bool ok = false;
    std::string error;
    if (!FPorts.Loop.Invoke([&] { ok = FPorts.Sound->SetMasterVolume(scalar, &error); }))
      throw std::runtime_error("the main loop has ended");
    // A step outside 0..15 is refused by the sound server; the cloud hears of it.
    if (!ok) throw std::runtime_error(error.empty() ? "the sound server refused the volume" : error);
    return 1;
  });
}

}  // namespace zel

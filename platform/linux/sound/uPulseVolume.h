// Inside the sound module: the master volume over PulseAudio, which its entry (uSoundModule.cpp) hands out.
#pragma once
#include <memory>
#include <string>

#include "platform/uSoundVolume.h"

namespace zel::platform {

// The PulseAudio server `server`; empty: the client library's default.
std::unique_ptr<TSoundVolume> OpenPulseSoundVolume(std::string server);

}  // namespace zel::platform

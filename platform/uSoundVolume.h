// The loudspeaker's master volume: read for the reported volume, written by the volume command.
// Implemented over PulseAudio (also served by PipeWire) in linux/desktop/.
#pragma once
#include <memory>
#include <string>

namespace zel::platform {

struct TVolumeReading {
  enum class TStatus {
    Ok,        // Scalar holds the volume
    NoDevice,  // no sound server or no default output device
    NoVolume,  // the default output exists but its volume could not be read
  };
  TStatus Status = TStatus::NoDevice;
  double Scalar = 0.0;  // 0.0 .. 1.0, the position of the volume slider
  std::string Error;    // the reason when Status is not Ok
};

// One sound server. Every call makes its own short connection (bounded by a time-out), so an object may be
// used from any thread and survives a restart of the server.
class TSoundVolume {
 public:
  virtual ~TSoundVolume() = default;
  // The default output device's volume (the loudest channel), capped at 1.0.
  virtual TVolumeReading GetMasterVolume() = 0;
  // Sets every channel of the default output device to `scalar`. The level is rounded up to the server's next
  // step, so that reading it back never gives less than was set. False when the scalar is outside 0.0..1.0 or
  // the server refuses; `error` (optional) receives the reason.
  virtual bool SetMasterVolume(double scalar, std::string* error = nullptr) = 0;
};

// The sound server `server` (the sound system's own address text); empty: the client library's default
// (its environment setting, then the user's own server). Never starts a server. The sound module is loaded at the
// first call (uPlatformModules.h); without it there is no device (NoDevice, with the reason).
std::unique_ptr<TSoundVolume> CreatePulseSoundVolume(std::string server = {});
// The machine's own sound output, whatever the system uses.
std::unique_ptr<TSoundVolume> CreateSoundVolume();

}  // namespace zel::platform

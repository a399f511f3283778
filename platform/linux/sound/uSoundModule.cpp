// The entry of libzelsound.so, which programs load when they first read or set the volume.
#include "platform/linux/sound/uPulseVolume.h"
#include "platform/uPlatformModules.h"

extern "C" __attribute__((visibility("default"))) const zel::platform::TSoundModule* ZelSoundModule() {
  static const zel::platform::TSoundModule table{zel::platform::kPlatformModuleVersion,
                                                 &zel::platform::OpenPulseSoundVolume};
  return &table;
}

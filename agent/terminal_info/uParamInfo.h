// The terminal's live parameters (screen, sound, memory, storage, processor, brightness, device data) and its
// installed applications, for the physical-model and application reports.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "agent/terminal_info/uInfoRecords.h"
#include "common/uAgentSettings.h"
#include "common/uGloType.h"
#include "platform/uDisplay.h"
#include "platform/uSoundVolume.h"

namespace zel {

using TParamCollEvent = std::function<void(const std::string&)>;

// Where the collector finds what it measures. From(settings) gives the machine's own sources. An empty source
// is the machine's own; the platform layer knows where that is.
struct TParamInfoSources {
  platform::TDriveMap Drives;                    // drive C is the storage reported
  std::string InstalledApps;                     // installed applications
  std::string ProcessorTimes;                    // processor load
  std::string ThermalSensors;                    // processor temperature, when a sensor exists
  std::chrono::milliseconds CpuSampleSpan{250};  // time between the two load samples

  static TParamInfoSources From(const TAgentSettings& settings);
};

class TParamInfoClass {
 public:
  // The machine's own display and sound output.
  explicit TParamInfoClass(TParamInfoSources sources, std::stop_token stop = {});
  // With the given display and sound server (tests, other machines); `device` is read at every call and must
  // outlive the collector.
  TParamInfoClass(TParamInfoSources sources, std::unique_ptr<platform::TDisplay> display,
                  std::unique_ptr<platform::TSoundVolume> volume, const TDeviceData& device = DeviceData,
                  std::stop_token stop = {});
  ~TParamInfoClass();
  TParamInfoClass(const TParamInfoClass&) = delete;
  TParamInfoClass& operator=(const TParamInfoClass&) = delete;

  // Fills every field; a measurement that fails logs its line and leaves its failure value. Never throws.
  // Answers true.
  bool GetParamInfo(TParaminfo& AParamInfo);
  // Appends the installed applications; false (with a log line) when the list could not be read to its end.
  bool GetAppInfoArr(TAppInfoArr& AAppInfoArr);

  // Optional observer of the measurements; set it before the collector is used from other threads.
  void SetOnParamCollEvent(TParamCollEvent event) { FParamCollEvent = std::move(event); }

  // The measurements of GetParamInfo one by one (public for tests and the commands that report one value).
  std::string GetResolution();
  std::string GetScreenDPI();
  std::string GetCPUUseProp();
  int GetCpuTher();
  std::string GetTotalMemory();
  std::string GetAvailMemory();
  std::string GetTotalStorage();
  std::string GetAvailStorage();
  int GetSysVolume();
  int GetBrightness();
  std::string GetModel();

  // Pure rules, public for tests.
  // The 0..15 volume step of a volume scalar: scalar x 15, truncated toward zero.
  static int VolumeStep(double scalar);
  // Entry 1 of the red channel minus 128, truncated toward zero; 0 for a ramp without that entry.
  static int BrightnessOfRamp(const platform::TGammaRamp& ramp);
  // The serial number without its last 10 characters; empty when it has 10 or fewer.
  static std::string ModelOfSerial(const std::string& sn);

 private:
  void Notify(const std::string& text) const;

  TParamInfoSources FSources;
  std::unique_ptr<platform::TDisplay> FDisplay;
  std::unique_ptr<platform::TSoundVolume> FVolume;
  const TDeviceData& FDevice;
  std::stop_token FStop;
  TParamCollEvent FParamCollEvent;
};

}  // namespace zel

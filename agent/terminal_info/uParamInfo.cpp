// Live parameters measured through the platform layer: display, sound, processor, memory, the drive map's
// storage and the installed applications; each measurement stops its own errors and leaves its failure value.
#include "agent/terminal_info/uParamInfo.h"

#include <cctype>
#include <charconv>
#include <random>
#include <stdexcept>

#include "agent/base/uSysHelpers.h"
#include "common/uSafeCall.h"
#include "core/uUtf16.h"
#include "core/uWaiting.h"
#include "platform/uCpuStat.h"
#include "platform/uInstalledApps.h"

namespace zel {
namespace {

constexpr const char* kSpeakerUnreachable = "获取扬声器句柄失败";
constexpr const char* kVolumeUnreadable = "获取当前音量失败";

// The shortest decimal text that reads back as the same number (1 -> "1", 0.5 -> "0.5").
std::string ShortestText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

TParamInfoSources TParamInfoSources::From(const TAgentSettings& settings) {
  TParamInfoSources s;
  s.Drives = settings.Drives;
  s.InstalledApps = settings.DpkgStatus;
  return s;
}

TParamInfoClass::TParamInfoClass(TParamInfoSources sources, std::stop_token stop)
    : TParamInfoClass(std::move(sources), platform::CreateDisplay(), platform::CreateSoundVolume(), DeviceData,
                      std::move(stop)) {}

TParamInfoClass::TParamInfoClass(TParamInfoSources sources, std::unique_ptr<platform::TDisplay> display,
                                 std::unique_ptr<platform::TSoundVolume> volume, const TDeviceData& device,
                                 std::stop_token stop)
    : FSources(std::move(sources)),
      FDisplay(std::move(display)),
      FVolume(std::move(volume)),
      FDevice(device),
      FStop(std::move(stop)) {}

TParamInfoClass::~TParamInfoClass() = default;

void TParamInfoClass::Notify(const std::string& text) const {
  if (FParamCollEvent) FParamCollEvent(text);
}

int TParamInfoClass::VolumeStep(double scalar) { return static_cast<int>(scalar * 15); }

int TParamInfoClass::BrightnessOfRamp(const platform::TGammaRamp& ramp) {
  if (ramp.Red.size() < 2) return 0;
  return static_cast<int>(ramp.Red[1]) - 128;
}

std::string TParamInfoClass::ModelOfSerial(const std::string& sn) {
  size_t n = Utf16Length(sn);
  return n <= 10 ? std::string() : Utf16Left(sn, n - 10);
}

std::string TParamInfoClass::GetResolution() {
  return SafeCall("TParamInfoClass.GetResolution: ", std::string(), [&] {
    auto s = FDisplay->PrimaryScreenSize();
    return std::to_string(s.Width) + "x" + std::to_string(s.Height);
  });
}

std::string TParamInfoClass::GetScreenDPI() {
  return SafeCall("TParamInfoClass.GetScreenDPI: ", std::string(),
                  [&] { return std::to_string(FDisplay->LogicalDpiX()); });
}

std::string TParamInfoClass::GetCPUUseProp() {
  return SafeCall("TParamInfoClass.GetCPUUseProp: ", std::string("%"), [&] {
    // The system's own figure where it keeps one; else two samples, and like the load query of a machine
    // without a processor row, -1 when the system gives no figures.
    double load = -1;
    if (auto own = FSources.ProcessorTimes.empty() ? platform::ReadProcessorLoad() : std::nullopt) {
      load = *own;
    } else if (auto before = platform::ReadCpuTimes(FSources.ProcessorTimes)) {
      SleepFor(FSources.CpuSampleSpan, FStop);
      if (auto after = platform::ReadCpuTimes(FSources.ProcessorTimes)) load = platform::CpuLoadPercent(*before, *after);
    }
    std::string text = ShortestText(load);
    Notify("CPU占用率:" + text);
    return text + "%";
  });
}

int TParamInfoClass::GetCpuTher() {
  return SafeCall("TParamInfoClass.GetCpuTher: ", 0, [&] {
    if (auto t = platform::ReadCpuTemperature(FSources.ThermalSensors)) return *t;
    // Without a sensor, the figure the cloud has always been given: 40 to 42.
    thread_local std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(40, 42)(rng);
  });
}

std::string TParamInfoClass::GetTotalMemory() {
  return SafeCall("TParamInfoClass.GetTotalMemory: ", std::string(), [&] {
    uint64_t v = GetTotalPhysMemory();
    if (v == 0) throw std::runtime_error("MemTotal is not available");
    return FormatFloat2(static_cast<double>(v));
  });
}

std::string TParamInfoClass::GetAvailMemory() {
  return SafeCall("TParamInfoClass.GetAvailMemory: ", std::string(), [&] {
    uint64_t v = GetAvailPhysMemory();
    if (v == 0) throw std::runtime_error("MemAvailable is not available");
    return FormatFloat2(static_cast<double>(v));
  });
}

namespace {

// The drive C entry of the drive table; empty texts when there is none.
stu_HDStorage DriveC(const platform::TDriveMap& drives) {
  HDStoArr arr;
  GetDiskInfoArr(arr, drives);
  for (auto& h : arr)
    if (h.HDName.size() == 1 && std::toupper(static_cast<unsigned char>(h.HDName[0])) == 'C') return h;
  return {};
}

}  // namespace

std::string TParamInfoClass::GetTotalStorage() {
  return SafeCall("TParamInfoClass.GetTotalStorage: ", std::string("GB"),
                  [&] { return DriveC(FSources.Drives).TotalStg + "GB"; });
}

std::string TParamInfoClass::GetAvailStorage() {
  return SafeCall("TParamInfoClass.GetAvailStorage: ", std::string("GB"),
                  [&] { return DriveC(FSources.Drives).AvailStg + "GB"; });
}

int TParamInfoClass::GetSysVolume() {
  const std::string prefix = "TParamInfoClass.GetSysVolume: ";
  return SafeCall(prefix, 0, [&] {
    auto r = FVolume->GetMasterVolume();
    switch (r.Status) {
      case platform::TVolumeReading::TStatus::NoDevice:
        Notify(prefix + kSpeakerUnreachable);
        TLogClass::WriteLogln(prefix + kSpeakerUnreachable);
        return 0;
      case platform::TVolumeReading::TStatus::NoVolume:
        Notify(kVolumeUnreadable);
        TLogClass::WriteLogln(prefix + kVolumeUnreadable);
        return 0;
      case platform::TVolumeReading::TStatus::Ok:
        break;
    }
    int step = VolumeStep(r.Scalar);
    Notify("音量值：" + ShortestText(r.Scalar) + std::to_string(step));
    return step;
  });
}

int TParamInfoClass::GetBrightness() {
  return SafeCall("TParamInfoClass.GetBrightness: ", 0, [&] {
    auto ramp = FDisplay->GetGammaRamp();
    int value = ramp ? BrightnessOfRamp(*ramp) : 0;
    Notify("亮度值：" + std::to_string(value));
    return value;
  });
}

std::string TParamInfoClass::GetModel() {
  // The serial's step shares the resolution's error prefix.
  return SafeCall("TParamInfoClass.GetResolution: ", std::string(), [&] { return ModelOfSerial(FDevice.SN); });
}

bool TParamInfoClass::GetParamInfo(TParaminfo& AParamInfo) {
  return SafeCall("TParamInfoClass.GetParamInfo: ", false, [&] {
    AParamInfo.resolution = GetResolution();
    AParamInfo.screnndpi = GetScreenDPI();
    AParamInfo.cameranum = -1;
    AParamInfo.camera0sup.clear();
    AParamInfo.camera0max.clear();
    AParamInfo.bluetooth = false;
    AParamInfo.curcpufreq = GetCPUUseProp();
    AParamInfo.cputher = GetCpuTher();
    AParamInfo.systemType = "windows";
    AParamInfo.totalMemory = GetTotalMemory();
    AParamInfo.availablememory = GetAvailMemory();
    AParamInfo.totalStorage = GetTotalStorage();
    AParamInfo.availableStorage = GetAvailStorage();
    AParamInfo.systemmusicvolume = GetSysVolume();
    AParamInfo.model = GetModel();
    AParamInfo.scaleType = FDevice.FullType;
    AParamInfo.scaleRange = FDevice.FullValue;
    AParamInfo.applyGravity = FDevice.ApGravity;
    AParamInfo.adjustGravity = FDevice.AdGravity;
    AParamInfo.labelVersion = FDevice.LabPrtVersion;
    AParamInfo.labelMileage = FDevice.LabPrtMileage;
    AParamInfo.labelLevel = FDevice.LabPrtLevel;
    AParamInfo.labelConc = FDevice.LabPrtConc;
    AParamInfo.labelSpeed = FDevice.LabPrtSpeed;
    AParamInfo.posVersion = FDevice.PosPrtVersion;
    AParamInfo.brightness = std::to_string(GetBrightness());
    return true;
  });
}

bool TParamInfoClass::GetAppInfoArr(TAppInfoArr& AAppInfoArr) {
  return SafeCall("TParamInfoClass.GetAppInfoArr: ", false, [&] {
    std::vector<platform::TInstalledApp> apps;
    // Entries read before an error are reported as well.
    auto append = [&] {
      for (auto& a : apps) {
        TAppInfo e;
        e.AppType = 2;
        e.AppName = a.Name;
        e.PackageNames = a.Name;
        e.AppVersion = a.Version;
        e.AppSize = a.Size;
        AAppInfoArr.push_back(std::move(e));
      }
    };
    try {
      platform::ListInstalledApps(apps, FSources.InstalledApps);
    } catch (...) {
      append();
      throw;
    }
    append();
    return true;
  });
}

}  // namespace zel

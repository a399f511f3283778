// The master volume through Core Audio: the default render endpoint of the console role and its endpoint
// volume. Each call initialises COM on its thread for itself, so any thread may ask.
#include "platform/uSoundVolume.h"

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <stdexcept>
#include <utility>

#include "platform/windows/uComScope.h"

namespace zel::platform {
namespace {

using win::TComPtr;

class TCoreAudioVolume final : public TSoundVolume {
 public:
  TVolumeReading GetMasterVolume() override {
    TVolumeReading r;
    try {
      win::TComScope com;
      TComPtr<IAudioEndpointVolume> volume;
      if (auto [status, problem] = Endpoint(volume); !problem.empty()) {
        r.Status = status;
        r.Error = problem;
        return r;
      }
      float scalar = 0;
      if (HRESULT hr = volume->GetMasterVolumeLevelScalar(&scalar); FAILED(hr)) {
        r.Status = TVolumeReading::TStatus::NoVolume;
        r.Error = "the master volume cannot be read: " + win::ErrorText(static_cast<DWORD>(hr));
        return r;
      }
      r.Status = TVolumeReading::TStatus::Ok;
      r.Scalar = scalar > 1.0f ? 1.0 : scalar;
    } catch (const std::exception& e) {
      r.Status = TVolumeReading::TStatus::NoDevice;
      r.Error = e.what();
    }
    return r;
  }

  bool SetMasterVolume(double scalar, std::string* error) override {
    auto fail = [&](std::string why) {
      if (error) *error = std::move(why);
      return false;
    };
    if (!(scalar >= 0.0 && scalar <= 1.0)) return fail("the volume " + std::to_string(scalar) + " is outside 0..1");
    try {
      win::TComScope com;
      TComPtr<IAudioEndpointVolume> volume;
      if (auto [status, problem] = Endpoint(volume); !problem.empty()) return fail(problem);
      if (HRESULT hr = volume->SetMasterVolumeLevelScalar(static_cast<float>(scalar), nullptr); FAILED(hr))
        return fail("the master volume cannot be set: " + win::ErrorText(static_cast<DWORD>(hr)));
      return true;
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }

 private:
  using TStatus = TVolumeReading::TStatus;

  // The endpoint volume of the default render device in `volume`; on failure, what is missing (no device, or a
  // device without an endpoint volume) and why.
  static std::pair<TStatus, std::string> Endpoint(TComPtr<IAudioEndpointVolume>& volume) {
    TComPtr<IMMDeviceEnumerator> devices;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator), devices.PutVoid());
    if (FAILED(hr)) return {TStatus::NoDevice, "no audio device enumerator: " + win::ErrorText(static_cast<DWORD>(hr))};
    TComPtr<IMMDevice> device;
    hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Put());
    if (FAILED(hr)) return {TStatus::NoDevice, "no default output device: " + win::ErrorText(static_cast<DWORD>(hr))};
    hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr, volume.PutVoid());
    if (FAILED(hr)) {
      volume.Reset();
      return {TStatus::NoVolume,
              "the output device has no endpoint volume: " + win::ErrorText(static_cast<DWORD>(hr))};
    }
    return {TStatus::Ok, {}};
  }
};

}  // namespace

std::unique_ptr<TSoundVolume> CreateSoundVolume() { return std::make_unique<TCoreAudioVolume>(); }

}  // namespace zel::platform

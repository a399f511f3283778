// Linux's ways to the display, the desktop and the sound server: each loads its module the first time it is
// really needed. A display that nobody named and a desktop without a display never load anything.
#include "platform/uPlatformModules.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/uDisplay.h"
#include "platform/uDynLib.h"
#include "platform/uSoundVolume.h"
#include "platform/uUserInterface.h"

namespace zel::platform {
namespace {

// What loading a module left: its table, or why there is none.
template <class TTable>
struct TLoadedModule {
  const TTable* Table = nullptr;
  std::string Error;
};

template <class TTable>
TLoadedModule<TTable> LoadModule(const char* file, const char* entry) {
  // One load per module (the caller loads it once), never unloaded: the module's code runs until the end.
  static TDynLib* const lib = new TDynLib;
  if (!lib->LoadFromLibraryPath(file)) return {nullptr, "cannot load " + std::string(file) + ": " + lib->Error()};
  auto fn = reinterpret_cast<const TTable* (*)()>(lib->Symbol(entry));
  const TTable* table = fn ? fn() : nullptr;
  if (!table) return {nullptr, std::string(file) + " has no " + entry};
  if (table->Version != kPlatformModuleVersion)
    return {nullptr, std::string(file) + " is of another build (version " + std::to_string(table->Version) + ")"};
  return {table, {}};
}

const TLoadedModule<TDesktopModule>& DesktopModule() {
  static const auto m = LoadModule<TDesktopModule>(kDesktopModuleFile, kDesktopModuleEntry);
  return m;
}

const TLoadedModule<TSoundModule>& SoundModule() {
  static const auto m = LoadModule<TSoundModule>(kSoundModuleFile, kSoundModuleEntry);
  return m;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Opens the real display at the first call. Without a display named here or in $DISPLAY there is nothing to
// connect to, and the call fails as Xlib would, without loading the module.
class TModuleDisplay final : public TDisplay {
 public:
  explicit TModuleDisplay(std::string name) : FName(std::move(name)) {}
  TScreenSize PrimaryScreenSize() override { return Real().PrimaryScreenSize(); }
  int LogicalDpiX() override { return Real().LogicalDpiX(); }
  std::optional<TGammaRamp> GetGammaRamp() override { return Real().GetGammaRamp(); }
  bool SetGammaRamp(const TGammaRamp& ramp) override { return Real().SetGammaRamp(ramp); }

 private:
  TDisplay& Real() {
    if (FName.empty() && !EnvSet("DISPLAY")) throw std::runtime_error("cannot open display \"\"");
    std::call_once(FOnce, [this] {
      const auto& m = DesktopModule();
      if (m.Table) FReal = m.Table->CreateX11Display(FName);
      else FError = m.Error;
    });
    if (!FReal) throw std::runtime_error(FError);
    return *FReal;
  }

  const std::string FName;
  std::once_flag FOnce;
  std::unique_ptr<TDisplay> FReal;
  std::string FError;
};

// Reaches the sound server through the module, loaded at the first call; without the module there is no
// device to report.
class TModuleSoundVolume final : public TSoundVolume {
 public:
  explicit TModuleSoundVolume(std::string server) : FServer(std::move(server)) {}
  TVolumeReading GetMasterVolume() override {
    if (TSoundVolume* v = Real()) return v->GetMasterVolume();
    return {TVolumeReading::TStatus::NoDevice, 0.0, FError};
  }
  bool SetMasterVolume(double scalar, std::string* error) override {
    if (TSoundVolume* v = Real()) return v->SetMasterVolume(scalar, error);
    if (error) *error = FError;
    return false;
  }

 private:
  TSoundVolume* Real() {
    std::call_once(FOnce, [this] {
      const auto& m = SoundModule();
      if (m.Table) FReal = m.Table->CreatePulseSoundVolume(FServer);
      else FError = m.Error;
    });
    return FReal.get();
  }

  const std::string FServer;
  std::once_flag FOnce;
  std::unique_ptr<TSoundVolume> FReal;
  std::string FError;
};

}  // namespace

std::unique_ptr<TDisplay> CreateX11Display(std::string name) {
  return std::make_unique<TModuleDisplay>(std::move(name));
}

std::unique_ptr<TSoundVolume> CreatePulseSoundVolume(std::string server) {
  return std::make_unique<TModuleSoundVolume>(std::move(server));
}

std::unique_ptr<TDisplay> CreateDisplay() { return CreateX11Display(); }

std::unique_ptr<TSoundVolume> CreateSoundVolume() { return CreatePulseSoundVolume(); }

std::unique_ptr<TUserInterface> CreateDesktopUserInterface(TMainLoop& loop, TDesktopOptions options) {
  if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return nullptr;
  const auto& m = DesktopModule();
  if (!m.Table) {
    if (options.Log) options.Log(m.Error);
    return nullptr;
  }
  return m.Table->CreateDesktopUserInterface(loop, std::move(options));
}

}  // namespace zel::platform

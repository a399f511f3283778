// Helpers of the terminal information tests: a private folder and a log capture over the real log writer.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/uLogClass.h"
#include "platform/uDisplay.h"

namespace zel::test {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() / ("zel-terminfo-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }
  std::filesystem::path Write(const std::string& relative, const std::string& text) const {
    auto p = FPath / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  std::filesystem::path FPath;
};

// Installs a log writer over a private folder for the life of the object; Text() answers what was logged.
class TLogCapture {
 public:
  TLogCapture() : FLog(FFolder.Str()) { TLogClass::Install(&FLog); }
  ~TLogCapture() { TLogClass::Install(nullptr); }
  std::string Text() {
    FLog.Flush();
    std::string all;
    for (auto& e : std::filesystem::recursive_directory_iterator(FFolder.Path()))
      if (e.path().filename() == "zelLog") {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        all += ss.str();
      }
    return all;
  }
  // True when a line ends with exactly "] >> " + text.
  bool HasLine(const std::string& text) { return Text().find("] >> " + text + "\r\n") != std::string::npos; }

 private:
  TTempFolder FFolder;
  TLogClass FLog;
};

// The ramp the brightness command writes: entry i = min(i x (level + 128), 65535) on every channel.
inline platform::TGammaRamp BrightnessRamp(int level) {
  platform::TGammaRamp r;
  for (size_t i = 0; i < platform::TGammaRamp::kSize; ++i) {
    long v = static_cast<long>(i) * (level + 128);
    auto e = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    r.Red.push_back(e);
    r.Green.push_back(e);
    r.Blue.push_back(e);
  }
  return r;
}

}  // namespace zel::test

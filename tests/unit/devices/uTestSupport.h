// Small helpers of the device tests: a private temporary folder and a captured log.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/uLogClass.h"
#include "platform/uOsProcess.h"

namespace zel::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TTempDir {
 public:
  TTempDir() {
    static int counter = 0;
    FPath = std::filesystem::temp_directory_path() /
            ("zel_dev_" + std::to_string(platform::CurrentProcessId()) + "_" + std::to_string(++counter));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string Path() const { return FPath.string() + "/"; }

 private:
  std::filesystem::path FPath;
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The process-wide log writer for one test; Text() answers everything written so far.
class TLogCapture {
 public:
  TLogCapture() : FLog(FDir.Path()) { TLogClass::Install(&FLog); }
  ~TLogCapture() { TLogClass::Install(nullptr); }
  std::string Text() {
    FLog.Flush();
    std::string all;
    for (auto& day : std::filesystem::directory_iterator(FDir.Path()))
      if (day.is_directory()) all += ReadFileText((day.path() / "zelLog").string());
    return all;
  }
  bool Contains(const std::string& text) { return Text().find(text) != std::string::npos; }

 private:
  TTempDir FDir;
  TLogClass FLog;
};

}  // namespace zel::test

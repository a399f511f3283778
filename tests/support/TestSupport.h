// Small helpers shared by the tests: temporary folders, reading files, installing a log writer.
#pragma once
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/uLogClass.h"

namespace zel::test {

// A fresh folder under the system temp folder, removed when the object goes.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    FPath = ::mkdtemp(buf.data());
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  // The folder, ending with '/'.
  std::string Path() const { return FPath + "/"; }

 private:
  std::string FPath;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// The non-empty messages of a log file (the text after "] >> "; each message also has an empty line, which
// need not be next to it when several threads log).
inline std::vector<std::string> LogMessages(const std::string& file) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto p = line.find("] >> ");
    if (p != std::string::npos && p + 5 < line.size()) out.push_back(line.substr(p + 5));
  }
  return out;
}

// Installs a log writer on a temp folder for the life of the object.
class TTestLog {
 public:
  explicit TTestLog(const std::string& root) : FLog(std::make_unique<TLogClass>(root)), FRoot(root) {
    TLogClass::Install(FLog.get());
  }
  ~TTestLog() {
    TLogClass::Install(nullptr);
    FLog.reset();
  }
  std::string File() const { return FRoot + TLogClass::DayText(TLogClass::TClock::now()) + "/zelLog"; }
  std::vector<std::string> Messages() {
    FLog->Flush();
    return LogMessages(File());
  }
  TLogClass& Log() { return *FLog; }

 private:
  std::unique_ptr<TLogClass> FLog;
  std::string FRoot;
};

}  // namespace zel::test

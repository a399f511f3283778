// Test support: installs a log writer on a private folder and reads back what it wrote.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "common/uLogClass.h"

namespace zel::test {

// A fresh folder below the system's temporary folder, removed with the object.
class TTempDir {
 public:
  explicit TTempDir(const std::string& tag) {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string Path() const { return FPath.string() + "/"; }

 private:
  std::filesystem::path FPath;
};

class TLogCapture {
 public:
  TLogCapture() : FDir("zel-log"), FLog(std::make_unique<TLogClass>(FDir.Path())) { TLogClass::Install(FLog.get()); }
  ~TLogCapture() {
    TLogClass::Install(nullptr);
    FLog.reset();
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Everything written so far (today's file), in the log's code page (UTF-8 here).
  std::string Text() {
    FLog->Flush();
    std::ifstream in(FDir.Path() + TLogClass::DayText(TLogClass::TClock::now()) + "/zelLog", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // True when one message of the log is exactly `message`.
  bool HasMessage(const std::string& message) { return Text().find(">> " + message + "\r\n") != std::string::npos; }
  // True when some message starts with `prefix`.
  bool HasMessageStarting(const std::string& prefix) { return Text().find(">> " + prefix) != std::string::npos; }
  // Number of messages that start with `prefix`.
  size_t CountStarting(const std::string& prefix) {
    const std::string t = Text();
    const std::string needle = ">> " + prefix;
    size_t n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  TTempDir FDir;
  std::unique_ptr<TLogClass> FLog;
};

}  // namespace zel::test

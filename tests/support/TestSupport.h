// Small helpers shared by the tests: reading and writing files, the messages of a log file. The temporary
// folder, the log capture and WaitUntil have headers of their own beside this one.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/uTempDir.h"

namespace zel::test {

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

}  // namespace zel::test

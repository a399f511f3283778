// Small helpers shared by the tests: reading and writing files, the messages of a log file. The temporary
// folder, the log capture and WaitUntil have headers of their own beside this one.
#pragma once
#include <algorithm>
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

// The non-empty messages of a log's text (the text after "] >> "; each message also has an empty line, which
// need not be next to it when several threads log).
inline std::vector<std::string> MessagesOfLogText(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto p = line.find("] >> ");
    if (p != std::string::npos && p + 5 < line.size()) out.push_back(line.substr(p + 5));
  }
  return out;
}

// Every day's log file under the log folder `root`, in day order. The log starts a new day's folder at
// midnight, so a test that reads only today's file would lose what an agent wrote before it.
inline std::string LogTextOfAllDays(const std::string& root) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
    if (e.path().filename() == "zelLog") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (auto& f : files) all += ReadFile(f.string());
  return all;
}

inline std::vector<std::string> LogMessagesOfAllDays(const std::string& root) {
  return MessagesOfLogText(LogTextOfAllDays(root));
}

// A shell script standing in for an installer or a system tool: adds its argument vector ($0 first), one per line,
// to the file named by its own path + ".args". The file is replaced whole (written aside, then renamed), so that a
// test that sees the file sees all of it, even while the script is still running.
inline const std::string kArgsRecorder =
    "#!/bin/sh\n{ if [ -f \"$0.args\" ]; then cat \"$0.args\"; fi; for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done; } "
    "> \"$0.args.$$\" && mv \"$0.args.$$\" \"$0.args\"\n";

}  // namespace zel::test

// INI files through SimpleIni (which keeps key order), converted from and to the ANSI code page.
#include "common/uIniFile.h"

#define SI_IMPLEMENTATION
#include <SimpleIni.h>


#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/uCodePage.h"
#include "platform/uOsFiles.h"
#include "platform/uOsProcess.h"

namespace zel {

struct TIniFile::TImpl {
  CSimpleIniA Ini{true, false, false};  // UTF-8 in memory, single keys, no multi-line values
};

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)), FImpl(std::make_unique<TImpl>()) {
  FImpl->Ini.SetSpaces(false);
  std::error_code ec;
  const bool there = std::filesystem::exists(FFileName, ec) || ec;
  std::ifstream f(FFileName, std::ios::binary);
  if (!f) {
    // Missing is an empty profile; there but unreadable is not, and must never be written over as if empty.
    if (there) FUnreadable = "cannot read " + FFileName + ": " + std::strerror(errno);
    return;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) {
    FUnreadable = "cannot read " + FFileName;
    return;
  }
  std::string bytes = ss.str();
  // A UTF-8 byte-order mark means the file is UTF-8 whatever the code page.
  std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : platform::AnsiToUtf8(bytes);
  FImpl->Ini.LoadData(text);
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  const char* v = FImpl->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return v ? std::string(v) : def;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FImpl->Ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  CSimpleIniA::TNamesDepend keys;
  FImpl->Ini.GetAllKeys(section.c_str(), keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (auto& k : keys) out.emplace_back(k.pItem);
  return out;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (FImpl->Ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0)
    throw std::runtime_error("cannot set " + section + "." + key);
  Save();
}

void TIniFile::Save() {
  if (!FUnreadable.empty()) throw std::runtime_error(FUnreadable + "; the file is left as it is");
  // Profile-file layout: CR LF lines, sections and keys in the order they were first written, a blank line
  // between sections.
  std::string text;
  CSimpleIniA::TNamesDepend sections;
  FImpl->Ini.GetAllSections(sections);
  sections.sort(CSimpleIniA::Entry::LoadOrder());
  for (auto& sec : sections) {
    if (!text.empty()) text += "\r\n";
    text += "[" + std::string(sec.pItem) + "]\r\n";
    for (auto& key : ReadSection(sec.pItem))
      text += key + "=" + FImpl->Ini.GetValue(sec.pItem, key.c_str(), "") + "\r\n";
  }
  std::string bytes = platform::Utf8ToAnsi(text);
  // Write beside and rename, so that a crash never leaves a half-written profile.
  // Beside it under a name of this writer's own: the agent and the collector may both write Config.ini.
  static std::atomic<unsigned> serial{0};
  std::string tmp = FFileName + ".tmp." + std::to_string(platform::CurrentProcessId()) + "." + std::to_string(++serial);
  if (!platform::WriteWholeFile(tmp, bytes, FCreateMode, FFileName))
    throw std::runtime_error("cannot write " + FFileName);
  std::error_code ec;
  std::filesystem::rename(tmp, FFileName, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw std::runtime_error("cannot write " + FFileName + ": " + ec.message());
  }
}

}  // namespace zel

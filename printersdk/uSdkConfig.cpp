// Settings file of the printer library.
#include "printersdk/uSdkConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "core/uText.h"

namespace zel::printersdk {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

bool TProfile::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  LoadText(ss.str());
  return true;
}

void TProfile::LoadText(const std::string& text) {
  FValues.clear();
  FNames.clear();
  std::istringstream in(text);
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    line = Trim(line, kCSpaces);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      auto close = line.find(']');
      section = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), kCSpaces));
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq), kCSpaces);
    std::string value = Trim(line.substr(eq + 1), kCSpaces);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    auto lk = Lower(key);
    if (FValues[section].count(lk)) continue;  // the first occurrence wins, as with profile files
    FValues[section][lk] = value;
    FNames[section][lk] = key;
  }
}

std::string TProfile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  auto s = FValues.find(Lower(section));
  if (s == FValues.end()) return def;
  auto k = s->second.find(Lower(key));
  return k == s->second.end() ? def : k->second;
}

int TProfile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::string v = ReadString(section, key, "");
  int base = 10;
  size_t skip = 0;
  if (v.size() > 1 && v[0] == '$') base = 16, skip = 1;
  else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16, skip = 2;
  if (v.size() == skip) return def;
  return TryStrToInt<int32_t>(std::string_view(v).substr(skip), base).value_or(def);
}

bool TProfile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::map<std::string, std::string> TProfile::Section(const std::string& section) const {
  std::map<std::string, std::string> out;
  auto s = FValues.find(Lower(section));
  if (s == FValues.end()) return out;
  const auto& names = FNames.at(s->first);
  for (const auto& [lk, v] : s->second) out[names.at(lk)] = v;
  return out;
}

TSdkConfig TSdkConfig::Read(const TProfile& p) {
  TSdkConfig c;
  c.LabelModeName = p.ReadString("Label", "ModeName", "");
  c.LabelBaudRate = p.ReadInteger("Label", "BaudRate", 115200);
  c.PosModeName = p.ReadString("Pos", "ModeName", "");
  c.PosStatusForm = p.ReadBool("Pos", "StatusForm", false);
  for (const auto& [port, device] : p.Section("Ports"))
    if (!device.empty()) c.Ports.Set(port, device);
  c.SysfsRoot = p.ReadString("Usb", "SysfsRoot", "");
  c.CodePage = p.ReadString("Sdk", "CodePage", "");
  return c;
}

TSdkConfig TSdkConfig::Load(const std::filesystem::path& file) {
  TProfile p;
  p.Load(file);
  return Read(p);
}

}  // namespace zel::printersdk

// Reading the dpkg status database: RFC 822-like paragraphs separated by blank lines.
#include "platform/linux/uDpkgStatus.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/uText.h"
#include "platform/uSystemDefaults.h"

namespace zel::platform {
namespace {

struct TParagraph {
  std::string Package, Status, Version, InstalledSize;
  bool Any = false;
};

void Flush(TParagraph& p, std::vector<TInstalledApp>& apps) {
  // "Status: want flag state": only the state "installed" is an installed package.
  std::istringstream st(p.Status);
  std::string want, flag, state;
  st >> want >> flag >> state;
  if (p.Any && !p.Package.empty() && state == "installed") {
    TInstalledApp a;
    a.Name = p.Package;
    a.Version = p.Version;
    if (auto kib = TryStrToInt<int64_t>(p.InstalledSize); kib && *kib >= 0 && *kib <= INT64_MAX / 1024)
      a.Size = *kib * 1024;
    apps.push_back(std::move(a));
  }
  p = TParagraph{};
}

}  // namespace

void ParseDpkgStatus(std::istream& in, std::vector<TInstalledApp>& apps) {
  TParagraph p;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) {
      Flush(p, apps);
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') continue;  // continuation of a multi-line field
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    std::string value = Trim(line.substr(colon + 1));
    p.Any = true;
    if (key == "Package")
      p.Package = value;
    else if (key == "Status")
      p.Status = value;
    else if (key == "Version")
      p.Version = value;
    else if (key == "Installed-Size")
      p.InstalledSize = value;
  }
  Flush(p, apps);
}

void ListInstalledApps(std::vector<TInstalledApp>& apps, const std::string& source) {
  const std::string path = source.empty() ? SystemDefaults().InstalledApps : source;
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  ParseDpkgStatus(f, apps);
  if (f.bad()) throw std::runtime_error("cannot read " + path);
}

}  // namespace zel::platform

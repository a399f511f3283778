// Drive and port maps: plain text mappings, the same on every system but for the default port device.
#include "platform/uDriveMap.h"

#include <algorithm>
#include <cctype>

#include "core/uText.h"

namespace zel::platform {

void TDriveMap::Set(char letter, std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  FFolders[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(folder);
}

std::string TDriveMap::Folder(char letter) const {
  auto it = FFolders.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == FFolders.end() ? std::string() : it->second;
}

std::vector<char> TDriveMap::Letters() const {
  std::vector<char> v;
  for (auto& [k, _] : FFolders) v.push_back(k);
  return v;
}

std::string TDriveMap::Translate(const std::string& windowsPath) const {
  std::string rest = windowsPath;
  std::string base;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    base = Folder(rest[0]);
    if (base.empty()) return {};
    rest = rest.substr(2);
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Refuse any ".." segment: a translated path must stay inside its drive folder.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  return base + rest;
}

void TPortMap::Set(const std::string& port, std::string device) {
  std::string key = port;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  FDevices[key] = std::move(device);
}

std::string TPortMap::Device(const std::string& port) const {
  std::string key = port;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  if (auto it = FDevices.find(key); it != FDevices.end()) return it->second;
  // COMn beyond any real port number (more than 9 digits) stays a name that opens nothing.
  if (key.size() > 3 && key.size() <= 12 && key.compare(0, 3, "COM") == 0 &&
      std::all_of(key.begin() + 3, key.end(), [](unsigned char c) { return std::isdigit(c); })) {
    if (auto n = TryStrToInt<int>(std::string_view(key).substr(3)); n && *n >= 1) return SerialPortDevice(*n);
  }
  return port;
}

}  // namespace zel::platform

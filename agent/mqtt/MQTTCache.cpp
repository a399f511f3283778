// Cache files of unacknowledged packets: big-endian header, then the packet.
#include "agent/mqtt/MQTTCache.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <algorithm>

#include "agent/mqtt/MQTTFraming.h"
#include "platform/uOsFiles.h"
#include "platform/uOsSystem.h"

namespace fs = std::filesystem;

namespace zel::mqtt {

uint64_t LocalTimeAsUtcSeconds() {
  const std::tm local = platform::LocalTime(std::time(nullptr));
  // The local calendar date and clock read as a UTC time.
  const std::chrono::sys_days day{std::chrono::year{local.tm_year + 1900} /
                                  std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                  std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  const int64_t seconds =
      static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return static_cast<uint64_t>(seconds);
}

TBytes EncodeCacheFile(const TMQTTBytes& entry) {
  TBytes out;
  out.reserve(kCacheHeaderSize + entry.Bytes.size());
  out.push_back(static_cast<uint8_t>(entry.MessageID >> 8));
  out.push_back(static_cast<uint8_t>(entry.MessageID));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(entry.PushCount >> s));
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(entry.TimeOut >> s));
  out.insert(out.end(), entry.Bytes.begin(), entry.Bytes.end());
  return out;
}

bool IsResendablePacket(const TBytes& packet) {
  if (packet.empty()) return false;
  switch (packet[0]) {
    case 0x32: case 0x34: case 0x50: case 0x62: case 0x82: case 0xA2: break;
    default: return false;
  }
  TBytes carry;
  int count = 0;
  size_t framed = 0;
  bool canonical = true;
  FrameChunk(carry, packet, [&](TUnparsedMsg&& m) {
    ++count;
    framed += 1 + m.RL.size() + m.Data.size();
    canonical = m.RL.size() <= 4 && m.RL.ToBytes() == TMQTTUtilities::RLIntToBytes(static_cast<uint32_t>(m.Data.size()));
    uint8_t type = m.FixedHeader >> 4;
    if ((type == PUBREC || type == PUBREL) && m.Data.size() != 2) canonical = false;
    if ((type == PUBLISH || type == SUBSCRIBE || type == UNSUBSCRIBE) && m.Data.size() < 3) canonical = false;
  });
  return count == 1 && carry.empty() && framed == packet.size() && canonical;
}

std::optional<TMQTTBytes> DecodeCacheFile(const TBytes& content) {
  if (content.size() <= kCacheHeaderSize) return std::nullopt;
  TMQTTBytes e;
  e.MessageID = static_cast<uint16_t>((content[0] << 8) | content[1]);
  for (int i = 2; i < 6; ++i) e.PushCount = (e.PushCount << 8) | content[i];
  for (int i = 6; i < 14; ++i) e.TimeOut = (e.TimeOut << 8) | content[i];
  e.Bytes.assign(content.begin() + kCacheHeaderSize, content.end());
  if (!IsResendablePacket(e.Bytes)) return std::nullopt;
  return e;
}

std::string TMQTTCacheFolder::Save(const TMQTTBytes& entry) const {
  std::error_code ec;
  fs::create_directories(FFolder, ec);
  std::string name = platform::NewGuid();
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  if (name.size() != 32) throw std::runtime_error("no GUID for a cache file name");
  std::string path = (fs::path(FFolder) / name).string();
  TBytes bytes = EncodeCacheFile(entry);
  if (!platform::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()), 0600))
    throw std::runtime_error("cannot write cache file " + path);
  return path;
}

std::vector<std::string> TMQTTCacheFolder::List() const {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(FFolder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<TBytes> TMQTTCacheFolder::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  TBytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

bool TMQTTCacheFolder::Remove(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

}  // namespace zel::mqtt

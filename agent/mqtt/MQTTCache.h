// Packets waiting for an acknowledgement: the pending record, its cache-file form and the cache folder.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

struct TMQTTBytes {
  uint16_t MessageID = 0;
  uint32_t PushCount = 0;  // how often it was sent again
  uint64_t TimeOut = 0;    // first sending: local wall-clock time read as UTC, seconds since 1970
  TBytes Bytes;            // the whole encoded packet
};
using PMQTTBytes = std::shared_ptr<TMQTTBytes>;

inline constexpr size_t kCacheHeaderSize = 14;

// The local wall-clock time taken as UTC, in seconds since 1970-01-01.
uint64_t LocalTimeAsUtcSeconds();

// File content: MessageID (2), PushCount (4), TimeOut (8), big-endian, then Bytes.
TBytes EncodeCacheFile(const TMQTTBytes& entry);
// The record of a cache file, or nullopt when the file is shorter than its header or its Bytes are not
// exactly one well-formed packet of a kind the client keeps pending (PUBLISH at QoS 1 or 2, PUBREC, PUBREL,
// SUBSCRIBE, UNSUBSCRIBE). Sending anything else would make the broker drop the connection at every CONNACK.
std::optional<TMQTTBytes> DecodeCacheFile(const TBytes& content);
bool IsResendablePacket(const TBytes& packet);

// The folder of cache files; each file holds one packet under a fresh GUID name (32 upper-case hex digits).
class TMQTTCacheFolder {
 public:
  explicit TMQTTCacheFolder(std::string folder) : FFolder(std::move(folder)) {}
  const std::string& Folder() const { return FFolder; }

  // Writes `entry` as a new file (mode 0600), creating the folder when missing. Answers the file's path;
  // throws std::runtime_error when it cannot be written.
  std::string Save(const TMQTTBytes& entry) const;
  // Full paths of the entries that are not directories, in name order. Empty when the folder is missing.
  std::vector<std::string> List() const;
  // The file's content; nullopt when it cannot be read (gone meanwhile).
  static std::optional<TBytes> Read(const std::string& path);
  static bool Remove(const std::string& path);

 private:
  std::string FFolder;
};

}  // namespace zel::mqtt

// Fuzz target: the MQTT client's reaction to what a broker sends (TMQTT: acknowledgements, the pending list,
// the cache resend on CONNACK, the events), driven with a scripted byte stream instead of a socket.
// Input: byte 0 picks the chunk size (1-64); bit 7 of byte 1 moves the second half of the chunks to a new
// connection, so an incomplete tail must not swallow the next connection's packets.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "agent/mqtt/MQTT.h"
#include "tests/fuzz/uFuzzFile.h"
#include "platform/uMainLoop.h"

using namespace zel::mqtt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string cache = zel::fuzz::ScratchPath("fuzz_mqtt_client");
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] % 64;
  const bool reconnect = data[1] & 0x80;
  data += 2;
  size -= 2;
  // A fresh client per input: the pending list and the cache folder start empty every time.
  std::filesystem::remove_all(cache);
  zel::platform::TMainLoop loop;
  TMQTT client(loop, cache);
  client.OnPublishBytes = [size](TMQTT&, const std::string& topic, int, const TBytes& payload, int qos) {
    if (payload.size() + topic.size() > size || qos < 0 || qos > 2) __builtin_trap();
  };
  const size_t chunks = (size + chunk - 1) / chunk;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t off = i * chunk;
    const size_t n = size - off < chunk ? size - off : chunk;
    client.ReceiveScripted(reconnect && i >= chunks / 2 ? 2 : 1, data + off, n);
  }
  return 0;
}

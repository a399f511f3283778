// Cutting the byte stream from the broker into packets, with a carry-over buffer for incomplete tails.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "agent/mqtt/MQTTHeaders.h"

namespace zel::mqtt {

// One chunk as the socket delivered it.
struct TRevMsg {
  TBytes Bytes;
  int Len = 0;
  uint64_t Connection = 0;  // the connection it came from (an incomplete tail never spans two connections)
};

// One framed packet waiting to be parsed.
struct TUnparsedMsg {
  uint8_t FixedHeader = 0;
  TBytes RL;    // the remaining-length bytes as received
  TBytes Data;  // variable header and payload
};

using TUnparsedSink = std::function<void(std::unique_ptr<TUnparsedMsg>)>;

// Frames `chunk` after whatever `ReceiveBuffer` carries over: every complete packet goes to `emit` in stream
// order, an incomplete tail is left in `ReceiveBuffer` from its first byte. Fixed-header bytes of type 0 or
// 15 are skipped; a remaining-length field that reaches a fifth byte counts as 0. Appending to the carry-over
// keeps a packet spread over many chunks linear in its size.
void FrameChunk(TBytes& ReceiveBuffer, TBytes chunk, const TUnparsedSink& emit);

}  // namespace zel::mqtt

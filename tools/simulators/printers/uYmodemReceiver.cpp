// Loader state machine of the printer simulators.
#include "tools/simulators/printers/uYmodemReceiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/uText.h"

namespace zel::sim {
namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15;

struct TCrcTable {
  uint16_t v[256];
  constexpr TCrcTable() : v() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
      v[i] = c;
    }
  }
};
constexpr TCrcTable kTable;

}  // namespace

uint16_t Crc16Ccitt0(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kTable.v[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

void TYmodemReceiver::Feed(const uint8_t* data, size_t length, std::string& replies) {
  FPending.insert(FPending.end(), data, data + length);
  for (;;) {
    if (FPending.empty()) return;
    uint8_t b = FPending.front();
    if (FState == TState::WaitStart) {
      FPending.erase(FPending.begin());
      if (b == '1') {
        replies += 'C';
        FState = TState::WaitHeader;
      }
      continue;
    }
    if (FState == TState::Done) {
      FPending.clear();
      return;
    }
    if (b == SOH || b == STX) {
      if (!TakeBlock(replies)) return;  // wait for the rest of the block
      continue;
    }
    FPending.erase(FPending.begin());
    if (b == EOT && FState == TState::Data) {
      replies += static_cast<char>(ACK);
      FState = TState::Closing;
    } else if (b == EOT && FState == TState::Closing) {
      replies += static_cast<char>(ACK);
    } else if (b == '1' && FState == TState::WaitHeader) {
      replies += 'C';  // the start command again: our answer was missed
    } else if (b == '3' && FState == TState::Closing) {
      if (FFile.size() > FSize) FFile.resize(FSize);
      FState = TState::Done;
    }
  }
}

bool TYmodemReceiver::TakeBlock(std::string& replies) {
  size_t payload = FPending[0] == SOH ? 128 : 1024;
  size_t total = payload + 5;
  if (FPending.size() < total) return false;
  std::vector<uint8_t> block(FPending.begin(), FPending.begin() + static_cast<long>(total));
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<long>(total));
  const uint8_t* p = block.data() + 3;
  uint16_t crc = static_cast<uint16_t>(block[total - 2] << 8 | block[total - 1]);
  if (block[2] != static_cast<uint8_t>(255 - block[1]) || Crc16Ccitt0(p, payload) != crc) {
    ++FCrcErrors;
    replies += static_cast<char>(NAK);
    return true;
  }
  if (FState == TState::WaitHeader && block[1] == 0) {
    FName.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), payload));
    // "name\0size ...": the size is the number at the front of what follows the name, 0 when none is there.
    std::string_view size;
    if (FName.size() + 1 < payload) {
      const char* at = reinterpret_cast<const char*>(p) + FName.size() + 1;
      size = std::string_view(at, strnlen(at, payload - FName.size() - 1));
    }
    FSize = TakeInt<uint64_t>(size).value_or(0);
    FFile.clear();
    FNextSeq = 1;
    replies += static_cast<char>(ACK);
    replies += 'C';
    FState = TState::Data;
    return true;
  }
  if (FState == TState::Data && block[1] == FNextSeq) {
    FFile.insert(FFile.end(), p, p + payload);
    ++FNextSeq;
    ++FBlocks;
    replies += static_cast<char>(ACK);
    return true;
  }
  if (FState == TState::Data && block[1] == static_cast<uint8_t>(FNextSeq - 1)) {
    replies += static_cast<char>(ACK);  // a repeat of the block already taken
    return true;
  }
  if (FState == TState::Closing && block[1] == 0) {
    replies += static_cast<char>(ACK);
    return true;
  }
  replies += static_cast<char>(NAK);
  return true;
}

}  // namespace zel::sim

// The printers' firmware loader as the simulators play it: "1" starts it, a YMODEM transfer follows (header
// block, 1024-byte data blocks, EOT, closing block) and "3" ends it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::sim {

// CRC-16/XMODEM, table-driven (an implementation apart from the library's).
uint16_t Crc16Ccitt0(const uint8_t* data, size_t length);

class TYmodemReceiver {
 public:
  enum class TState { WaitStart, WaitHeader, Data, Closing, Done };

  // Feeds received bytes; appends the loader's answers to `replies`. Returns the bytes it used.
  void Feed(const uint8_t* data, size_t length, std::string& replies);
  TState State() const { return FState; }
  bool Done() const { return FState == TState::Done; }
  // The file once the end command arrived, cut to the size its header announced.
  const std::vector<uint8_t>& File() const { return FFile; }
  const std::string& FileName() const { return FName; }
  uint64_t AnnouncedSize() const { return FSize; }
  int BlocksAccepted() const { return FBlocks; }
  int CrcErrors() const { return FCrcErrors; }

 private:
  bool TakeBlock(std::string& replies);

  TState FState = TState::WaitStart;
  std::vector<uint8_t> FPending;
  std::vector<uint8_t> FFile;
  std::string FName;
  uint64_t FSize = 0;
  int FBlocks = 0;
  int FCrcErrors = 0;
  uint8_t FNextSeq = 1;
};

}  // namespace zel::sim

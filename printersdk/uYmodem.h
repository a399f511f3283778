// Firmware upload: the printer is switched to its loader and the file goes over by YMODEM (1024-byte blocks,
// CRC-16/XMODEM), framed by the loader's "1" start and "3" end commands.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "printersdk/uCommLink.h"
#include "printersdk/uPosCommands.h"
#include "printersdk/uUpload.h"

namespace zel::printersdk {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t Crc16Xmodem(const uint8_t* data, size_t length);

// The file name every header carries, whatever the file is called.
inline constexpr const char* kFirmwareName = "Tarnwell_Printer.bin";

// SOH 00 FF, name NUL size (decimal) zero-padded to 128 bytes, CRC high byte first: 133 bytes.
TBytes YmodemHeader(const std::string& name, uint64_t size);
// STX n 255-n, 1024 bytes of data padded with 00, CRC: 1029 bytes. `n` is the block number from 1.
TBytes YmodemData(uint32_t n, const uint8_t* data, size_t length);
// The closing block: a header with 128 zero bytes.
TBytes YmodemClosing();

// Sets the reply flags from every byte of every chunk: 06 ACK, 15 NAK, 43 "C".
class TFirmwareScanner : public TReplyScanner {
 public:
  void Scan(const uint8_t* data, size_t length) override;
  void Clear() { Ack = Nak = C = false; }
  std::atomic<bool> Ack{false}, Nak{false}, C{false};
};

// The YMODEM transfer of `file` over `link` (which must be the active link), with progress reports.
// `scanner` must be routed from the link already. Returns true after the end command went out.
bool YmodemTransfer(TCommLink& link, TFirmwareScanner& scanner, const std::vector<uint8_t>& file,
                    const TProgress& progress, const TUploadTimings& timings);

// Switches the printer on `link` to its loader and uploads `nativePath`: on the raw device transport the
// loader is the new USB device that appears (discovery under `sysfsRoot`), on a serial port it talks at
// 14400 baud. The file is checked before the printer is touched. Returns 1 on success, 0 otherwise.
int PrinterProgramsUp(TCommLink& link, const std::string& nativePath, const TProgress& progress,
                      const TUploadTimings& timings, const std::string& sysfsRoot, const TSdkLog& log);

}  // namespace zel::printersdk

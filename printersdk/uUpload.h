// What firmware and font uploads share: timings, the progress procedure and the upload's file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::printersdk {

class TSdkLog;

// Waits of the upload protocols. The defaults are the printers' own; tests shorten them.
struct TUploadTimings {
  int ReplyWaitMs = 5000;      // firmware: wait for ACK / "C" after each write
  int RetryPauseMs = 200;      // firmware: pause before writing a block again
  int EotPauseMs = 200;        // firmware: pause after each EOT and before the end command
  int LoaderPauseMs = 500;     // pause after the loader switch, and around port restarts
  int PortPauseMs = 100;       // serial: pause before stopping / after the transfer
  int FontReplyWaitMs = 200;   // font: wait for "OK" / the block echo after each write
};

// (status, current step, total steps); may be empty.
using TProgress = std::function<void(int status, int step, int total)>;

// Reads the whole file. Returns 0 on success, -2 when it does not exist, -3 when it cannot be read.
int ReadUploadFile(const std::string& nativePath, std::vector<uint8_t>& bytes);

// Sleeps `ms` milliseconds (nothing for 0 or less).
void Pause(int ms);

}  // namespace zel::printersdk

// YMODEM sender and the loader switch around it.
#include "printersdk/uYmodem.h"

#include <algorithm>
#include <cstring>

#include "printersdk/uLog.h"
#include "printersdk/usbdriver.h"

namespace zel::printersdk {
namespace {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15;

TBytes Block(uint8_t mark, uint8_t n, const uint8_t* payload, size_t size) {
  TBytes b(size + 5);
  b[0] = mark;
  b[1] = n;
  b[2] = static_cast<uint8_t>(255 - n);
  std::memcpy(b.data() + 3, payload, size);
  uint16_t crc = Crc16Xmodem(payload, size);
  b[size + 3] = static_cast<uint8_t>(crc >> 8);
  b[size + 4] = static_cast<uint8_t>(crc & 0xFF);
  return b;
}

void Report(const TProgress& p, int status, int step, int total) {
  if (p) p(status, step, total);
}

// Writes `bytes` up to retries + 1 times until an awaited reply flag is seen.
bool SendStep(TCommLink& link, TFirmwareScanner& s, const TBytes& bytes, int retries, bool awaitAck,
              bool awaitC, const TUploadTimings& t) {
  s.Clear();
  for (int attempt = 0; attempt <= retries; ++attempt) {
    if (!link.WriteData(bytes.data(), bytes.size())) return false;
    if (!awaitAck && !awaitC) return true;
    if (link.WaitUntil([&] { return (awaitAck && s.Ack) || (awaitC && s.C); }, t.ReplyWaitMs)) return true;
    Pause(t.RetryPauseMs);
  }
  return false;
}

// Ends the upload state however PrinterProgramsUp leaves.
struct TUploadScope {
  TCommLink& Link;
  bool Owned;
  TUploadScope(TCommLink& l, TReplyScanner* s) : Link(l), Owned(TUploadGate::TryBegin()) {
    if (Owned) Link.SetScanner(s);
  }
  ~TUploadScope() {
    if (!Owned) return;
    Link.SetScanner(nullptr);
    TUploadGate::End();
  }
};

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

TBytes YmodemHeader(const std::string& name, uint64_t size) {
  uint8_t payload[128] = {};
  std::string text = name;
  text.push_back('\0');
  text += std::to_string(size);
  std::memcpy(payload, text.data(), std::min(text.size(), sizeof payload));
  return Block(SOH, 0, payload, sizeof payload);
}

TBytes YmodemData(uint32_t n, const uint8_t* data, size_t length) {
  uint8_t payload[1024] = {};
  if (length) std::memcpy(payload, data, std::min(length, sizeof payload));
  return Block(STX, static_cast<uint8_t>(n & 0xFF), payload, sizeof payload);
}

TBytes YmodemClosing() {
  uint8_t payload[128] = {};
  return Block(SOH, 0, payload, sizeof payload);
}

void TFirmwareScanner::Scan(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (data[i] == ACK) Ack = true;
    else if (data[i] == NAK) Nak = true;
    else if (data[i] == 'C') C = true;
  }
}

bool YmodemTransfer(TCommLink& link, TFirmwareScanner& s, const std::vector<uint8_t>& file,
                    const TProgress& progress, const TUploadTimings& t) {
  const int blocks = static_cast<int>((file.size() + 1023) / 1024);
  const int T = blocks + 3;
  const int m = blocks + 1;
  Report(progress, 0, 0, T);
  if (!SendStep(link, s, TBytes{'1'}, 5, true, true, t)) {
    Report(progress, -1, 0, T);
    return false;
  }
  Report(progress, 0, 1, T);
  if (!SendStep(link, s, YmodemHeader(kFirmwareName, file.size()), 20, true, true, t)) {
    Report(progress, -1, 1, T);
    return false;
  }
  for (int n = 1; n <= blocks; ++n) {
    size_t from = static_cast<size_t>(n - 1) * 1024;
    Report(progress, 0, n + 1, T);
    if (!SendStep(link, s, YmodemData(static_cast<uint32_t>(n), file.data() + from, std::min<size_t>(1024, file.size() - from)),
                  20, true, false, t)) {
      Report(progress, -1, n + 1, T);
      return false;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!SendStep(link, s, TBytes{EOT}, 0, false, false, t)) {
      Report(progress, -4, m, T);
      return false;
    }
    Pause(t.EotPauseMs);
  }
  Report(progress, 0, m, T);
  if (!SendStep(link, s, YmodemClosing(), 0, false, false, t)) {
    Report(progress, -5, m + 1, T);
    return false;
  }
  Pause(t.EotPauseMs);
  Report(progress, 0, m + 1, T);
  if (!SendStep(link, s, TBytes{'3'}, 0, false, false, t)) {
    Report(progress, -6, m + 2, T);
    return false;
  }
  Report(progress, 1, m + 2, T);
  return true;
}

int PrinterProgramsUp(TCommLink& link, const std::string& nativePath, const TProgress& progress,
                      const TUploadTimings& t, const std::string& sysfsRoot, const TSdkLog& log) {
  TFirmwareScanner scanner;
  TUploadScope scope(link, &scanner);
  if (!scope.Owned) return 0;
  // The file is checked before the printer is sent to its loader, so that a wrong path cannot leave the
  // printer waiting there for firmware that never comes.
  std::vector<uint8_t> file;
  if (int r = ReadUploadFile(nativePath, file); r != 0) {
    Report(progress, r, 0, 0);
    return 0;
  }
  bool ok = false;
  if (link.Mode() == TPrinterEnum::ptUSB) {
    TUsbDeviceList list;
    if (!usbGetDevice(list, sysfsRoot, &log)) return 0;
    TUsbDeviceList kept = list;
    if (!SendStep(link, scanner, poscmd::LoaderSwitch(), 0, false, false, t)) return 0;
    Pause(t.LoaderPauseMs);
    Pause(t.LoaderPauseMs);
    if (!usbGetDevice(list, sysfsRoot, &log)) return 0;
    std::string loader;
    for (size_t i = kept.Items.size(); i < list.Items.size() && loader.empty(); ++i)
      if (!kept.Contains(list.Items[i])) loader = list.Items[i].Path;
    if (loader.empty()) return 0;
    TUSBComm& usb = link.USBComm();
    usb.StopComm();
    usb.SetUSBName(loader);
    bool started = true;
    try {
      usb.StartComm();
    } catch (const ECommsError& e) {
      log.Write(std::string("PrinterProgramsUp: ") + e.what() + " " + loader);
      started = false;
    }
    if (started) ok = YmodemTransfer(link, scanner, file, progress, t);
    Pause(t.LoaderPauseMs);
    usb.StopComm();
    usb.SetUSBName(link.DevName());
    try {
      usb.StartComm();
    } catch (const ECommsError& e) {
      log.Write(std::string("PrinterProgramsUp: ") + e.what() + " " + link.DevName());
    }
  } else {
    if (!SendStep(link, scanner, poscmd::LoaderSwitch(), 0, false, false, t)) return 0;
    Pause(t.LoaderPauseMs);
    Pause(t.PortPauseMs);
    TComm& port = link.SPComm();
    port.StopComm();
    Pause(t.LoaderPauseMs);
    port.SetBaudRate(14400);
    port.StartComm();
    ok = YmodemTransfer(link, scanner, file, progress, t);
    Pause(t.PortPauseMs);
    port.StopComm();
    port.SetBaudRate(static_cast<uint32_t>(link.BaudRate()));
    port.StartComm();
  }
  return ok ? 1 : 0;
}

}  // namespace zel::printersdk

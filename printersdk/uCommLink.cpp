// Common link: transport choice, the single held reply chunk and its condition variable.
#include "printersdk/uCommLink.h"

#include <algorithm>
#include <cstring>

#include "printersdk/uLog.h"

namespace zel::printersdk {
namespace {
std::atomic<bool> g_uploadRunning{false};
constexpr size_t kMaxTransportWrite = 65535;  // the transports take a 16-bit length
}  // namespace

bool TUploadGate::TryBegin() {
  bool expected = false;
  return g_uploadRunning.compare_exchange_strong(expected, true);
}
void TUploadGate::End() { g_uploadRunning = false; }
bool TUploadGate::Running() { return g_uploadRunning.load(); }

TCommLink::TCommLink(const platform::TPortMap& ports, const TSdkLog& log)
    : FLog(log), fSPComm(ports), fUSBComm(ports) {
  auto deliver = [this](const uint8_t* data, uint16_t length) { Deliver(data, length); };
  fSPComm.SetOnReceiveData(deliver);
  fUSBComm.SetOnReceiveData(deliver);
}

TCommLink::~TCommLink() { StopTransports(); }

void TCommLink::StopTransports() {
  fActive = false;
  fUSBComm.StopComm();
  fSPComm.StopComm();
}

void TCommLink::Deliver(const uint8_t* data, uint16_t length) {
  {
    std::lock_guard lk(fLockRW);
    CommReceiveData(data, length);
  }
  FChanged.notify_all();
}

void TCommLink::CommReceiveData(const uint8_t* Buffer, uint16_t BufferLength) {
  fReviceFlag = true;
  fReadData.assign(Buffer, Buffer + BufferLength);
  if (FScanner) FScanner->Scan(Buffer, BufferLength);
}

void TCommLink::SetScanner(TReplyScanner* scanner) {
  std::lock_guard lk(fLockRW);
  FScanner = scanner;
}

bool TCommLink::WriteData(const uint8_t* Buffer, size_t BufferLength) {
  std::lock_guard lk(fLockRW);
  fReviceFlag = false;
  if (!fActive) return false;
  auto write = [this](const uint8_t* p, uint16_t n) {
    return fComType == TPrinterEnum::ptUSB ? fUSBComm.WriteCommData(p, n) : fSPComm.WriteCommData(p, n);
  };
  if (BufferLength == 0) return write(Buffer, 0);
  for (size_t done = 0; done < BufferLength;) {
    size_t n = std::min(kMaxTransportWrite, BufferLength - done);
    if (!write(Buffer + done, static_cast<uint16_t>(n))) return false;
    done += n;
  }
  return true;
}

bool TCommLink::Open() {
  fActive = false;
  if (fComType == TPrinterEnum::ptUSB) {
    fUSBComm.SetUSBName(fDevName);
    try {
      fUSBComm.StartComm();
    } catch (const ECommsError& e) {
      FLog.Write(std::string("TCommLink.Open: ") + e.what() + " " + fDevName);
    }
    fActive = fUSBComm.IsOpen();
  } else {
    fSPComm.SetCommName(fDevName);
    fSPComm.SetBaudRate(static_cast<uint32_t>(fBaudRate));
    fSPComm.StartComm();
    fActive = fSPComm.IsOpen();
  }
  return fActive;
}

void TCommLink::Close() {
  fActive = false;
  if (fComType == TPrinterEnum::ptUSB)
    fUSBComm.StopComm();
  else
    fSPComm.StopComm();
}

int TCommLink::ReadData(uint8_t* dwBuffer, int dwCount, int TimeOut) {
  std::unique_lock lk(fLockRW);
  if (!FChanged.wait_for(lk, std::chrono::milliseconds(TimeOut > 0 ? TimeOut : 0), [this] { return fReviceFlag; }))
    return -1;
  int held = static_cast<int>(fReadData.size());
  if (dwCount <= 0 || dwBuffer == nullptr) return dwCount == 0 ? held : 0;
  int n = std::min(held, dwCount);
  if (n > 0) std::memcpy(dwBuffer, fReadData.data(), static_cast<size_t>(n));
  return n;
}

}  // namespace zel::printersdk

// Device file and serial port channel on Windows: the file opened overlapped and exclusively (no sharing), a DCB
// built from the port settings, one read thread waiting on its read and a stop event, writes that wait for the
// device and give up on close or time-out.
#include "platform/uDeviceChannel.h"

#include <windows.h>

#include "platform/windows/uWinSerial.h"
#include "platform/windows/uWinText.h"

namespace zel::platform {

using namespace windows_detail;

namespace {

bool ApplySettings(HANDLE h, const TSerialSettings& s) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = s.BaudRate;
  dcb.fBinary = TRUE;
  dcb.fParity = s.ParityCheck;
  dcb.fOutxCtsFlow = s.OutxCtsFlow;
  dcb.fOutxDsrFlow = s.OutxDsrFlow;
  switch (s.DtrControl) {
    case TSerialSettings::TDtr::Enable: dcb.fDtrControl = DTR_CONTROL_ENABLE; break;
    case TSerialSettings::TDtr::Disable: dcb.fDtrControl = DTR_CONTROL_DISABLE; break;
    case TSerialSettings::TDtr::Handshake: dcb.fDtrControl = DTR_CONTROL_HANDSHAKE; break;
  }
  switch (s.RtsControl) {
    case TSerialSettings::TRts::Enable: dcb.fRtsControl = RTS_CONTROL_ENABLE; break;
    case TSerialSettings::TRts::Disable: dcb.fRtsControl = RTS_CONTROL_DISABLE; break;
    case TSerialSettings::TRts::Handshake: dcb.fRtsControl = RTS_CONTROL_HANDSHAKE; break;
    case TSerialSettings::TRts::TransmissionAvailable: dcb.fRtsControl = RTS_CONTROL_TOGGLE; break;
  }
  dcb.fDsrSensitivity = s.DsrSensitivity;
  dcb.fTXContinueOnXoff = s.TxContinueOnXoff;
  dcb.fOutX = s.OutxXonXoffFlow;
  dcb.fInX = s.InxXonXoffFlow;
  dcb.fErrorChar = s.ReplaceWhenParityError;
  dcb.fNull = s.IgnoreNullChar;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = s.XonLimit;
  dcb.XoffLim = s.XoffLimit;
  dcb.ByteSize = s.ByteSize >= 5 && s.ByteSize <= 8 ? s.ByteSize : 8;
  dcb.Parity = s.Parity <= SPACEPARITY ? s.Parity : NOPARITY;
  dcb.StopBits = s.StopBits <= TWOSTOPBITS ? s.StopBits : ONESTOPBIT;
  dcb.XonChar = static_cast<char>(s.XonChar);
  dcb.XoffChar = static_cast<char>(s.XoffChar);
  dcb.ErrorChar = static_cast<char>(s.ReplacedChar);
  return SetCommState(h, &dcb) != 0;
}

}  // namespace

TDeviceChannel::TDeviceChannel() = default;

TDeviceChannel::~TDeviceChannel() { Close(); }

TChannelFailure TDeviceChannel::OpenRaw(const std::string& path) {
  if (IsOpen()) return TChannelFailure::None;
  HANDLE h = OpenOverlapped(path);
  if (!h) {
    FLastError = static_cast<int>(GetLastError());
    return TChannelFailure::Open;
  }
  // A serial port opened as a plain device keeps its line settings; its reads return what has arrived.
  FIsTty = SetFirstByteTimeouts(h);
  return Start(HandleToInt(h), false);
}

TChannelFailure TDeviceChannel::OpenSerial(const std::string& path, const TSerialSettings& settings) {
  if (IsOpen()) return TChannelFailure::None;
  HANDLE h = OpenOverlapped(path);
  if (!h) {
    FLastError = static_cast<int>(GetLastError());
    return TChannelFailure::Open;
  }
  if (!ApplySettings(h, settings) || !SetFirstByteTimeouts(h)) {
    FLastError = static_cast<int>(GetLastError());
    CloseHandle(h);
    return TChannelFailure::Setup;
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  FIsTty = true;
  return Start(HandleToInt(h), true);
}

bool TDeviceChannel::ApplySerial(const TSerialSettings& settings) {
  return IsOpen() && FIsTty && ApplySettings(IntToHandle(FFd), settings);
}

TChannelFailure TDeviceChannel::Start(int fd, bool serial) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop) {
    FLastError = static_cast<int>(GetLastError());
    CloseHandle(IntToHandle(fd));
    return TChannelFailure::Event;
  }
  FFd = fd;
  FStopFd = HandleToInt(stop);
  try {
    FThread = std::thread([this, serial] { ReadLoop(serial); });
  } catch (...) {
    FLastError = ERROR_NOT_ENOUGH_MEMORY;
    CloseHandle(stop);
    CloseHandle(IntToHandle(FFd));
    FFd = FStopFd = -1;
    return TChannelFailure::Thread;
  }
  FLastError = 0;
  return TChannelFailure::None;
}

void TDeviceChannel::ReadLoop(bool serial) {
  uint8_t buf[1024];
  HANDLE h = IntToHandle(FFd);
  for (;;) {
    size_t got = 0;
    DWORD error = 0;
    TIoEnd end = ReadOverlapped(h, buf, sizeof buf, IntToHandle(FStopFd), -1, got, error);
    if (got > 0 && FOnData) FOnData(buf, got);
    if (end == TIoEnd::Woken) return;  // closing: no end notice
    if (end == TIoEnd::Failed) break;
    // A plain device that answers a read with nothing has ended; a port's read waits for its first byte.
    if (got == 0 && !FIsTty) break;
  }
  if (serial) PurgeComm(h, PURGE_RXCLEAR);
  if (FOnEnd) FOnEnd();
}

void TDeviceChannel::Close() {
  if (!IsOpen()) return;
  SetEvent(IntToHandle(FStopFd));
  if (FThread.joinable()) FThread.join();
  std::lock_guard lk(FWriteLock);
  if (FIsTty) PurgeComm(IntToHandle(FFd), PURGE_RXCLEAR | PURGE_RXABORT);
  CloseHandle(IntToHandle(FStopFd));
  CloseHandle(IntToHandle(FFd));
  FFd = FStopFd = -1;
}

bool TDeviceChannel::Write(const uint8_t* data, size_t length, int timeoutMs) {
  std::lock_guard lk(FWriteLock);
  if (!IsOpen()) {
    FLastError = ERROR_INVALID_HANDLE;
    return false;
  }
  DWORD error = 0;
  switch (WriteOverlapped(IntToHandle(FFd), data, length, IntToHandle(FStopFd), timeoutMs, error)) {
    case TIoEnd::Done: FLastError = 0; return true;
    case TIoEnd::TimedOut: FLastError = WAIT_TIMEOUT; return false;
    case TIoEnd::Woken: FLastError = ERROR_OPERATION_ABORTED; return false;
    default: FLastError = static_cast<int>(error); return false;
  }
}

}  // namespace zel::platform

// Serial ports as raw byte channels on Windows: \\.\COMn opened overlapped, 8N1 without flow control; a blocked
// read is woken through an event. Windows has no pseudo-terminals: simulators play devices on Linux only.
#include "platform/uTtyPort.h"

#include <windows.h>

#include "platform/windows/uWinSerial.h"
#include "platform/windows/uWinText.h"

namespace zel::platform {

using namespace windows_detail;

std::string SerialPortDevice(int n) { return "\\\\.\\COM" + std::to_string(n); }

namespace {

bool MakeRaw(HANDLE h, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  return SetCommState(h, &dcb) && SetFirstByteTimeouts(h);
}

}  // namespace

TTtyPort::TTtyPort() = default;
TTtyPort::~TTtyPort() { Close(); }

bool TTtyPort::Open(const std::string& path, int baud) {
  Close();
  switch (baud) {
    case 9600: case 19200: case 38400: case 57600: case 115200: case 230400: case 460800: case 921600: break;
    default: return false;
  }
  HANDLE h = OpenOverlapped(path);
  if (!h) return false;
  HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!wake || !MakeRaw(h, baud)) {
    if (wake) CloseHandle(wake);
    CloseHandle(h);
    return false;
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
  FFd = HandleToInt(h);
  FWakeFd = HandleToInt(wake);
  return true;
}

bool TTtyPort::CreatePseudo() { return false; }

void TTtyPort::Close() {
  if (FFd != -1) CloseHandle(IntToHandle(FFd));
  if (FWakeFd != -1) CloseHandle(IntToHandle(FWakeFd));
  FFd = FWakeFd = FPeerFd = -1;
  FPeerPath.clear();
}

bool TTtyPort::Write(const void* data, size_t len, int timeoutMs) {
  if (FFd == -1) return false;
  DWORD error = 0;
  return WriteOverlapped(IntToHandle(FFd), data, len, IntToHandle(FWakeFd), timeoutMs, error) == TIoEnd::Done;
}

int TTtyPort::Read(void* buf, size_t max, int timeoutMs) {
  if (FFd == -1 || max == 0) return -1;
  if (WaitForSingleObject(IntToHandle(FWakeFd), 0) == WAIT_OBJECT_0) return -1;
  size_t got = 0;
  DWORD error = 0;
  switch (ReadOverlapped(IntToHandle(FFd), buf, max, IntToHandle(FWakeFd), timeoutMs, got, error)) {
    case TIoEnd::Done: return got > 0 ? static_cast<int>(got) : 0;
    case TIoEnd::TimedOut: return 0;
    default: return -1;
  }
}

void TTtyPort::Interrupt() {
  if (FWakeFd != -1) SetEvent(IntToHandle(FWakeFd));
}

}  // namespace zel::platform

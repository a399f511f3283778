// The receipt printer client.
#include "devices/uPosPrinter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "devices/uPosPrinterLib.h"
#include "platform/uCodePage.h"

namespace zel {
namespace {

bool WriteBytes(std::initializer_list<uint8_t> bytes) {
  const uint8_t* p = bytes.begin();
  return zelPosPrinterWrite(p, static_cast<int32_t>(bytes.size())) == 1;
}

}  // namespace

TPosPrtClass::~TPosPrtClass() { Close(); }

bool TPosPrtClass::Open() {
  if (FIsOpen) return false;
  FIsOpen = zelPosPrinterOpen() == 1;
  return FIsOpen;
}

bool TPosPrtClass::Close() {
  zelPosPrinterClose();
  FIsOpen = false;
  return true;
}

std::string TPosPrtClass::GetVer() {
  if (!WriteBytes({0x1D, 0x49, 0x41})) return {};
  uint8_t buf[101] = {};
  int32_t n = zelPosPrinterRead(buf, 100, 200);
  if (n <= 0) return {};
  const uint8_t* end = std::find(buf, buf + sizeof buf, uint8_t(0));
  std::string text = platform::AnsiToUtf8(std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(end - buf)));
  size_t us = text.find('_');
  return us == std::string::npos ? text : text.substr(us + 1);
}

bool TPosPrtClass::SelfTestPage() { return WriteBytes({0x1D, 0x28, 0x41, 0x02, 0x00, 0x00, 0x02}); }
bool TPosPrtClass::Module() { return WriteBytes({0x12, 0x56}); }
bool TPosPrtClass::CashBoxOpen() { return zelPosPrinterOpenCashDrawer() == 1; }

}  // namespace zel

// The scripted exports, defined in place of the printer library.
#include "tests/unit/devices/uFakePrinterSdk.h"

#include <algorithm>
#include <cstring>

#include "printersdk/include/zelprintersdk.h"

namespace zel::test {

TFakePrinter& FakeLabel() {
  static TFakePrinter p;
  return p;
}

TFakePrinter& FakePos() {
  static TFakePrinter p;
  return p;
}

namespace {

int32_t Write(TFakePrinter& p, const void* data, int32_t length) {
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
  p.Calls.push_back("Write");
  p.Writes.push_back(bytes);
  if (p.WriteResult != 1) return p.WriteResult;
  auto it = p.Answers.find(bytes);
  p.HasReply = it != p.Answers.end();
  p.Held = p.HasReply ? it->second : std::string();
  return 1;
}

int32_t Read(TFakePrinter& p, void* buffer, int32_t size, int32_t timeoutMs) {
  p.Calls.push_back("Read " + std::to_string(size) + " " + std::to_string(timeoutMs));
  if (!p.HasReply) return -1;
  int32_t n = std::min<int32_t>(size, static_cast<int32_t>(p.Held.size()));
  if (n > 0) std::memcpy(buffer, p.Held.data(), static_cast<size_t>(n));
  return size == 0 ? static_cast<int32_t>(p.Held.size()) : n;
}

}  // namespace
}  // namespace zel::test

using zel::test::FakeLabel;
using zel::test::FakePos;

extern "C" {

int32_t zelLabelPrinterOpen(void) {
  FakeLabel().Calls.push_back("Open");
  return FakeLabel().OpenResult;
}
void zelLabelPrinterClose(void) { FakeLabel().Calls.push_back("Close"); }
int32_t zelLabelPrinterStatus(void) {
  FakeLabel().Calls.push_back("Status");
  return FakeLabel().StatusResult;
}
int32_t zelLabelPrinterWrite(const void* data, int32_t length) { return zel::test::Write(FakeLabel(), data, length); }
int32_t zelLabelPrinterRead(void* buffer, int32_t size, int32_t timeoutMs) {
  return zel::test::Read(FakeLabel(), buffer, size, timeoutMs);
}

int32_t zelPosPrinterOpen(void) {
  FakePos().Calls.push_back("Open");
  return FakePos().OpenResult;
}
void zelPosPrinterClose(void) { FakePos().Calls.push_back("Close"); }
int32_t zelPosPrinterWrite(const void* data, int32_t length) { return zel::test::Write(FakePos(), data, length); }
int32_t zelPosPrinterRead(void* buffer, int32_t size, int32_t timeoutMs) {
  return zel::test::Read(FakePos(), buffer, size, timeoutMs);
}
int32_t zelPosPrinterOpenCashDrawer(void) {
  FakePos().Calls.push_back("Drawer");
  return FakePos().WriteResult;
}

}  // extern "C"

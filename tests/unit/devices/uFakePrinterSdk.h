// Scripted printers behind the zelprintersdk exports that the clients import: each write is recorded and
// makes the scripted answer for those exact bytes the reply that the next reads see.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zel::test {

struct TFakePrinter {
  int32_t OpenResult = 1;
  int32_t WriteResult = 1;
  int32_t StatusResult = 0;
  std::map<std::string, std::string> Answers;  // command bytes -> reply bytes
  std::vector<std::string> Writes;
  std::vector<std::string> Calls;  // "Open", "Close", "Status", "Write", "Read <size> <timeout>", "Drawer"
  std::string Held;
  bool HasReply = false;

  void Reset() { *this = TFakePrinter(); }
};

TFakePrinter& FakeLabel();
TFakePrinter& FakePos();

}  // namespace zel::test

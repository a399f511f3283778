// TPosPrtClass, the receipt printer client: firmware version, self-test page, cash drawer, over the receipt
// exports of zelprintersdk. It catches nothing and logs nothing: the library logs each call.
#pragma once
#include <string>

namespace zel {

class TPosPrtClass {
 public:
  TPosPrtClass() = default;
  // Closes the printer.
  virtual ~TPosPrtClass();
  TPosPrtClass(const TPosPrtClass&) = delete;
  TPosPrtClass& operator=(const TPosPrtClass&) = delete;

  // False, without touching the printer, when already open.
  bool Open();
  bool Close();  // always true
  bool isOpen() const { return FIsOpen; }

  // The firmware version: what follows the first "_" of the answer (the whole answer when there is none).
  std::string GetVer();
  bool SelfTestPage();
  bool Module();
  bool CashBoxOpen();

 private:
  bool FIsOpen = false;
};

}  // namespace zel

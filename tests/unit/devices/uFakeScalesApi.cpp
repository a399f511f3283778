// The scripted module's function table.
#include "tests/unit/devices/uFakeScalesApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zel::test {
namespace {

std::string Hex(const void* data, int32_t len) {
  std::string out;
  char b[3];
  for (int32_t i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const unsigned char*>(data)[i]);
    out += b;
  }
  return out;
}

int32_t Send(uint32_t command, int32_t, const void* input, int32_t inputLength, void* output) {
  auto& m = TFakeModule::Get();
  char name[16];
  std::snprintf(name, sizeof name, "%08X", command);
  m.Calls.push_back(std::string("Send ") + name);
  m.SentInputs.push_back(input ? Hex(input, inputLength) : std::string());
  auto it = m.Answers.find(command);
  if (it == m.Answers.end()) return 0;
  if (output && !it->second.Output.empty()) std::memcpy(output, it->second.Output.data(), it->second.Output.size());
  return it->second.Result;
}

int32_t SetCallBack(TZEL_ModuleCallBack cb) {
  TFakeModule::Get().Callback = cb;
  TFakeModule::Get().Calls.push_back("SetCallBack");
  return 1;
}

int32_t Close() {
  TFakeModule::Get().Calls.push_back("Close");
  return 1;
}

int32_t Open(const char* port) {
  TFakeModule::Get().Calls.push_back(std::string("Open ") + port);
  return TFakeModule::Get().OpenResult;
}

int32_t Auto() {
  TFakeModule::Get().Calls.push_back("Auto");
  return TFakeModule::Get().AutoResult;
}

int32_t Zero() {
  TFakeModule::Get().Calls.push_back("Zero");
  return TFakeModule::Get().ZeroResult;
}

int32_t Tare() {
  TFakeModule::Get().Calls.push_back("Tare");
  return 1;
}

int32_t ExitTare() {
  TFakeModule::Get().Calls.push_back("ExitTare");
  return 1;
}

}  // namespace

TFakeModule& TFakeModule::Get() {
  static TFakeModule m;
  return m;
}

void TFakeModule::Reset() { *this = TFakeModule(); }

TScalesApi TFakeModule::Api() {
  TScalesApi api;
  api.ZEL_ModuleSend = &Send;
  api.ZEL_SetModuleCallBack = &SetCallBack;
  api.ZEL_Close = &Close;
  api.ZEL_Open = &Open;
  api.ZEL_SetAutoMode = &Auto;
  api.ZEL_Tare = &Tare;
  api.ZEL_Zero = &Zero;
  api.ZEL_ExitTare = &ExitTare;
  return api;
}

int TFakeModule::Count(const std::string& call) const {
  return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
}

std::string TFakeModule::Ints(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values)
    for (int b = 0; b < 4; ++b) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * b));
  return out;
}

}  // namespace zel::test

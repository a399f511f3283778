// A scripted weighing module behind the ScalesSDK function table: records every call, answers from a script.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devices/uScalesLib.h"

namespace zel::test {

struct TFakeModule {
  struct TAnswer {
    int32_t Result = 1;
    std::string Output;  // bytes copied to the output address
  };
  std::map<uint32_t, TAnswer> Answers;  // by command; a command without an entry is refused (0)
  int32_t OpenResult = 1;
  int32_t AutoResult = 1;
  int32_t ZeroResult = 1;
  std::vector<std::string> Calls;          // "Open COM2", "Send 50020000", "Close", ...
  std::vector<std::string> SentInputs;     // hex of each ModuleSend input
  TZEL_ModuleCallBack Callback = nullptr;

  static TFakeModule& Get();
  void Reset();
  static TScalesApi Api();
  int Count(const std::string& call) const;
  static std::string Ints(std::initializer_list<int32_t> values);  // little-endian output bytes
};

}  // namespace zel::test

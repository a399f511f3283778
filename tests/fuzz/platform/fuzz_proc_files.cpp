// Fuzz target: the readers of the kernel's /proc files: /proc/stat (ParseCpuTimes), /proc/meminfo
// (ParseMemInfoKiB), /proc/<pid>/stat (ParseProcStat) and /proc/net/route
// (ParseDefaultGateways). The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/uChildProcess.h"
#include "platform/linux/uProcFiles.h"
#include "platform/uCpuStat.h"
#include "platform/uNetAdapters.h"
#include "platform/uOsSystem.h"

using namespace zel::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream in(text);
  switch (data[0] % 4) {
    case 0:
      if (auto t = ParseCpuTimes(in); t && t->Busy > t->Total) __builtin_trap();
      break;
    case 1:
      (void)ParseMemInfoKiB(in, "MemTotal:");
      break;
    case 2:
      (void)ParseProcStat(text, 100, 4096);
      break;
    default:
      for (const auto& [iface, gateway] : ParseDefaultGateways(in))
        if (gateway.empty()) __builtin_trap();
      break;
  }
  return 0;
}

// The common ways of running a program, built on TChildProcess alone.
#include "platform/uChildProcess.h"

namespace zel::platform {

TSpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds wait, bool /*visible*/, std::stop_token stop) {
  TSpawnResult res;
  TChildProcess child;
  if (!child.Start(program, args)) return res;
  res.Started = true;
  if (auto code = child.Wait(wait, std::move(stop))) {
    res.Exited = true;
    res.ExitCode = *code;
  } else {
    child.Release();
  }
  return res;
}

}  // namespace zel::platform

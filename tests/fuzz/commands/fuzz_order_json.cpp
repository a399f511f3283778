// Fuzz target: the command executor's analysis of command texts from the cloud, and the dispatch of what it
// recognised, with neighbours that answer nothing. Any crash, leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "agent/commands/uOrderExecute.h"
#include "platform/uMainLoop.h"
#include "tests/fakes/uNoCloud.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zel::test::TNoCloud cloud;
  static zel::test::TNoApps apps;
  static zel::platform::TMainLoop loop;
  static zel::TOrdExutClass exec({cloud, apps, loop, nullptr, nullptr});
  zel::TOrderMeg m;
  exec.OrderJsonAnalysis(std::string(reinterpret_cast<const char*>(data), size), m);
  // The power commands would switch this machine off, and the transfers would fetch the addresses the input
  // names (with pauses between attempts); everything else is safe to run with neighbours that answer nothing.
  static const std::set<std::string> kNotRun = {"poweroff",   "restartDevice",   "undoShutdown", "undoRestart",
                                                "installApp", "filesDistribute", "ai_distribute"};
  if (!kNotRun.count(m.OrderName)) exec.OrderExecute(m);
  return 0;
}

// The runs of a shutdown tool that counts in seconds: a new power-off or restart first cancels the pending one.
#include "platform/uPowerControl.h"

#include <gtest/gtest.h>

namespace zel::platform {
namespace {

TEST(ShutdownTool, CancelsThenSchedules) {
  struct TCase {
    TPowerAction Action;
    int Seconds;
    std::vector<std::string> Runs;
  } cases[] = {
      {TPowerAction::PowerOff, 60, {"/a", "/s /f /t 60"}},
      {TPowerAction::Restart, 0, {"/a", "/r /f /t 0"}},
      {TPowerAction::Restart, 315360000, {"/a", "/r /f /t 315360000"}},
  };
  for (auto& c : cases) EXPECT_EQ(ShutdownToolRuns(c.Action, c.Seconds), c.Runs) << c.Seconds;
  EXPECT_STREQ(kShutdownCancelParameters, "/a");
}

}  // namespace
}  // namespace zel::platform

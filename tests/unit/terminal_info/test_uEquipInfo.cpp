// TEquipInfoClass: the equipment record and the access points of the WLAN scan with their signal in dBm.
#include "agent/terminal_info/uEquipInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel {
namespace {

TEST(WlanScan, SignalPercentToDbmTruncatesTowardZero) {
  const std::pair<int, const char*> cases[] = {{100, "-50"}, {81, "-59"}, {0, "-100"}, {1, "-99"}, {99, "-50"}};
  for (auto [q, dbm] : cases) EXPECT_EQ(TEquipInfoClass::SignalToDbm(q), dbm) << q;
}

TEST(WlanScan, AccessPointsWithTheirSignalInDbm) {
  TWlanInfoArr arr;
  TEquipInfoClass::AddAccessPoints({{"AA:BB:CC:00:11:22", "81"}, {"12:34:56:78:9A:BC", ""}, {"12:34:56:78:9A:BD", "0"}},
                                   arr);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"AA:BB:CC:00:11:22", "-59"}, {"12:34:56:78:9A:BC", ""}, {"12:34:56:78:9A:BD", "-100"}};
  ASSERT_EQ(arr.size(), want.size());
  for (size_t i = 0; i < arr.size(); ++i) {
    EXPECT_EQ(arr[i].Mac, want[i].first);
    EXPECT_EQ(arr[i].dBm, want[i].second);
  }
}

TEST(WlanScan, BadSignalStopsWithTheEntriesReadSoFar) {
  TWlanInfoArr arr;
  EXPECT_THROW(TEquipInfoClass::AddAccessPoints(
                   {{"AA:BB:CC:00:11:22", "81"}, {"11:22:33:44:55:66", "strong"}, {"77:88:99:AA:BB:CC", "50"}}, arr),
               std::invalid_argument);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0].dBm, "-59");
  EXPECT_EQ(arr[1].Mac, "11:22:33:44:55:66");
  EXPECT_EQ(arr[1].dBm, "");
}

TEST(EquipInfo, SoftwareVersionAndSystemVersionOnly) {
  TEquipInfoClass c;
  TEquipInfo e;
  e.PLCversion = "left over";
  EXPECT_TRUE(c.GetEquipInfo(e));
  EXPECT_EQ(e.SoftwareVersion, "1.0.5");
  EXPECT_EQ(e.aSysVersion, 0);  // Linux is no Windows generation
  EXPECT_NE(e.lSysVersion.find("Linux "), std::string::npos);
  for (auto* f : {&e.FirmwareVersion, &e.PLCversion, &e.HMIversion, &e.Motioncontrolversion,
                  &e.MotioncontrolFPGAversion, &e.Nozzlecontrolversion, &e.NozzlecontrolFPGAversion, &e.fpgaVersion,
                  &e.pHardWareVersion, &e.tHardWareVersion, &e.boardCard, &e.PanelVersion, &e.WifiVersion})
    EXPECT_EQ(*f, "");
}

}  // namespace
}  // namespace zel

// TEquipInfoClass: the equipment record and the reading of the WLAN tool's terse listing.
#include "agent/terminal_info/uEquipInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel {
namespace {

TEST(WlanScan, SignalPercentToDbmTruncatesTowardZero) {
  const std::pair<int, const char*> cases[] = {{100, "-50"}, {81, "-59"}, {0, "-100"}, {1, "-99"}, {99, "-50"}};
  for (auto [q, dbm] : cases) EXPECT_EQ(TEquipInfoClass::SignalToDbm(q), dbm) << q;
}

TEST(WlanScan, ReadsListings) {
  struct TCase {
    const char* Name;
    const char* Output;
    std::vector<std::pair<std::string, std::string>> Entries;
  };
  const TCase cases[] = {
      {"two access points", "AA\\:BB\\:CC\\:00\\:11\\:22:81\r\n12\\:34\\:56\\:78\\:9A\\:BC:100\r\n",
       {{"AA:BB:CC:00:11:22", "-59"}, {"12:34:56:78:9A:BC", "-50"}}},
      {"a BSSID without signal, then one with", "AA\\:BB\\:CC\\:00\\:11\\:22:\nAA\\:BB\\:CC\\:00\\:11\\:23:40\n",
       {{"AA:BB:CC:00:11:22", ""}, {"AA:BB:CC:00:11:23", "-80"}}},
      {"a BSSID line without any separator", "AA\\:BB\\:CC\\:00\\:11\\:22\n", {{"AA:BB:CC:00:11:22", ""}}},
      {"a signal before any BSSID is ignored", ":77\nAA\\:BB\\:CC\\:00\\:11\\:22:0\n", {{"AA:BB:CC:00:11:22", "-100"}}},
      {"a percent sign and blanks are tolerated", " AA\\:BB\\:CC\\:00\\:11\\:22 : 81 % \n", {{"AA:BB:CC:00:11:22", "-59"}}},
      {"blank lines only", "\r\n\r\n", {}},
  };
  for (auto& k : cases) {
    TWlanInfoArr arr;
    TEquipInfoClass::ParseWlanList(k.Output, arr);
    ASSERT_EQ(arr.size(), k.Entries.size()) << k.Name;
    for (size_t i = 0; i < arr.size(); ++i) {
      EXPECT_EQ(arr[i].Mac, k.Entries[i].first) << k.Name;
      EXPECT_EQ(arr[i].dBm, k.Entries[i].second) << k.Name;
    }
  }
}

TEST(WlanScan, BadSignalStopsWithTheEntriesReadSoFar) {
  TWlanInfoArr arr;
  EXPECT_THROW(TEquipInfoClass::ParseWlanList("AA\\:BB\\:CC\\:00\\:11\\:22:81\n11\\:22\\:33\\:44\\:55\\:66:strong\n"
                                              "77\\:88\\:99\\:AA\\:BB\\:CC:50\n",
                                              arr),
               std::runtime_error);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0].dBm, "-59");
  EXPECT_EQ(arr[1].Mac, "11:22:33:44:55:66");
  EXPECT_EQ(arr[1].dBm, "");
}

TEST(WlanScan, TerseFieldsHonourEscapes) {
  EXPECT_EQ(SplitTerseFields("a\\:b:c\\\\d:"), (std::vector<std::string>{"a:b", "c\\d", ""}));
  EXPECT_EQ(SplitTerseFields(""), (std::vector<std::string>{""}));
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

// The readers of NetworkManager's terse output behind the connection names and the WLAN scan.
#include "platform/linux/uNetworkManager.h"

#include <gtest/gtest.h>

namespace zel::platform {
namespace {

TEST(WlanScan, ReadsListings) {
  struct TCase {
    const char* Name;
    const char* Output;
    std::vector<std::pair<std::string, std::string>> Entries;  // BSSID, signal
  };
  const TCase cases[] = {
      {"two access points", "AA\\:BB\\:CC\\:00\\:11\\:22:81\r\n12\\:34\\:56\\:78\\:9A\\:BC:100\r\n",
       {{"AA:BB:CC:00:11:22", "81"}, {"12:34:56:78:9A:BC", "100"}}},
      {"a BSSID without signal, then one with", "AA\\:BB\\:CC\\:00\\:11\\:22:\nAA\\:BB\\:CC\\:00\\:11\\:23:40\n",
       {{"AA:BB:CC:00:11:22", ""}, {"AA:BB:CC:00:11:23", "40"}}},
      {"a BSSID line without any separator", "AA\\:BB\\:CC\\:00\\:11\\:22\n", {{"AA:BB:CC:00:11:22", ""}}},
      {"a signal before any BSSID is ignored", ":77\nAA\\:BB\\:CC\\:00\\:11\\:22:0\n", {{"AA:BB:CC:00:11:22", "0"}}},
      {"a percent sign and blanks are tolerated", " AA\\:BB\\:CC\\:00\\:11\\:22 : 81 % \n", {{"AA:BB:CC:00:11:22", "81"}}},
      {"blank lines only", "\r\n\r\n", {}},
      {"a signal that is no number is passed on as listed",
       "AA\\:BB\\:CC\\:00\\:11\\:22:81\n11\\:22\\:33\\:44\\:55\\:66:strong\n",
       {{"AA:BB:CC:00:11:22", "81"}, {"11:22:33:44:55:66", "strong"}}},
  };
  for (auto& k : cases) {
    auto points = ParseWifiList(k.Output);
    ASSERT_EQ(points.size(), k.Entries.size()) << k.Name;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].Bssid, k.Entries[i].first) << k.Name;
      EXPECT_EQ(points[i].Signal, k.Entries[i].second) << k.Name;
    }
  }
}

TEST(WlanScan, TerseFieldsHonourEscapes) {
  EXPECT_EQ(SplitTerseFields("a\\:b:c\\\\d:"), (std::vector<std::string>{"a:b", "c\\d", ""}));
  EXPECT_EQ(SplitTerseFields(""), (std::vector<std::string>{""}));
}

TEST(WlanScan, NothingPrintedIsNoScan) {
  EXPECT_FALSE(ScanAccessPoints([](const std::string&) { return std::string(); }));
  auto points = ScanAccessPoints([](const std::string&) { return std::string("AA\\:BB\\:CC\\:00\\:11\\:22:81\r\n"); });
  ASSERT_TRUE(points);
  ASSERT_EQ(points->size(), 1u);
}

TEST(ConnectionNames, TerseDeviceStatus) {
  auto names = ParseConnectionNames("eth0:有线连接 1\r\nwlan0:Shop\\:5G\nlo:lo\ndocker0:--\np2p-dev-wlan0:\n\n");
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"eth0", "有线连接 1"}, {"wlan0", "Shop:5G"}, {"lo", "lo"}}));
}

}  // namespace
}  // namespace zel::platform

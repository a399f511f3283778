// The readers of NetworkManager's terse output behind the connection names and the WLAN scan, and of the WLAN
// tool's filtered BSSID listing of systems that scan through it.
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

TEST(WlanScan, ReadsTheFilteredBssidListing) {
  struct TCase {
    const char* Name;
    const char* Output;
    std::vector<std::pair<std::string, std::string>> Entries;  // BSSID, signal
  };
  const TCase cases[] = {
      {"two access points, each with its signal",
       "    BSSID 1                 : aa:bb:cc:00:11:22\r\n         信号             : 100%  \r\n"
       "    BSSID 1                 : 12:34:56:78:9a:bc\r\n         信号             : 81%  \r\n",
       {{"aa:bb:cc:00:11:22", "100"}, {"12:34:56:78:9a:bc", "81"}}},
      {"a BSSID followed by another leaves the first without signal",
       "BSSID 1 : aa:bb:cc:00:11:22\r\nBSSID 2 : aa:bb:cc:00:11:23\r\n信号 : 0%\r\n",
       {{"aa:bb:cc:00:11:22", ""}, {"aa:bb:cc:00:11:23", "0"}}},
      {"a signal line before any BSSID is ignored", "信号 : 40%\r\nBSSID 1 : aa:bb:cc:00:11:22\r\n",
       {{"aa:bb:cc:00:11:22", ""}}},
      {"the signal is taken from the second character after the colon", "BSSID 1 : 01:02:03:04:05:06\n信号 :77 %\n",
       {{"01:02:03:04:05:06", "7"}}},
      {"a signal that is no number is passed on as listed", "BSSID 1 : 01:02:03:04:05:06\n信号 : strong%\n",
       {{"01:02:03:04:05:06", "strong"}}},
      {"lines without a colon and English labels read nothing", "BSSID none\nSignal : 81%\n", {}},
      {"English listing: BSSIDs without signal", "    BSSID 1 : aa:bb:cc:00:11:22\r\n    Signal : 81%\r\n",
       {{"aa:bb:cc:00:11:22", ""}}},
  };
  for (auto& k : cases) {
    auto points = ParseBssidLines(k.Output);
    ASSERT_EQ(points.size(), k.Entries.size()) << k.Name;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].Bssid, k.Entries[i].first) << k.Name;
      EXPECT_EQ(points[i].Signal, k.Entries[i].second) << k.Name;
    }
  }
}

TEST(ConnectionNames, TerseDeviceStatus) {
  auto names = ParseConnectionNames("eth0:有线连接 1\r\nwlan0:Shop\\:5G\nlo:lo\ndocker0:--\np2p-dev-wlan0:\n\n");
  EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                       {"eth0", "有线连接 1"}, {"wlan0", "Shop:5G"}, {"lo", "lo"}}));
}

}  // namespace
}  // namespace zel::platform

// The adapter list, the hardware addresses, the first local address, the ICMP echo and the WLAN scan's command,
// against the machine's own network stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

#include "platform/uIcmpEcho.h"
#include "platform/uNetAdapters.h"
#include "platform/uNetworkManager.h"

using namespace zel::platform;
using namespace std::chrono_literals;

TEST(NetAdapters, ListsTheLoopbackWithItsAddressAndMask) {
  const auto adapters = ListNetAdapters();
  auto loopback = std::find_if(adapters.begin(), adapters.end(), [](const TNetAdapter& a) {
    return std::find(a.IPv4.begin(), a.IPv4.end(), "127.0.0.1") != a.IPv4.end();
  });
  ASSERT_NE(loopback, adapters.end()) << "no adapter holds 127.0.0.1 among " << adapters.size();
  EXPECT_EQ(loopback->Kind, TNetAdapter::TKind::Other);
  EXPECT_FALSE(loopback->Name.empty());
  ASSERT_EQ(loopback->Netmasks.size(), loopback->IPv4.size());
  const auto at = std::find(loopback->IPv4.begin(), loopback->IPv4.end(), "127.0.0.1") - loopback->IPv4.begin();
  EXPECT_EQ(loopback->Netmasks[static_cast<size_t>(at)], "255.0.0.0");
  for (const auto& a : adapters) EXPECT_GT(a.Index, 0) << a.Name;
}

TEST(NetAdapters, FirstLocalAddressIsOneOfTheListedOnes) {
  const std::string ip = FirstLocalIPv4();
  ASSERT_FALSE(ip.empty());
  bool listed = false;
  for (const auto& a : ListNetAdapters()) listed = listed || std::find(a.IPv4.begin(), a.IPv4.end(), ip) != a.IPv4.end();
  EXPECT_TRUE(listed) << ip;
}

TEST(NetAdapters, HardwareAddressesComeFromTheAdapterTable) {
  // The table holds real adapters only (no loopback); each address has the adapter's own length.
  for (const auto& a : ListHardwareAddresses()) EXPECT_LE(a.HardwareAddress.size(), 8u) << a.Name;
}

TEST(IcmpEcho, TheLoopbackAnswers) {
  auto rtt = IcmpEcho("127.0.0.1", "1234", 1000ms);
  ASSERT_TRUE(rtt.has_value()) << "no echo reply from 127.0.0.1";
  EXPECT_GE(*rtt, 0.0);
}

TEST(IcmpEcho, ABadAddressThrowsAndAStopAnswersNothing) {
  EXPECT_THROW(IcmpEcho("10.2.33", "1234", 1000ms), std::runtime_error);
  EXPECT_THROW(IcmpEcho("localhost", "1234", 1000ms), std::runtime_error);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(IcmpEcho("127.0.0.1", "1234", 1000ms, stop.get_token()).has_value());
}

TEST(WlanScan, RunsTheFilteredListingAndReadsIt) {
  std::string asked;
  const auto points = ScanAccessPoints([&](const std::string& line) {
    asked = line;
    return std::string("    BSSID 1                 : aa:bb:cc:00:11:22\r\n         信号             : 81%  \r\n");
  });
  EXPECT_EQ(asked, "netsh wlan show networks mode=bssid | findstr /r \"BSSID 信号\"");
  ASSERT_TRUE(points.has_value());
  ASSERT_EQ(points->size(), 1u);
  EXPECT_EQ((*points)[0].Bssid, "aa:bb:cc:00:11:22");
  EXPECT_EQ((*points)[0].Signal, "81");
  EXPECT_FALSE(ScanAccessPoints([](const std::string&) { return std::string(); }).has_value());
  EXPECT_TRUE(ConnectionNames([](const std::string&) { return std::string("x"); }).empty());
}

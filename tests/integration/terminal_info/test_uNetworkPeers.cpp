// Network and equipment measurements against real peers: a loopback HTTP server for the probe and the IP
// echo, ICMP echo to 127.0.0.1, the kernel's adapters, and a fake nmcli for the WLAN scan and friendly names.
#include <gtest/gtest.h>

#include <future>

#include "TerminalInfoPeers.h"
#include "agent/terminal_info/uEquipInfo.h"
#include "agent/terminal_info/uNetworkInfo.h"
#include "platform/uIcmpEcho.h"
#include "platform/uNetAdapters.h"

namespace zel {
namespace {

TNetworkInfoSources Sources(test::TLoopbackHttp& http) {
  TNetworkInfoSources s;
  s.PingTarget = "127.0.0.1";
  s.IpEchoUrl = http.Url("/ip");
  s.ProbeUrl = http.Url("/ok");
  return s;
}

// ICMP needs an unprivileged ICMP socket or the right to a raw one; root has the latter.
bool IcmpAllowed() {
  try {
    platform::IcmpEcho("127.0.0.1", "1234", std::chrono::milliseconds(1000));
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TEST(ReachabilityProbe, SuccessStatusesOnlyAndNothingLogged) {
  test::TLoopbackHttp http;
  test::TLogCapture log;
  const std::pair<std::string, bool> cases[] = {{http.Url("/ok"), true},
                                                {http.Url("/missing"), false},
                                                {http.Url("/moved"), false},
                                                {test::ClosedPortUrl(), false}};
  for (auto& [url, reachable] : cases) {
    auto s = Sources(http);
    s.ProbeUrl = url;
    EXPECT_EQ(TNetworkInfoClass(s).IsConntInt(), reachable) << url;
  }
  EXPECT_EQ(log.Text().find("IsConntInt"), std::string::npos);
}

// The probe runs every 2 s: one connection serves while it lives, and a kept connection that falls silent (its
// link died under it) never makes a reachable host look unreachable.
TEST(ReachabilityProbe, KeepsItsConnectionAndAsksANewOneWhenItFallsSilent) {
  struct TCase {
    bool SilentAfterFirst;
    int Connections;
    int Requests;
  };
  for (const TCase& c : {TCase{false, 1, 4}, TCase{true, 4, 7}}) {
    test::TKeepAliveHttp http(c.SilentAfterFirst);
    TNetworkInfoSources s;
    s.ProbeUrl = http.Url("/");
    TNetworkInfoClass net(s);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(net.IsConntInt()) << "probe " << i << ", silent " << c.SilentAfterFirst;
    EXPECT_EQ(http.Connections(), c.Connections) << c.SilentAfterFirst;
    EXPECT_EQ(http.Requests(), c.Requests) << c.SilentAfterFirst;
  }
  // A server that ends kept connections after a few requests (this one after 5) and error statuses on a kept
  // connection are answers as on a new one.
  test::TLoopbackHttp http;
  auto s = Sources(http);
  TNetworkInfoClass net(s);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(net.IsConntInt()) << i;
  TNetworkInfoSources missing = s;
  missing.ProbeUrl = http.Url("/missing");
  TNetworkInfoClass other(missing);
  EXPECT_FALSE(other.IsConntInt());
  EXPECT_FALSE(other.IsConntInt());
}

TEST(ReachabilityProbe, ShutdownEndsAProbeInProgress) {
  test::TLoopbackHttp http;
  auto s = Sources(http);
  s.ProbeUrl = http.Url("/hang");
  std::stop_source stop;
  TNetworkInfoClass c(s, stop.get_token());
  auto probe = std::async(std::launch::async, [&] { return c.IsConntInt(); });
  ASSERT_TRUE(http.WaitHanging());
  stop.request_stop();
  // The server still holds the request: only the stop can have ended the probe.
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(probe.get());
  http.Release();
}

TEST(PublicAddress, BodyUnchangedOrEmptyWithALogLine) {
  test::TLoopbackHttp http;
  auto s = Sources(http);
  EXPECT_EQ(TNetworkInfoClass(s).GetExtraIp(), test::TLoopbackHttp::kEchoedIp);

  test::TLogCapture log;
  s.IpEchoUrl = http.Url("/missing");
  EXPECT_EQ(TNetworkInfoClass(s).GetExtraIp(), "");
  EXPECT_TRUE(log.HasMessage("TNetworkInfoClass.GetExtraIp: HTTP status 404"));
  s.IpEchoUrl = test::ClosedPortUrl();
  EXPECT_EQ(TNetworkInfoClass(s).GetExtraIp(), "");
  EXPECT_NE(log.Text().find("] >> TNetworkInfoClass.GetExtraIp: Couldn't connect to server"), std::string::npos);
}

TEST(PingDelay, EchoToLoopback) {
  if (!IcmpAllowed()) GTEST_SKIP() << "this user may open no ICMP socket";
  test::TLoopbackHttp http;
  TNetworkInfoClass c(Sources(http));
  std::vector<std::string> seen;
  c.SetOnNetCollEvent([&](const std::string& t) { seen.push_back(t); });
  int delay = c.GetDelayCalculator();
  EXPECT_GE(delay, 0);
  ASSERT_EQ(seen.size(), 1u);
  const std::string label = "延迟:";
  ASSERT_EQ(seen[0].rfind(label, 0), 0u) << seen[0];
  EXPECT_TRUE(test::IsTwoDecimals(seen[0].substr(label.size()))) << seen[0];
  EXPECT_EQ(std::stoi(seen[0].substr(label.size())), delay);
}

TEST(PingDelay, NoReplyGivesMinusOne) {
  if (!IcmpAllowed()) GTEST_SKIP() << "this user may open no ICMP socket";
  test::TLoopbackHttp http;
  auto s = Sources(http);
  s.PingTarget = "198.51.100.1";  // documentation range: no host answers, with or without a route
  s.PingTimeout = std::chrono::milliseconds(300);
  EXPECT_EQ(TNetworkInfoClass(s).GetDelayCalculator(), -1);
}

TEST(LocalAddress, FirstIPv4OfTheHost) {
  test::TLoopbackHttp http;
  TNetworkInfoClass c(Sources(http));
  std::vector<std::string> seen;
  c.SetOnNetCollEvent([&](const std::string& t) { seen.push_back(t); });
  std::string ip = c.GetLocalIp();
  EXPECT_TRUE(test::IsDottedQuad(ip)) << ip;
  EXPECT_EQ(seen, std::vector<std::string>{"内网IP:" + ip});
}

// The adapters that can decide the connection kind: up, with an IPv4 address, Ethernet or 802.11.
std::vector<platform::TNetAdapter> Candidates() {
  std::vector<platform::TNetAdapter> out;
  auto all = platform::ListNetAdapters();
  for (size_t i = 0; i < all.size() && i < 10; ++i)
    if (all[i].Up && !all[i].IPv4.empty() && all[i].Kind != platform::TNetAdapter::TKind::Other)
      out.push_back(all[i]);
  return out;
}

TEST(ConnectionKind, FriendlyNamesFromNetworkManager) {
  auto candidates = Candidates();
  bool wired = std::any_of(candidates.begin(), candidates.end(),
                           [](auto& a) { return a.Kind == platform::TNetAdapter::TKind::Ethernet; });
  if (!wired) GTEST_SKIP() << "no active wired adapter on this machine";
  test::TFakeNmcli nmcli;
  std::string status;
  for (auto& a : platform::ListNetAdapters())
    status += a.Name + ":" + (a.Kind == platform::TNetAdapter::TKind::Ethernet ? "有线连接 1" : "--") + "\n";
  nmcli.SetStatus(status);
  test::TLoopbackHttp http;
  TNetworkInfoClass c(Sources(http));
  std::vector<std::string> seen;
  c.SetOnNetCollEvent([&](const std::string& t) { seen.push_back(t); });
  EXPECT_EQ(c.GetNetworkConnectionType(), "以太网");
  EXPECT_EQ(seen, std::vector<std::string>{"网络状态:以太网"});
}

TEST(ConnectionKind, InterfaceNameWithoutNetworkManager) {
  test::TFakeNmcli nmcli;  // the tool fails: no service
  test::TLoopbackHttp http;
  std::string kind = TNetworkInfoClass(Sources(http)).GetNetworkConnectionType();
  auto candidates = Candidates();
  if (candidates.empty()) {
    EXPECT_EQ(kind, "");
  } else {
    EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(), [&](auto& a) { return a.Name == kind; })) << kind;
  }
}

TEST(NetworkInfo, EveryFieldFilled) {
  test::TLoopbackHttp http;
  test::TFakeNmcli nmcli;
  TNetworkInfoClass c(Sources(http));
  TNetWorkinfo n;
  n.wlanssid = "stale";
  n.wlanrssi = 7;
  n.wlanfrequency = 2.4;
  EXPECT_TRUE(c.GetNetworkInfo(n));
  if (IcmpAllowed()) {
    EXPECT_GE(n.delaycalculator, 0);
  }
  EXPECT_EQ(n.wlanssid, "");
  EXPECT_TRUE(test::IsDottedQuad(n.ip)) << n.ip;
  EXPECT_EQ(n.extraip, test::TLoopbackHttp::kEchoedIp);
  EXPECT_TRUE(n.wlanmac.empty() || test::IsMacText(n.wlanmac)) << n.wlanmac;
  EXPECT_EQ(n.wlanrssi, 0);
  EXPECT_EQ(n.wlanfrequency, 0.0);
}

TEST(AdapterTable, IndexedFromOneWithMacTexts) {
  test::TLoopbackHttp http;
  auto table = TNetworkInfoClass(Sources(http)).GetAdapterTable();
  ASSERT_FALSE(table.empty());  // at least the loopback adapter
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].Index, static_cast<int>(i) + 1);
    EXPECT_FALSE(table[i].AdapterName.empty());
  }
  auto lo = std::find_if(table.begin(), table.end(), [](auto& a) { return a.AdapterName == "lo"; });
  ASSERT_NE(lo, table.end());
  EXPECT_EQ(lo->IPAddress, "127.0.0.1");
  EXPECT_EQ(lo->Subnetmask, "255.0.0.0");
}

TEST(WlanScan, RecordedListingsOfTheTool) {
  test::TFakeNmcli nmcli;
  TEquipInfoClass c;
  {
    nmcli.SetWifi("AA\\:BB\\:CC\\:00\\:11\\:22:81\n12\\:34\\:56\\:78\\:9A\\:BC:100\n");
    TWlanInfoArr arr;
    EXPECT_TRUE(c.GetWlanInfoArr(arr));
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr[0].Mac, "AA:BB:CC:00:11:22");
    EXPECT_EQ(arr[0].dBm, "-59");
    EXPECT_EQ(arr[1].Mac, "12:34:56:78:9A:BC");
    EXPECT_EQ(arr[1].dBm, "-50");
  }
  {
    nmcli.SetWifi("AA\\:BB\\:CC\\:00\\:11\\:22:\n12\\:34\\:56\\:78\\:9A\\:BC:0\n");
    TWlanInfoArr arr;
    EXPECT_TRUE(c.GetWlanInfoArr(arr));
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr[0].dBm, "");
    EXPECT_EQ(arr[1].dBm, "-100");
  }
  {
    nmcli.SetWifi("");  // no WLAN service: the tool prints only its error
    TWlanInfoArr arr;
    EXPECT_FALSE(c.GetWlanInfoArr(arr));
    EXPECT_TRUE(arr.empty());
  }
}

TEST(WlanScan, UnreadableSignalGivesFalseALogLineAndTheEntriesSoFar) {
  test::TFakeNmcli nmcli;
  test::TLogCapture log;
  nmcli.SetWifi("AA\\:BB\\:CC\\:00\\:11\\:22:81\n12\\:34\\:56\\:78\\:9A\\:BC:n/a\n");
  TWlanInfoArr arr;
  EXPECT_FALSE(TEquipInfoClass().GetWlanInfoArr(arr));
  EXPECT_EQ(arr.size(), 2u);
  EXPECT_TRUE(log.HasMessage("TTEquipInfoClass.GetWlanInfoArr: 'n/a' is not a valid integer value"));
}

}  // namespace
}  // namespace zel

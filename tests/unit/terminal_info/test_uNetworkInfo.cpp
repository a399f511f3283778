// TNetworkInfoClass rules: connection kind, ping target check, MAC texts; MAC over a sysfs fixture.
#include "agent/terminal_info/uNetworkInfo.h"

#include <gtest/gtest.h>

#include "tests/support/uLogCapture.h"
#include "tests/support/uReportShapes.h"
#include "tests/support/uTempDir.h"

namespace zel {
namespace {

using TView = TNetworkInfoClass::TAdapterView;
using TKind = TView::TKind;

TView Eth(const std::string& name, bool up = true, bool ip = true) { return {TKind::Ethernet, up, ip, name}; }
TView Wlan(const std::string& name, bool up = true, bool ip = true) { return {TKind::Wireless, up, ip, name}; }
TView Other(const std::string& name) { return {TKind::Other, true, true, name}; }

TEST(ConnectionKind, LastQualifyingAdapterDecides) {
  struct TCase {
    const char* Name;
    std::vector<TView> Adapters;
    const char* Want;
  };
  const TCase cases[] = {
      {"ethernet then wireless", {Eth("以太网"), Wlan("WLAN")}, "以太网"},
      {"wireless then ethernet", {Wlan("WLAN"), Eth("以太网")}, "以太网"},
      {"wired connection name", {Eth("有线连接 1")}, "以太网"},
      {"local connection name", {Eth("本地连接")}, "以太网"},
      {"plain ethernet name", {Eth("eth0")}, "eth0"},
      {"plain name then wireless", {Eth("eth0"), Wlan("Shop")}, "Shop"},
      {"wireless only, plain name", {Wlan("Shop-AP")}, "Shop-AP"},
      {"wireless only, wireless name", {Wlan("无线网络连接")}, "WIFI"},
      {"no active adapter", {Eth("以太网", false), Wlan("WLAN", true, false), Other("lo")}, ""},
      {"nothing at all", {}, ""},
      {"an eleventh adapter is not examined",
       {Other("1"), Other("2"), Other("3"), Other("4"), Other("5"), Other("6"), Other("7"), Other("8"), Other("9"),
        Eth("eth9"), Eth("eth10")},
       "eth9"},
  };
  for (auto& k : cases) EXPECT_EQ(TNetworkInfoClass::ConnectionKind(k.Adapters), k.Want) << k.Name;
}

TEST(PingTarget, DottedQuadsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"223.5.5.5", true},   {" 127.0.0.1 ", true}, {"0.0.0.0", true},      {"255.255.255.255", true},
      {"256.1.1.1", false},  {"1.2.3", false},      {"1.2.3.4.5", false},   {"1..2.3", false},
      {"a.b.c.d", false},    {"1.2.3.-4", false},   {"", false},            {"1.1.1.1111", false},
      {"example.com", false}, {"10.2.33.", false},  {".10.2.33", false},    {"10.2.33.7.", false}};
  for (auto [text, ok] : cases) EXPECT_EQ(TNetworkInfoClass::IsPingTarget(text), ok) << text;
}

TEST(MacAddress, TextsAndTheLastUsableOne) {
  EXPECT_EQ(TNetworkInfoClass::MacText(std::string("\x02\xfc\x00\x00\x00\x01", 6)), "02-FC-00-00-00-01");
  EXPECT_EQ(TNetworkInfoClass::MacText(""), "");
  EXPECT_EQ(TNetworkInfoClass::LastUsableMac({"02-FC-00-00-00-01", "42-1D-83-71-A5-80", "00-00-00-00-00-00", ""}),
            "42-1D-83-71-A5-80");
  EXPECT_EQ(TNetworkInfoClass::LastUsableMac({"00-00-00-00-00-00", ""}), "");
}

TEST(MacAddress, LastAdapterWithAnAddressInIndexOrder) {
  test::TTempDir sys;
  auto adapter = [&](const std::string& name, int index, const std::string& address) {
    sys.Write("class/net/" + name + "/ifindex", std::to_string(index) + "\n");
    if (!address.empty()) sys.Write("class/net/" + name + "/address", address + "\n");
  };
  adapter("lo", 1, "00:00:00:00:00:00");
  adapter("zeth0", 2, "02:fc:00:00:00:01");
  adapter("awlan0", 3, "42:1d:83:71:a5:80");  // listed first by name, last by index
  adapter("tun0", 4, "");
  TNetworkInfoSources s;
  s.AdapterDevices = sys.Str();
  TNetworkInfoClass c(s);
  EXPECT_EQ(c.GetMacAddress(), "42-1D-83-71-A5-80");
}

TEST(MacAddress, UnreadableTableGivesEmptyAndALogLine) {
  test::TLogCapture log;
  TNetworkInfoSources s;
  s.AdapterDevices = "/nonexistent-sysfs";
  TNetworkInfoClass c(s);
  EXPECT_EQ(c.GetMacAddress(), "");
  EXPECT_NE(log.Text().find("] >> TNetworkInfoClass.GetMacAddress: cannot list /nonexistent-sysfs/class/net"),
            std::string::npos);
}

TEST(Delay, BadTargetGivesMinusOneAndTheObserverText) {
  test::TLogCapture log;
  TNetworkInfoSources s;
  s.PingTarget = "256.1.1.1";
  TNetworkInfoClass c(s);
  std::vector<std::string> seen;
  c.SetOnNetCollEvent([&](const std::string& t) { seen.push_back(t); });
  EXPECT_EQ(c.GetDelayCalculator(), -1);
  EXPECT_EQ(seen, std::vector<std::string>{"延迟:-1"});
  EXPECT_EQ(log.Text().find("GetPingDelay"), std::string::npos);
}

TEST(Probe, EmptyOrStoppedProbeAnswersFalse) {
  TNetworkInfoSources s;
  EXPECT_FALSE(TNetworkInfoClass(s).IsConntInt());
  std::stop_source stop;
  stop.request_stop();
  s.ProbeUrl = "http://127.0.0.1:9/";
  EXPECT_FALSE(TNetworkInfoClass(s, stop.get_token()).IsConntInt());
}

}  // namespace
}  // namespace zel

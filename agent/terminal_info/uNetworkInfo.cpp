// Network state from the system's adapter list and its network manager's connection names, one ICMP echo and
// two small HTTP exchanges; each measurement stops its own errors and leaves its failure value.
#include "agent/terminal_info/uNetworkInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "agent/base/uCurlExchange.h"
#include "agent/base/uSysHelpers.h"
#include "agent/terminal_info/uHttpProbe.h"
#include "common/uSafeCall.h"
#include "core/uText.h"
#include "platform/uIcmpEcho.h"
#include "platform/uNetAdapters.h"
#include "platform/uNetworkManager.h"

namespace zel {
namespace {

constexpr const char* kEthernet = "以太网";
constexpr size_t kAdaptersExamined = 10;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

TNetworkInfoSources TNetworkInfoSources::From(const TAgentSettings& settings) {
  TNetworkInfoSources s;
  s.PingTarget = settings.PingTarget;
  s.IpEchoUrl = settings.IpEchoUrl;
  s.ProbeUrl = settings.ProbeUrl;
  return s;
}

TNetworkInfoClass::TNetworkInfoClass(TNetworkInfoSources sources, std::stop_token stop)
    : FSources(std::move(sources)), FStop(std::move(stop)) {}

TNetworkInfoClass::~TNetworkInfoClass() = default;

void TNetworkInfoClass::Notify(const std::string& text) const {
  if (FNetCollEvent) FNetCollEvent(text);
}

std::string TNetworkInfoClass::ConnectionKind(const std::vector<TAdapterView>& adapters) {
  std::string result;
  size_t examined = 0;
  for (auto& a : adapters) {
    if (examined++ == kAdaptersExamined) break;
    if (!a.Up || !a.HasIPv4) continue;
    if (a.Kind == TAdapterView::TKind::Ethernet) {
      result = a.FriendlyName;
      if (Contains(result, "以太网") || Contains(result, "有线") || Contains(result, "本地")) result = kEthernet;
    } else if (a.Kind == TAdapterView::TKind::Wireless) {
      if (SameTextIgnoringCase(result, kEthernet)) continue;
      result = a.FriendlyName;
      if (Contains(result, "无线网")) result = "WIFI";
    }
  }
  return result;
}

bool TNetworkInfoClass::IsPingTarget(const std::string& text) {
  std::string t = Trim(text);
  if (t.size() < 7 || std::count(t.begin(), t.end(), '.') != 3) return false;
  if (!std::all_of(t.begin(), t.end(), [](unsigned char c) { return c == '.' || std::isdigit(c); })) return false;
  // Four numbers between the three dots: none of them empty, the last one included ("10.2.33." is not one).
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? t.find('.', start) : t.size();
    std::string part = t.substr(start, end - start);
    if (part.empty() || part.size() > 3 || TryStrToInt<uint8_t>(part) == std::nullopt) return false;
    start = end + 1;
  }
  return true;
}

std::string TNetworkInfoClass::MacText(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += '-';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string TNetworkInfoClass::LastUsableMac(const std::vector<std::string>& macs) {
  std::string result;
  for (auto& m : macs) {
    bool zeros = std::all_of(m.begin(), m.end(), [](char c) { return c == '0' || c == '-'; });
    if (!m.empty() && !zeros) result = m;
  }
  return result;
}

std::string TNetworkInfoClass::GetNetworkConnectionType() {
  const std::string prefix = "TNetworkInfoClass.GetNetworkConnectionType: ";
  return SafeCall(prefix, std::string(), [&] {
    std::vector<platform::TNetAdapter> adapters;
    try {
      adapters = platform::ListNetAdapters(FSources.AdapterDevices, FSources.AdapterRoutes);
    } catch (const std::runtime_error&) {
      TLogClass::WriteLogln(prefix + "GetNetworkConnectionType Failed!");
      return std::string();
    }
    std::vector<TAdapterView> views;
    bool anyCandidate = false;
    for (auto& a : adapters) {
      TAdapterView v;
      v.Kind = a.Kind == platform::TNetAdapter::TKind::Ethernet   ? TAdapterView::TKind::Ethernet
               : a.Kind == platform::TNetAdapter::TKind::Wireless ? TAdapterView::TKind::Wireless
                                                                  : TAdapterView::TKind::Other;
      v.Up = a.Up;
      v.HasIPv4 = !a.IPv4.empty();
      v.FriendlyName = a.Name;
      anyCandidate = anyCandidate || (v.Up && v.HasIPv4 && v.Kind != TAdapterView::TKind::Other);
      views.push_back(v);
    }
    // The friendly names cost a program run; only worth it when an adapter can decide.
    if (anyCandidate && FSources.UseConnectionNames) {
      auto names = platform::ConnectionNames(RunCommand);
      for (size_t i = 0; i < views.size(); ++i)
        for (auto& [device, connection] : names)
          if (device == adapters[i].Name) views[i].FriendlyName = connection;
    }
    std::string result = ConnectionKind(views);
    Notify("网络状态:" + result);
    return result;
  });
}

int TNetworkInfoClass::GetDelayCalculator() {
  return SafeCall("TNetworkInfoClass.GetDelayCalculator: ", -1, [&] {
    std::string delay = "-1";
    if (IsPingTarget(FSources.PingTarget)) {
      SafeRun("TNetworkInfoClass.GetPingDelay: ", [&] {
        if (auto rtt = platform::IcmpEcho(Trim(FSources.PingTarget), "1234", FSources.PingTimeout, FStop))
          delay = FormatFloat2(*rtt);
      });
    }
    Notify("延迟:" + delay);
    double v = 0;
    auto [end, ec] = std::from_chars(delay.data(), delay.data() + delay.size(), v);
    if (ec != std::errc() || end != delay.data() + delay.size())
      throw std::runtime_error("'" + delay + "' is not a valid floating point value");
    return static_cast<int>(std::trunc(v));
  });
}

std::string TNetworkInfoClass::GetLocalIp() {
  return SafeCall("TNetworkInfoClass.GetLocalIp: ", std::string(), [&] {
    std::string ip = platform::FirstLocalIPv4();
    Notify("内网IP:" + ip);
    return ip;
  });
}

std::string TNetworkInfoClass::GetExtraIp() {
  return SafeCall("TNetworkInfoClass.GetExtraIp: ", std::string(), [&] {
    if (FSources.IpEchoUrl.empty()) throw std::runtime_error("no IP echo address is set");
    THttpProbeRequest req;
    req.Url = FSources.IpEchoUrl;
    req.ConnectTimeout = FSources.EchoConnectTimeout;
    req.ReadTimeout = FSources.EchoReadTimeout;
    req.TotalTimeout = FSources.EchoConnectTimeout + FSources.EchoReadTimeout;
    auto r = HttpProbe(req, FStop);
    if (!r.Answered || !r.Error.empty()) throw std::runtime_error(r.Error);
    return r.Body;
  });
}

std::vector<TAdapterInfo> TNetworkInfoClass::GetAdapterTable() {
  std::vector<TAdapterInfo> table;
  for (auto& a : platform::ListNetAdapters(FSources.AdapterDevices, FSources.AdapterRoutes)) {
    TAdapterInfo e;
    e.Index = static_cast<int>(table.size()) + 1;
    e.AdapterName = a.Name;
    if (!a.IPv4.empty()) {
      e.IPAddress = a.IPv4.front();
      e.Subnetmask = a.Netmasks.front();
    }
    e.Gateway = a.Gateway;
    e.MacAddress = MacText(a.HardwareAddress);
    table.push_back(e);
  }
  return table;
}

std::string TNetworkInfoClass::GetMacAddress() {
  return SafeCall("TNetworkInfoClass.GetMacAddress: ", std::string(), [&] {
    std::vector<std::string> macs;
    for (auto& a : platform::ListHardwareAddresses(FSources.AdapterDevices)) macs.push_back(MacText(a.HardwareAddress));
    return LastUsableMac(macs);
  });
}

bool TNetworkInfoClass::IsConntInt() {
  return SafeCall("TNetworkInfoClass.IsConntInt: ", false, [&] {
    if (FSources.ProbeUrl.empty() || FStop.stop_requested()) return false;
    THttpProbeRequest req;
    req.Url = FSources.ProbeUrl;
    req.Head = true;
    req.ConnectTimeout = FSources.ProbeConnectTimeout;
    req.ReadTimeout = FSources.ProbeReadTimeout;
    req.TotalTimeout = FSources.ProbeConnectTimeout + FSources.ProbeReadTimeout;
    if (!FProbeConnections) FProbeConnections = std::make_unique<TCurlConnections>();
    req.Connections = FProbeConnections.get();
    auto r = HttpProbe(req, FStop);
    return r.Answered && r.Status >= 200 && r.Status <= 299;
  });
}

bool TNetworkInfoClass::GetNetworkInfo(TNetWorkinfo& ANetworkInfo) {
  return SafeCall("TNetworkInfoClass.GetNetworkInfo: ", false, [&] {
    ANetworkInfo.curnetwork = GetNetworkConnectionType();
    ANetworkInfo.delaycalculator = GetDelayCalculator();
    ANetworkInfo.wlanssid.clear();
    ANetworkInfo.ip = GetLocalIp();
    ANetworkInfo.extraip = GetExtraIp();
    ANetworkInfo.wlanmac = GetMacAddress();
    ANetworkInfo.wlanrssi = 0;
    ANetworkInfo.wlanfrequency = 0.0;
    return true;
  });
}

}  // namespace zel

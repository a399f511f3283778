// Network adapters from getifaddrs, /sys/class/net/<if>/{type,operstate,wireless,address} and /proc/net/route.
#include "platform/uNetAdapters.h"
#include "platform/linux/uProcFiles.h"
#include "core/uText.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zel::platform {
namespace {

constexpr int kArphrdEther = 1;

std::string ReadLine(const fs::path& p) {
  std::ifstream f(p);
  std::string s;
  std::getline(f, s);
  return TrimEnd(s, "\n\r ");
}

std::string Dotted(const sockaddr* sa) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  return buf;
}

// "02:fc:00:00:00:01" -> raw bytes; empty for an empty or malformed text.
std::string ParseHardwareAddress(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string pair;
  while (std::getline(in, pair, ':')) {
    auto byte = pair.size() == 2 ? TryStrToInt<uint8_t>(pair, 16) : std::nullopt;
    if (!byte) return {};
    out += static_cast<char>(*byte);
  }
  return out;
}

int IfIndex(const std::string& sysRoot, const std::string& name) {
  std::string s = ReadLine(fs::path(sysRoot) / "class/net" / name / "ifindex");
  return TryStrToInt<int>(s).value_or(0);
}

// Default gateways per interface from the kernel's IPv4 routing table (hexadecimal, network byte order).
std::map<std::string, std::string> DefaultGateways(const std::string& procRoot) {
  std::ifstream f(procRoot + "/net/route");
  return ParseDefaultGateways(f);
}

struct TIfAddrs {
  ifaddrs* List = nullptr;
  TIfAddrs() {
    if (getifaddrs(&List) != 0) throw std::runtime_error(std::string("getifaddrs: ") + std::strerror(errno));
  }
  ~TIfAddrs() { freeifaddrs(List); }
};

}  // namespace

std::map<std::string, std::string> ParseDefaultGateways(std::istream& f) {
  std::map<std::string, std::string> out;
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string iface, dest, gw;
    if (!(in >> iface >> dest >> gw) || dest != "00000000" || out.count(iface)) continue;
    auto raw = gw.size() == 8 ? TryStrToInt<uint32_t>(gw, 16) : std::nullopt;
    if (!raw) continue;
    in_addr a{};
    a.s_addr = static_cast<in_addr_t>(*raw);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    out[iface] = buf;
  }
  return out;
}

std::vector<TNetAdapter> ListNetAdapters(const std::string& devices, const std::string& routes) {
  const std::string sysRoot = devices.empty() ? "/sys" : devices;
  const std::string procRoot = routes.empty() ? "/proc" : routes;
  TIfAddrs addrs;
  std::vector<TNetAdapter> out;
  auto find = [&](const std::string& name) -> TNetAdapter& {
    for (auto& a : out)
      if (a.Name == name) return a;
    TNetAdapter a;
    a.Name = name;
    out.push_back(a);
    return out.back();
  };
  std::map<std::string, unsigned> flags;
  for (ifaddrs* p = addrs.List; p; p = p->ifa_next) {
    if (!p->ifa_name) continue;
    TNetAdapter& a = find(p->ifa_name);
    flags[a.Name] |= p->ifa_flags;
    if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET) {
      a.IPv4.push_back(Dotted(p->ifa_addr));
      a.Netmasks.push_back(p->ifa_netmask ? Dotted(p->ifa_netmask) : std::string());
    }
  }
  auto gateways = DefaultGateways(procRoot);
  for (auto& a : out) {
    fs::path dir = fs::path(sysRoot) / "class/net" / a.Name;
    a.Index = IfIndex(sysRoot, a.Name);
    if (a.Index == 0) a.Index = static_cast<int>(if_nametoindex(a.Name.c_str()));
    std::string type = ReadLine(dir / "type");
    std::error_code ec;
    bool wireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
    if (wireless)
      a.Kind = TNetAdapter::TKind::Wireless;
    else if (type == std::to_string(kArphrdEther))
      a.Kind = TNetAdapter::TKind::Ethernet;
    std::string state = ReadLine(dir / "operstate");
    unsigned f = flags[a.Name];
    a.Up = state == "up" || (state == "unknown" && (f & IFF_UP) && (f & IFF_RUNNING));
    a.HardwareAddress = ParseHardwareAddress(ReadLine(dir / "address"));
    if (auto g = gateways.find(a.Name); g != gateways.end()) a.Gateway = g->second;
  }
  std::stable_sort(out.begin(), out.end(), [](const TNetAdapter& x, const TNetAdapter& y) { return x.Index < y.Index; });
  return out;
}

std::vector<TAdapterAddress> ListHardwareAddresses(const std::string& devices) {
  const std::string sysRoot = devices.empty() ? "/sys" : devices;
  std::vector<std::pair<int, TAdapterAddress>> found;
  std::error_code ec;
  fs::path net = fs::path(sysRoot) / "class/net";
  for (auto& e : fs::directory_iterator(net, ec)) {
    TAdapterAddress a;
    a.Name = e.path().filename().string();
    a.HardwareAddress = ParseHardwareAddress(ReadLine(e.path() / "address"));
    found.emplace_back(IfIndex(sysRoot, a.Name), a);
  }
  if (ec) throw std::runtime_error("cannot list " + net.string() + ": " + ec.message());
  std::stable_sort(found.begin(), found.end(), [](auto& x, auto& y) { return x.first < y.first; });
  std::vector<TAdapterAddress> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

std::string FirstLocalIPv4() {
  TIfAddrs addrs;
  std::string loopback;
  for (ifaddrs* p = addrs.List; p; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    if (p->ifa_flags & IFF_LOOPBACK) {
      if (loopback.empty()) loopback = Dotted(p->ifa_addr);
      continue;
    }
    return Dotted(p->ifa_addr);
  }
  return loopback;
}

}  // namespace zel::platform

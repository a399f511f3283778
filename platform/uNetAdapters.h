// The machine's network adapters as the kernel lists them: kind, state, IPv4 addresses and hardware address.
#pragma once
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zel::platform {

struct TNetAdapter {
  enum class TKind {
    Ethernet,  // link type 1 (Ethernet) without a wireless extension
    Wireless,  // 802.11
    Other,     // loopback, tunnels, ...
  };
  int Index = 0;              // the kernel's interface index
  std::string Name;           // interface name ("eth0")
  TKind Kind = TKind::Other;
  bool Up = false;            // operational state "up" (or "unknown" on a running link that reports none)
  std::vector<std::string> IPv4;       // dotted addresses, kernel order
  std::vector<std::string> Netmasks;   // one per IPv4 address
  std::string Gateway;        // default route's gateway through this adapter, dotted; empty when none
  std::string HardwareAddress; // raw bytes, empty when the adapter has none
};

// Every adapter in interface-index order. `sysRoot` is the sysfs mount ("/sys"), `procRoot` the procfs mount
// ("/proc"), both replaceable for tests; addresses always come from the running kernel.
// Throws std::runtime_error when the kernel's address list cannot be read.
std::vector<TNetAdapter> ListNetAdapters(const std::string& sysRoot = "/sys", const std::string& procRoot = "/proc");

// Default gateways per interface (dotted) from the text of the kernel's IPv4 routing table, /proc/net/route.
std::map<std::string, std::string> ParseDefaultGateways(std::istream& route);

// The adapters' hardware addresses read from <sysRoot>/class/net/*/address, in interface-index order, as raw
// bytes (an adapter whose file is unreadable gives an empty entry).
struct TAdapterAddress {
  std::string Name;
  std::string HardwareAddress;
};
std::vector<TAdapterAddress> ListHardwareAddresses(const std::string& sysRoot = "/sys");

// The first IPv4 address of this host: the first address of an up, non-loopback adapter, else the first
// loopback address; empty when the host has none. Throws std::runtime_error when the list cannot be read.
std::string FirstLocalIPv4();

}  // namespace zel::platform

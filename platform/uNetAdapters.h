// The machine's network adapters as the system lists them: kind, state, IPv4 addresses and hardware address.
#pragma once
#include <string>
#include <vector>

namespace zel::platform {

struct TNetAdapter {
  enum class TKind {
    Ethernet,  // Ethernet (link or interface type) without a wireless extension
    Wireless,  // 802.11 (interface type 71)
    Other,     // loopback, tunnels, ...
  };
  int Index = 0;              // the system's interface index
  std::string Name;           // the name users see: the interface ("eth0") or the connection's friendly name
  TKind Kind = TKind::Other;
  bool Up = false;            // operational state "up" (or "unknown" on a running link that reports none)
  std::vector<std::string> IPv4;       // dotted addresses, in the system's order
  std::vector<std::string> Netmasks;   // one per IPv4 address
  std::string Gateway;        // default route's gateway through this adapter, dotted; empty when none
  std::string HardwareAddress; // raw bytes, empty when the adapter has none
};

// Every adapter, in the system's own order (interface-index order where the system keeps none of its own). `devices` and `routes` name other folders laid out as the system's
// own device and routing records (tests); empty: the machine's own. Addresses always come from the running
// system. Throws std::runtime_error when the system's address list cannot be read.
std::vector<TNetAdapter> ListNetAdapters(const std::string& devices = {}, const std::string& routes = {});

// The adapters' hardware addresses in interface-index order, as raw bytes (an adapter whose address is
// unreadable gives an empty entry). `devices` as for ListNetAdapters.
struct TAdapterAddress {
  std::string Name;
  std::string HardwareAddress;
};
std::vector<TAdapterAddress> ListHardwareAddresses(const std::string& devices = {});

// The first IPv4 address of this host: the first address of an up, non-loopback adapter, else the first
// loopback address; empty when the host has none. Throws std::runtime_error when the list cannot be read.
std::string FirstLocalIPv4();

}  // namespace zel::platform

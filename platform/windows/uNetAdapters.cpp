// The adapters from IP Helper: GetAdaptersAddresses (IPv4, with prefixes and gateways) in the system's order for
// the adapter list, and the adapter table of GetAdaptersInfo for the hardware addresses. Windows keeps no device
// or routing records to read instead: the arguments naming them are for the systems that do.
#include "platform/uNetAdapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <stdexcept>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

// The first query's room, as the adapter walk of the connection kind has always used; grown once to the size the
// system names.
constexpr ULONG kAddressesBuffer = 15000;
// The adapter table's room: eight adapters of the 32-bit layout. More adapters than fit is an error.
constexpr ULONG kAdapterTableBuffer = 5120;

std::string Dotted(const SOCKADDR* address) {
  if (!address || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
  return text;
}

std::string Netmask(UINT8 prefixLength) {
  ULONG mask = 0;
  if (ConvertLengthToIpv4Mask(prefixLength, &mask) != NO_ERROR) return {};
  in_addr a;
  a.s_addr = mask;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

std::vector<char> AdapterAddresses() {
  const ULONG flags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS;
  ULONG size = kAddressesBuffer;
  std::vector<char> buffer(size);
  ULONG rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return {};
  if (rc != NO_ERROR) throw std::runtime_error("the adapter addresses cannot be read: " + win::ErrorText(rc));
  return buffer;
}

TNetAdapter::TKind KindOf(IFTYPE type) {
  if (type == IF_TYPE_ETHERNET_CSMACD) return TNetAdapter::TKind::Ethernet;
  if (type == IF_TYPE_IEEE80211) return TNetAdapter::TKind::Wireless;
  return TNetAdapter::TKind::Other;
}

}  // namespace

std::vector<TNetAdapter> ListNetAdapters(const std::string& /*devices*/, const std::string& /*routes*/) {
  std::vector<TNetAdapter> out;
  const std::vector<char> buffer = AdapterAddresses();
  if (buffer.empty()) return out;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    TNetAdapter n;
    n.Index = static_cast<int>(a->IfIndex);
    n.Name = a->FriendlyName ? win::Narrow(a->FriendlyName) : std::string();
    n.Kind = KindOf(a->IfType);
    n.Up = a->OperStatus == IfOperStatusUp;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      std::string ip = Dotted(u->Address.lpSockaddr);
      if (ip.empty()) continue;
      n.IPv4.push_back(ip);
      n.Netmasks.push_back(Netmask(u->OnLinkPrefixLength));
    }
    for (auto* g = a->FirstGatewayAddress; g && n.Gateway.empty(); g = g->Next) n.Gateway = Dotted(g->Address.lpSockaddr);
    n.HardwareAddress.assign(reinterpret_cast<const char*>(a->PhysicalAddress), a->PhysicalAddressLength);
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<TAdapterAddress> ListHardwareAddresses(const std::string& /*devices*/) {
  std::vector<TAdapterAddress> out;
  std::vector<char> buffer(kAdapterTableBuffer);
  ULONG size = kAdapterTableBuffer;
  const ULONG rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (rc == ERROR_NO_DATA) return out;
  if (rc != NO_ERROR) throw std::runtime_error("the adapter table cannot be read: " + win::ErrorText(rc));
  for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next)
    out.push_back({a->Description, std::string(reinterpret_cast<const char*>(a->Address), a->AddressLength)});
  return out;
}

std::string FirstLocalIPv4() {
  std::string loopback;
  for (const auto& a : ListNetAdapters()) {
    for (const auto& ip : a.IPv4) {
      const bool isLoopback = ip.rfind("127.", 0) == 0;
      if (a.Up && !isLoopback) return ip;
      if (isLoopback && loopback.empty()) loopback = ip;
    }
  }
  return loopback;
}

}  // namespace zel::platform

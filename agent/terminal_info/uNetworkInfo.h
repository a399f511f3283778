// The terminal's network state for the physical-model report (connection kind, delay, local and public
// address, adapter MAC) and the reachability probe that switches the cloud work on and off.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "agent/terminal_info/uInfoRecords.h"
#include "common/uAgentSettings.h"

namespace zel {

class TCurlConnections;

using TNetCollEvent = std::function<void(const std::string&)>;

// One entry of the adapter table. Only MacAddress is used by the agent.
struct TAdapterInfo {
  int Index = 0;            // position in the table, from 1
  std::string AdapterName;  // the interface name
  std::string IPAddress;    // first IPv4 address, dotted
  std::string Subnetmask;
  std::string Gateway;      // default gateway through this adapter
  std::string MacAddress;   // "02-FC-00-00-00-01"
  bool DHCP = false;        // not in the platform's adapter list; always false here
  std::string DHCPServer;   // likewise empty
};

// Where the collector looks. From(settings) gives the configured probes and the machine's own sources.
struct TNetworkInfoSources {
  std::string PingTarget;   // dotted IPv4
  std::string IpEchoUrl;    // answers the caller's public address as text
  std::string ProbeUrl;     // any web site; a success status means the internet is reachable
  // Where the adapter list is read (platform::ListNetAdapters); empty: the machine's own.
  std::string AdapterDevices;
  std::string AdapterRoutes;
  // The network manager's connection names give the adapters their friendly names.
  bool UseConnectionNames = true;
  std::chrono::milliseconds PingTimeout{1000};
  std::chrono::milliseconds EchoConnectTimeout{5000};
  std::chrono::milliseconds EchoReadTimeout{5000};
  std::chrono::milliseconds ProbeConnectTimeout{15000};
  std::chrono::milliseconds ProbeReadTimeout{10000};

  static TNetworkInfoSources From(const TAgentSettings& settings);
};

class TNetworkInfoClass {
 public:
  // A stop request (agent shutdown) ends a ping or an HTTP exchange in progress at once.
  explicit TNetworkInfoClass(TNetworkInfoSources sources, std::stop_token stop = {});
  ~TNetworkInfoClass();

  // Fills every field; a measurement that fails logs its line and leaves its failure value. Never throws.
  // Answers true.
  bool GetNetworkInfo(TNetWorkinfo& ANetworkInfo);
  // The host's first IPv4 address; empty (with a log line) on error.
  std::string GetLocalIp();
  // True when the probe address answers with a success status. Logs nothing; false at once after a stop.
  bool IsConntInt();

  // The measurements of GetNetworkInfo one by one.
  std::string GetNetworkConnectionType();
  int GetDelayCalculator();
  std::string GetExtraIp();
  std::string GetMacAddress();
  // The adapter table in interface order. Throws std::runtime_error when the system cannot list adapters.
  std::vector<TAdapterInfo> GetAdapterTable();

  void SetOnNetCollEvent(TNetCollEvent event) { FNetCollEvent = std::move(event); }

  // Pure rules, public for tests.
  struct TAdapterView {
    enum class TKind { Ethernet, Wireless, Other };
    TKind Kind = TKind::Other;
    bool Up = false;
    bool HasIPv4 = false;
    std::string FriendlyName;
  };
  // The connection kind over adapters in system order: the last qualifying adapter decides ("以太网" for a
  // wired name, "WIFI" for a wireless one, else its name), and a wireless adapter never replaces "以太网".
  static std::string ConnectionKind(const std::vector<TAdapterView>& adapters);
  // Trimmed, at least 7 characters, three dots, digits otherwise, four numbers 0..255.
  static bool IsPingTarget(const std::string& text);
  // Upper-case hexadecimal pairs joined by '-'.
  static std::string MacText(const std::string& bytes);
  // The last MAC text that is neither empty nor all zeros; empty when none.
  static std::string LastUsableMac(const std::vector<std::string>& macs);

 private:
  void Notify(const std::string& text) const;

  TNetworkInfoSources FSources;
  std::stop_token FStop;
  TNetCollEvent FNetCollEvent;
  // The probe asks the same server every 2 s: its connection is kept from one probe to the next instead of a
  // TCP handshake (and a TLS one for https) each time. Made by the first probe.
  std::unique_ptr<TCurlConnections> FProbeConnections;
};

}  // namespace zel

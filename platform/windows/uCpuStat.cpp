// Processor figures of Windows: the load as WMI reports it (Win32_Processor's LoadPercentage, the mean over the
// processors), the cumulative times of GetSystemTimes for a load of two samples, and no temperature: Windows
// offers programs no processor sensor (the ACPI thermal zone WMI lists is the board's, and needs administrator
// rights), so the caller falls back to its own figure.
#include "platform/uCpuStat.h"

#include <windows.h>
#include <wbemidl.h>

#include <stdexcept>

#include "platform/windows/uComScope.h"

namespace zel::platform {
namespace {

uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// A BSTR owned for the length of one call.
class TBstr {
 public:
  explicit TBstr(const wchar_t* text) : FText(SysAllocString(text)) {
    if (!FText) throw std::runtime_error("out of memory");
  }
  ~TBstr() { SysFreeString(FText); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  operator BSTR() const { return FText; }

 private:
  BSTR FText;
};

// One processor row's LoadPercentage; WMI hands an unsigned 16-bit property over as a 32-bit integer.
double LoadOfRow(IWbemClassObject* row) {
  VARIANT v;
  VariantInit(&v);
  win::Check(row->Get(L"LoadPercentage", 0, &v, nullptr, nullptr), "LoadPercentage cannot be read");
  VARIANT n;
  VariantInit(&n);
  const HRESULT hr = VariantChangeType(&n, &v, 0, VT_R8);
  VariantClear(&v);
  if (FAILED(hr)) throw std::runtime_error("LoadPercentage is no number: " + win::ErrorText(static_cast<DWORD>(hr)));
  return n.dblVal;
}

}  // namespace

std::optional<double> ReadProcessorLoad() {
  win::TComScope com;
  win::TComPtr<IWbemLocator> locator;
  win::Check(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, locator.PutVoid()),
             "the WMI locator cannot be created");
  win::TComPtr<IWbemServices> services;
  win::Check(locator->ConnectServer(TBstr(L"\\\\localhost\\root\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.Put()),
             "WMI cannot be reached");
  // The caller's identity for the queries, whatever the process-wide COM security says.
  win::Check(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
             "WMI's security cannot be set");
  win::TComPtr<IEnumWbemClassObject> rows;
  win::Check(services->ExecQuery(TBstr(L"WQL"), TBstr(L"SELECT LoadPercentage FROM Win32_Processor"),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, rows.Put()),
             "the processor query failed");
  double sum = 0;
  int count = 0;
  for (;;) {
    win::TComPtr<IWbemClassObject> row;
    ULONG got = 0;
    const HRESULT hr = rows->Next(static_cast<long>(WBEM_INFINITE), 1, row.Put(), &got);
    win::Check(hr, "the processor rows cannot be read");
    if (got == 0) break;
    sum += LoadOfRow(row.Get());
    ++count;
  }
  return count == 0 ? -1.0 : sum / count;
}

std::optional<TCpuTimes> ReadCpuTimes(const std::string& source) {
  if (!source.empty()) throw std::runtime_error("no processor record but the system's own can be read here: " + source);
  FILETIME idle, kernel, user;
  if (!GetSystemTimes(&idle, &kernel, &user))
    throw std::runtime_error("the processor times cannot be read: " + win::ErrorText(GetLastError()));
  // Kernel time includes idle time.
  TCpuTimes t;
  t.Total = Ticks(kernel) + Ticks(user);
  t.Busy = t.Total - Ticks(idle);
  return t;
}

std::optional<int> ReadCpuTemperature(const std::string& /*source*/) { return std::nullopt; }

}  // namespace zel::platform

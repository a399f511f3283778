// One ICMP echo through the system's ICMP service (IcmpSendEcho2), which needs no elevated rights. The request
// completes by an event, so that a stop request ends the wait at once.
#include "platform/uIcmpEcho.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform {
namespace {

// What a request in flight writes into: the reply buffer and its completion event. A request that a stop left
// behind still writes here when it ends, so the block outlives the call until the request has ended.
struct TRequest {
  HANDLE Icmp = INVALID_HANDLE_VALUE;
  HANDLE Done = nullptr;
  std::vector<char> Reply;
  ~TRequest() {
    if (Icmp != INVALID_HANDLE_VALUE) IcmpCloseHandle(Icmp);
    if (Done) CloseHandle(Done);
  }
};

struct TLeftRequest {
  std::unique_ptr<TRequest> Request;
  HANDLE Wait = nullptr;
};

// The wait's callback (the system's calling convention, which 32-bit Windows tells apart).
VOID CALLBACK FreeLeftRequest(PVOID context, BOOLEAN) {
  auto* l = static_cast<TLeftRequest*>(context);
  // The wait is unregistered from its own callback without waiting for it; the block goes after.
  UnregisterWait(l->Wait);
  delete l;
}

// Frees a request left behind by a stop once the system has finished with it (its own time-out bounds that).
void FreeWhenDone(std::unique_ptr<TRequest> request) {
  auto* left = new TLeftRequest{std::move(request), nullptr};
  if (!RegisterWaitForSingleObject(&left->Wait, left->Request->Done, FreeLeftRequest, left, INFINITE,
                                   WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
    // No way to be told: wait here, bounded by the request's own time-out.
    WaitForSingleObject(left->Request->Done, INFINITE);
    delete left;
  }
}

}  // namespace

std::optional<double> IcmpEcho(const std::string& ipv4, const std::string& payload, std::chrono::milliseconds timeout,
                               std::stop_token stop) {
  in_addr target{};
  if (inet_pton(AF_INET, ipv4.c_str(), &target) != 1) throw std::runtime_error("not an IPv4 address: " + ipv4);
  if (stop.stop_requested()) return std::nullopt;
  auto request = std::make_unique<TRequest>();
  request->Icmp = IcmpCreateFile();
  if (request->Icmp == INVALID_HANDLE_VALUE)
    throw std::runtime_error("the ICMP service cannot be opened: " + win::ErrorText(GetLastError()));
  request->Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  win::THandle stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!request->Done || !stopped.Get()) throw std::runtime_error("no event: " + win::ErrorText(GetLastError()));
  // Room for one reply, its payload, an ICMP error message and the I/O status block (two pointers) the service
  // asks for.
  request->Reply.assign(sizeof(ICMP_ECHO_REPLY) + payload.size() + 8 + 2 * sizeof(void*), 0);
  const DWORD waitMs = static_cast<DWORD>(timeout.count() < 0 ? 0 : timeout.count());
  const DWORD rc = IcmpSendEcho2(request->Icmp, request->Done, nullptr, nullptr, target.S_un.S_addr,
                                 const_cast<char*>(payload.data()), static_cast<WORD>(payload.size()), nullptr,
                                 request->Reply.data(), static_cast<DWORD>(request->Reply.size()), waitMs);
  if (rc == 0) {
    const DWORD err = GetLastError();
    if (err == IP_REQ_TIMED_OUT) return std::nullopt;
    if (err != ERROR_IO_PENDING) throw std::runtime_error("the echo request cannot be sent: " + win::ErrorText(err));
    std::stop_callback onStop(stop, [&] { SetEvent(stopped.Get()); });
    const HANDLE events[2] = {request->Done, stopped.Get()};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      FreeWhenDone(std::move(request));
      return std::nullopt;
    }
  }
  if (IcmpParseReplies(request->Reply.data(), static_cast<DWORD>(request->Reply.size())) == 0) return std::nullopt;
  const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(request->Reply.data());
  if (reply->Status != IP_SUCCESS || reply->Address != target.S_un.S_addr) return std::nullopt;
  return static_cast<double>(reply->RoundTripTime);
}

}  // namespace zel::platform

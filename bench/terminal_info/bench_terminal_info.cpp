// Time of GetParamInfo + GetNetworkInfo with every probe answering (Xvfb, PulseAudio, loopback HTTP echo,
// ICMP echo to 127.0.0.1, fake nmcli), and of IsConntInt against a loopback server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "TerminalInfoPeers.h"
#include "agent/base/uCurlExchange.h"
#include "agent/terminal_info/uHttpProbe.h"
#include "agent/terminal_info/uNetworkInfo.h"
#include "agent/terminal_info/uParamInfo.h"

namespace {

using namespace zel;

struct TPeers {
  test::TXvfb X;
  test::TPulseAudio Pulse;
  test::TLoopbackHttp Http;
  test::TFakeNmcli Nmcli;
  TPeers() { Nmcli.SetStatus("eth0:有线连接 1\n"); }
};

TPeers& Peers() {
  static TPeers p;
  return p;
}

TNetworkInfoSources NetSources() {
  TNetworkInfoSources s;
  s.PingTarget = "127.0.0.1";
  s.IpEchoUrl = Peers().Http.Url("/ip");
  s.ProbeUrl = Peers().Http.Url("/ok");
  return s;
}

void BM_ParamAndNetworkInfo(benchmark::State& state) {
  TParamInfoSources ps;
  ps.Drives.Set('C', "/");
  TParamInfoClass param(ps, platform::CreateX11Display(Peers().X.Display()),
                        platform::CreatePulseSoundVolume(Peers().Pulse.Server()));
  TNetworkInfoClass net(NetSources());
  for (auto _ : state) {
    TParaminfo p;
    TNetWorkinfo n;
    param.GetParamInfo(p);
    net.GetNetworkInfo(n);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ParamAndNetworkInfo)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_IsConntIntLoopback(benchmark::State& state) {
  TNetworkInfoClass net(NetSources());
  for (auto _ : state) benchmark::DoNotOptimize(net.IsConntInt());
}
BENCHMARK(BM_IsConntIntLoopback)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime();

// The same probe to the loopback server by this machine's name (resolved through /etc/hosts), as a terminal's
// probe names its host: process CPU time, so that the resolver's own thread is counted.
void BM_IsConntIntByName(benchmark::State& state) {
  char name[256] = {0};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (gethostname(name, sizeof name - 1) != 0 || getaddrinfo(name, nullptr, &hints, &found) != 0) {
    state.SkipWithError("this machine's name does not resolve");
    return;
  }
  const bool loopback =
      ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) == INADDR_LOOPBACK;
  freeaddrinfo(found);
  if (!loopback) {
    state.SkipWithError("this machine's name does not resolve to 127.0.0.1");
    return;
  }
  TNetworkInfoSources s = NetSources();
  const std::string url = Peers().Http.Url("/ok");
  s.ProbeUrl = "http://" + std::string(name) + url.substr(url.find(':', 7));
  TNetworkInfoClass net(s);
  for (auto _ : state) {
    const bool up = net.IsConntInt();
    if (!up) {
      state.SkipWithError("the probe by name did not answer");
      return;
    }
  }
}
BENCHMARK(BM_IsConntIntByName)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime();

// The probe at the agent's rhythm: a pause between probes (arg: milliseconds) leaves the caches as a check
// thread finds them, and only the probing thread's CPU time is counted (the loopback server's is not).
// Arg 1: every probe on a new connection, as an exchange that keeps none; 0: the kept connection.
void BM_IsConntIntPaced(benchmark::State& state) {
  const auto pause = std::chrono::milliseconds(state.range(0));
  const bool fresh = state.range(1) != 0;
  auto threadCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration<double>(t.tv_sec + t.tv_nsec / 1e9);
  };
  THttpProbeRequest req;
  req.Url = NetSources().ProbeUrl;
  req.Head = true;
  TCurlConnections kept;
  if (!fresh) req.Connections = &kept;
  for (auto _ : state) {
    std::this_thread::sleep_for(pause);
    const auto t0 = threadCpu();
    const bool up = HttpProbe(req).Answered;
    state.SetIterationTime((threadCpu() - t0).count());
    if (!up) {
      state.SkipWithError("the probe did not answer");
      return;
    }
  }
}
BENCHMARK(BM_IsConntIntPaced)
    ->ArgsProduct({{0, 500, 2000}, {0, 1}})
    ->ArgNames({"pause_ms", "fresh"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(15)
    ->UseManualTime();

// The same HEAD with the curl program a user would run by hand, process start included.
void BM_CurlProgramHeadLoopback(benchmark::State& state) {
  std::string cmd = "curl -s -o /dev/null -I " + Peers().Http.Url("/ok");
  for (auto _ : state) benchmark::DoNotOptimize(platform::RunConsole(cmd, std::chrono::milliseconds(10000)));
}
BENCHMARK(BM_CurlProgramHeadLoopback)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

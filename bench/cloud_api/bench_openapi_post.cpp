// Benchmark: one Open API POST (time query + request, each on a fresh TLS connection) against the floor a user
// would otherwise see, two sequential curl HTTPS requests on fresh connections to the same development cloud.
// Measured side by side in one run, interleaved; prints medians and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/cloud_api/uOpenApiCipher.h"
#include "common/uGloType.h"
#include "common/uLogClass.h"
#include "core/uText.h"
#include "platform/uChildProcess.h"
#include "tests/support/uPeerProcess.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uBuildPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKey = "ZelWinCloud2024K";
constexpr const char* kIV = "ZelWinCloud2024V";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TStats {
  std::vector<double> v;
  double Quantile(double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
  }
};

std::string ReadAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zel;
  const int rounds = argc > 1 ? std::max(5, TryStrToInt<int>(argv[1]).value_or(0)) : 40;
  const test::TTempDir dir("zel-bench-openapi");
  const std::string d = dir.Path();

  test::TPeerProcess cloud;
  if (!cloud.Start(zel::test::BinaryDir() + "/tools/devcloud/devcloud",
                   {"--https-port", "0", "--control-port", "0", "--state", d + "state", "--ready-file",
                    d + "ready.json", "--quiet"},
                   d + "devcloud.txt")) {
    std::fprintf(stderr, "devcloud did not start\n");
    return 1;
  }
  std::string ready;
  for (int i = 0; i < 1500 && (ready = ReadAll(d + "ready.json")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ready.empty()) {
    std::fprintf(stderr, "devcloud not ready\n");
    return 1;
  }
  const auto info = nlohmann::json::parse(ready);
  const std::string base = info["base_url"];
  const std::string ca = info["ca_file"];

  // The agent's real set-up: a log writer is installed and every request and reply line is written.
  TLogClass log(d + "log/");
  TLogClass::Install(&log);
  DeviceData.SN = "ZEL001";
  TAgentSettings s;
  s.BaseUrl = base;
  s.Key = kKey;
  s.IV = kIV;
  s.CaFile = ca;
  THttpOpenApi api(s);

  // One curl process, two requests on fresh connections (no TLS session reuse either). Answers the wall time
  // of the process and, in `transfer`, the sum of curl's own time_total of both requests (no process start).
  auto curlPair = [&](double& transfer) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string body = R"({"deviceId":"ZEL001","gmtCreate":)" + std::to_string(now) + R"(,"encryption":")" +
                             EncryptContext("ZEL001" + std::to_string(now), kKey, MakeAESBuffer(kIV)) +
                             R"(","status":1})";
    std::ofstream(d + "body.json", std::ios::trunc) << body;
    const std::string common = " -s -f -o /dev/null -w '%{time_total}\\n' --cacert " + ca +
                               " --no-sessionid -H 'Connection: close' ";
    const std::string cmd = "exec curl" + common + base + openapi_path::kServerTime + " --next" + common +
                            "-H 'Content-Type: application/json; charset=utf-8' --data-binary @" + d + "body.json " +
                            base + openapi_path::kUploadStatus;
    const auto t0 = Clock::now();
    const auto r = platform::RunConsole(cmd, std::chrono::seconds(30));
    const auto t1 = Clock::now();
    double a = 0, b = 0;
    if (r.ExitCode != 0 || std::sscanf(r.Output.c_str(), "%lf %lf", &a, &b) != 2) return -1.0;
    transfer = (a + b) * 1000.0;
    return Ms(t1 - t0);
  };

  double transfer = 0;
  for (int i = 0; i < 3; ++i) {  // warm-up: page cache, devcloud threads
    api.KeepLive();
    curlPair(transfer);
  }
  TStats ours, floor, wall;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    const bool ok = api.KeepLive();
    const auto t1 = Clock::now();
    if (ok)
      ours.v.push_back(Ms(t1 - t0));
    else
      ++failures;
    const double w = curlPair(transfer);
    if (w < 0) {
      ++failures;
      continue;
    }
    wall.v.push_back(w);
    floor.v.push_back(transfer);
  }
  TLogClass::Install(nullptr);
  cloud.Terminate();
  if (ours.v.empty() || floor.v.empty()) {
    std::fprintf(stderr, "no successful rounds (%d failures)\n", failures);
    return 1;
  }
  const double m = ours.Quantile(0.5), f = floor.Quantile(0.5);
  std::printf("rounds %d, failures %d\n", rounds, failures);
  std::printf("Open API POST (KeepLive: time query + request)      median %7.2f ms  p90 %7.2f ms\n", m,
              ours.Quantile(0.9));
  std::printf("floor: curl, two requests on fresh connections      median %7.2f ms  p90 %7.2f ms\n", f,
              floor.Quantile(0.9));
  std::printf("  the same curl run with its process start-up       median %7.2f ms  p90 %7.2f ms\n",
              wall.Quantile(0.5), wall.Quantile(0.9));
  std::printf("ratio to the floor: %.2f (goal <= 1.30)\n", m / f);
  return 0;
}

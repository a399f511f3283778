// Benchmark: DownloadFile of a large file over loopback HTTP to a file, side by side with `curl -o` to the same
// development cloud, alternating, in one run; prints medians of wall time and CPU time and their ratios, and the
// growth of the process's private memory while downloading.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/commands/uOrderExecute.h"
#include "tests/fakes/uNoCloud.h"
#include "common/uGloType.h"
#include "core/uText.h"
#include "platform/uMainLoop.h"
#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "tests/support/uPeerProcess.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uBuildPaths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Private memory of this process in KiB (Private_Clean + Private_Dirty of smaps_rollup).
long PrivateKiB() {
  std::istringstream in(ReadAll("/proc/self/smaps_rollup"));
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::string key;
    long v = 0;
    if (l >> key >> v && (key == "Private_Clean:" || key == "Private_Dirty:")) total += v;
  }
  return total;
}

using zel::test::TNoCloud;
using zel::test::TNoApps;

}  // namespace

int main(int argc, char** argv) {
  using namespace zel;
  const int rounds = argc > 1 ? std::max(1, TryStrToInt<int>(argv[1]).value_or(0)) : 5;
  const long mib = argc > 2 ? std::max(1, TryStrToInt<int>(argv[2]).value_or(0)) : 1024;
  const zel::test::TTempDir dir("zel-bench-dl");
  const std::string d = dir.Path();

  zel::test::TPeerProcess cloud;
  if (!cloud.Start(zel::test::BinaryDir() + "/tools/devcloud/devcloud",
                   {"--https-port", "0", "--control-port", "0", "--state", d + "state", "--ready-file",
                    d + "ready.json", "--quiet"},
                   d + "timeline.txt")) {
    std::fprintf(stderr, "devcloud did not start\n");
    return 1;
  }
  std::string ready;
  for (int i = 0; i < 3000 && (ready = ReadAll(d + "ready.json")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto p = ready.find("\"control_port\":");
  if (p == std::string::npos) return 1;
  std::string_view portText = TrimView(std::string_view(ready).substr(p + 15));
  const int port = TakeInt<int>(portText).value_or(0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto made = platform::RunConsole("curl -s -X POST -d '{\"size\":" + std::to_string(mib << 20) + "}' " + base +
                                       "/control/files/big.bin/pattern",
                                   std::chrono::minutes(10));
  if (made.ExitCode != 0) return 1;
  const std::string url = base + "/files/big.bin";

  TNoCloud replies;
  TNoApps apps;
  platform::TMainLoop loop;
  TOrdExutClass exec{TOrdExutPorts{replies, apps, loop, nullptr, nullptr}};

  std::vector<double> oursWall, oursCpu, curlWall, curlCpu;
  long growthMax = 0;
  for (int r = 0; r < rounds; ++r) {
    // Ours: wall time, this process's CPU time, and the largest private-memory growth seen while it runs.
    const long before = PrivateKiB();
    std::atomic<bool> running{true};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
      while (running) {
        peak = std::max(peak.load(), PrivateKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    const bool ok = exec.DownloadFile(url, d + "ours.bin", 1);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    running = false;
    sampler.join();
    if (!ok) {
      std::fprintf(stderr, "download failed\n");
      return 1;
    }
    oursWall.push_back(wall);
    oursCpu.push_back(cpu);
    growthMax = std::max(growthMax, peak.load() - before);
    std::filesystem::remove(d + "ours.bin");

    // curl -o to a file, timed by /usr/bin/time (wall, user, system).
    auto c = platform::RunConsole("/usr/bin/time -f '%e %U %S' curl -s -o '" + d + "curl.bin' " + url + " 2>&1",
                                  std::chrono::minutes(10));
    double e = 0, u = 0, s = 0;
    if (std::sscanf(c.Output.c_str(), "%lf %lf %lf", &e, &u, &s) != 3) {
      std::fprintf(stderr, "curl: %s\n", c.Output.c_str());
      return 1;
    }
    curlWall.push_back(e);
    curlCpu.push_back(u + s);
    std::filesystem::remove(d + "curl.bin");
    std::printf("round %d: ours %.2f s (cpu %.2f s), curl %.2f s (cpu %.2f s)\n", r + 1, wall, cpu, e, u + s);
  }
  const double mb = static_cast<double>(mib << 20) / 1e6;
  std::printf("file %ld MiB, %d rounds, alternating\n", mib, rounds);
  std::printf("ours: median %.2f s = %.0f MB/s, cpu %.2f s\n", Median(oursWall), mb / Median(oursWall), Median(oursCpu));
  std::printf("curl: median %.2f s = %.0f MB/s, cpu %.2f s\n", Median(curlWall), mb / Median(curlWall), Median(curlCpu));
  std::printf("speed ratio ours/curl %.2f (goal >= 0.9), cpu ratio ours/curl %.2f (goal <= 1)\n",
              Median(curlWall) / Median(oursWall), Median(oursCpu) / Median(curlCpu));
  std::printf("private memory: %ld KiB at the end; growth while downloading at most %ld KiB (goal < 4096)\n",
              PrivateKiB(), growthMax);
  cloud.Terminate();
  return 0;
}

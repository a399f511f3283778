// Log writer against spdlog's asynchronous file logger, in one run: caller cost (median, 99th percentile)
// and sustained lines per second to disk.
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/uLogClass.h"
#include "core/uText.h"
#include "tests/support/uTempDir.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct TResult {
  double MedianNs, P99Ns, LinesPerSec;
};

template <class F, class Drain>
TResult Measure(int calls, int linesPerCall, F&& call, Drain&& drain) {
  std::vector<double> costs;
  costs.reserve(calls);
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto t0 = Clock::now();
    call(i);
    costs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  drain();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(costs.begin(), costs.end());
  return {costs[costs.size() / 2], costs[costs.size() * 99 / 100], calls * linesPerCall / secs};
}

int main(int argc, char** argv) {
  int calls = argc > 1 ? zel::TryStrToInt<int>(argv[1]).value_or(0) : 500000;
  const zel::test::TTempDir folder("zel-bench-log");
  const fs::path& dir = folder.Dir();
  const std::string text = "THttpOpenAPI.KeepLive: 心跳请求 sample line with a number ";

  TResult ours;
  {
    zel::TLogClass log((dir / "ours").string() + "/");
    zel::TLogClass::Install(&log);
    zel::TLogClass::WriteLogln("warm-up");
    log.Flush(std::chrono::seconds(5));
    // One WriteLogln writes two lines (an empty one, then the text).
    ours = Measure(calls, 2, [&](int i) { zel::TLogClass::WriteLogln(text + std::to_string(i)); },
                   [&] { log.Flush(std::chrono::seconds(60)); });
    zel::TLogClass::Install(nullptr);
  }
  TResult theirs;
  {
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::basic_logger_mt<spdlog::async_factory>("bench", (dir / "spdlog.txt").string());
    logger->set_pattern("[%H:%M:%S:%e] >> %v");
    theirs = Measure(calls, 1, [&](int i) { logger->info("{}{}", text, i); }, [&] {
      logger->flush();
      spdlog::shutdown();
    });
  }
  std::printf("%-22s %12s %12s %14s\n", "logger", "median ns", "p99 ns", "lines/s");
  std::printf("%-22s %12.0f %12.0f %14.0f\n", "TLogClass", ours.MedianNs, ours.P99Ns, ours.LinesPerSec);
  std::printf("%-22s %12.0f %12.0f %14.0f\n", "spdlog async file", theirs.MedianNs, theirs.P99Ns, theirs.LinesPerSec);
}

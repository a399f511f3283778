// Side-by-side benchmark of our MQTT client (mqtt_bench_sub) and mosquitto_sub against one mosquitto broker:
// CPU per message and rate of QoS 0 messages of 64 bytes, as a queued burst and as a live stream, and the idle cost of a subscribed connection.
// Usage: mqtt_bench [MESSAGES=200000] [IDLE_SECONDS=60] [RUNS=5]
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/uText.h"
#include "tests/support/uMosquitto.h"
#include "tests/support/uPeerProcess.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uBuildPaths.h"

using namespace zel;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

int CountLines(const std::string& file, const std::string& needle) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

bool WaitSubscriptions(const test::TMosquitto& broker, const std::string& topic, int n) {
  auto end = TClock::now() + std::chrono::seconds(20);
  while (CountLines(broker.LogFile(), " " + topic) < n) {
    if (TClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Publishes `count` QoS 0 messages of 64 bytes as fast as the library takes them, then waits a moment for its
// queue to drain before the goodbye.
bool Publish(int port, const std::string& topic, long count) {
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  if (!m || mosquitto_connect(m, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) return false;
  mosquitto_loop_start(m);
  std::string payload(64, 'p');
  for (long i = 0; i < count; ++i) {
    std::string seq = std::to_string(i);
    payload.replace(0, seq.size(), seq);
    if (mosquitto_publish(m, nullptr, topic.c_str(), 64, payload.data(), 0, false) != MOSQ_ERR_SUCCESS) return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  return true;
}

struct TRun {
  double Seconds = 0;  // to the last message; 0 when not all arrived
  double Cpu = 0;      // CPU seconds of the whole subscriber process
  double RssMB = 0;    // peak
};

// One subscriber alone against the broker. Burst: the subscriber is paused while the whole burst is queued at
// the broker, then resumed; the broker sends from memory as fast as it reads, so each read carries many
// messages. Live: the publisher sends while the subscriber reads, so most reads carry one or two.
TRun RunOne(const test::TMosquitto& broker, bool ours, bool burst, long messages, const std::string& topic,
            const fs::path& dir) {
  const std::string port = std::to_string(broker.Port());
  test::TPeerProcess sub;
  if (ours)
    sub.Start(zel::test::BuiltFile("BENCH_SUB"), {port, topic, std::to_string(messages), "0"}, (dir / "ours.txt").string());
  else
    sub.Start("mosquitto_sub", {"-h", "127.0.0.1", "-p", port, "-t", topic, "-q", "0", "-C",
                                std::to_string(messages)},
              "/dev/null");
  TRun r;
  if (!WaitSubscriptions(broker, topic, 1)) return r;
  TClock::time_point t0;
  std::thread pub;
  if (burst) {
    sub.Pause();
    if (!Publish(broker.Port(), topic, messages)) return r;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    t0 = TClock::now();
    sub.Continue();
  } else {
    t0 = TClock::now();
    pub = std::thread([&] { Publish(broker.Port(), topic, messages); });
  }
  bool ended = sub.Wait(std::chrono::seconds(300)).has_value();
  auto t1 = TClock::now();
  if (pub.joinable()) pub.join();
  if (!ended) return r;
  r.Seconds = std::chrono::duration<double>(t1 - t0).count();
  r.Cpu = sub.FinalUsage().CpuSeconds;
  r.RssMB = sub.FinalUsage().PeakRssBytes / 1048576.0;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long messages = argc > 1 ? TryStrToInt<long>(argv[1]).value_or(0) : 200000;
  int idle = argc > 2 ? TryStrToInt<int>(argv[2]).value_or(0) : 60;
  int runs = argc > 3 ? TryStrToInt<int>(argv[3]).value_or(0) : 5;
  mosquitto_lib_init();
  const test::TTempDir folder("zel_mqtt_bench");
  const fs::path& dir = folder.Dir();
  test::TMosquittoOptions opt;
  opt.Unlimited = true;
  opt.Extra = "log_type subscribe\n";
  test::TMosquitto broker(dir / "broker", opt);
  std::string port = std::to_string(broker.Port());

  // Both cases, both subscribers, one at a time, alternating which goes first; medians over the runs.
  for (bool burst : {true, false}) {
    std::vector<double> rate[2], cpu[2], rss[2];
    int lost = 0;
    for (int run = 0; run < runs; ++run) {
      for (int k = 0; k < 2; ++k) {
        bool ours = (k == 0) == (run % 2 == 0);
        std::string topic = std::string("bench/") + (burst ? "burst/" : "live/") + std::to_string(run) +
                            (ours ? "/ours" : "/theirs");
        TRun r = RunOne(broker, ours, burst, messages, topic, dir);
        if (r.Seconds == 0) {
          ++lost;
          continue;
        }
        rate[ours ? 0 : 1].push_back(messages / r.Seconds);
        cpu[ours ? 0 : 1].push_back(r.Cpu / messages * 1e6);
        rss[ours ? 0 : 1].push_back(r.RssMB);
      }
    }
    std::printf("%s, %ld QoS 0 messages of 64 bytes, medians of %d alternating runs%s\n",
                burst ? "Burst (queued at the broker while the subscriber was paused, then resumed)"
                      : "Live stream (published in a tight loop while the subscriber reads)",
                messages, runs, lost ? " (some runs failed)" : "");
    const char* names[2] = {"TMQTT", "mosquitto_sub"};
    for (int i = 0; i < 2; ++i)
      std::printf("  %-14s %9.0f msg/s  CPU %6.2f us/msg  peak RSS %6.1f MB\n", names[i], Median(rate[i]),
                  Median(cpu[i]), Median(rss[i]));
    std::printf("  ratio TMQTT/mosquitto_sub: rate %.2f, CPU per message %.2f\n",
                Median(rate[1]) ? Median(rate[0]) / Median(rate[1]) : 0.0,
                Median(cpu[1]) ? Median(cpu[0]) / Median(cpu[1]) : 0.0);
    std::fflush(stdout);
  }

  // Idle: connected and subscribed with keep-alive 10 s, CPU time and resident memory over the period.
  if (idle > 0) {
    test::TPeerProcess ours, theirs;
    ours.Start(zel::test::BuiltFile("BENCH_SUB"), {port, "bench/idle", "0", std::to_string(idle + 30)}, (dir / "ours_idle.txt").string());
    theirs.Start("mosquitto_sub", {"-h", "127.0.0.1", "-p", port, "-t", "bench/idle", "-q", "0", "-k", "10", "-i",
                                   "mosquitto_sub_idle"},
                 "/dev/null");
    if (!WaitSubscriptions(broker, "bench/idle", 2)) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto o0 = test::ProcessUsage(ours.Pid()), m0 = test::ProcessUsage(theirs.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    auto o1 = test::ProcessUsage(ours.Pid()), m1 = test::ProcessUsage(theirs.Pid());
    if (!o0 || !o1 || !m0 || !m1) return 1;
    std::printf("Idle %d s, subscribed, keep-alive 10 s (CPU time over the period, resident memory at its end)\n", idle);
    std::printf("  %-14s CPU %7.2f ms  RSS %6.1f MB\n", "TMQTT", (o1->ThreadCpuNanos - o0->ThreadCpuNanos) / 1e6,
                o1->RssBytes / 1048576.0);
    std::printf("  %-14s CPU %7.2f ms  RSS %6.1f MB\n", "mosquitto_sub", (m1->ThreadCpuNanos - m0->ThreadCpuNanos) / 1e6,
                m1->RssBytes / 1048576.0);
    ours.Terminate();
    theirs.Terminate();
  }
  return 0;
}

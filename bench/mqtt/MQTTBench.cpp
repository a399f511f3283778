// Side-by-side benchmark of our MQTT client (mqtt_bench_sub) and mosquitto_sub against one mosquitto broker:
// receive throughput of QoS 0 messages of 64 bytes, and the idle cost of a subscribed connection.
// Usage: mqtt_bench [MESSAGES=200000] [IDLE_SECONDS=60]
#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/uMosquitto.h"
#include "tests/support/uPeerProcess.h"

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

bool PublishBurst(int port, const std::string& topic, long count) {
  mosquitto* m = mosquitto_new("zel_bench_pub", true, nullptr);
  if (!m || mosquitto_connect(m, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) return false;
  mosquitto_loop_start(m);
  std::string payload(64, 'p');
  for (long i = 0; i < count; ++i) {
    std::string seq = std::to_string(i);
    payload.replace(0, seq.size(), seq);
    if (mosquitto_publish(m, nullptr, topic.c_str(), 64, payload.data(), 0, false) != MOSQ_ERR_SUCCESS) return false;
  }
  // Let the queue drain before the goodbye.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  mosquitto_disconnect(m);
  mosquitto_loop_stop(m, false);
  mosquitto_destroy(m);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long messages = argc > 1 ? std::atol(argv[1]) : 200000;
  int idle = argc > 2 ? std::atoi(argv[2]) : 60;
  mosquitto_lib_init();
  fs::path dir = fs::temp_directory_path() / "zel_mqtt_bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  test::TMosquittoOptions opt;
  opt.Unlimited = true;
  opt.Extra = "log_type subscribe\n";
  test::TMosquitto broker(dir / "broker", opt);
  std::string port = std::to_string(broker.Port());

  // Throughput: both subscribers on the same topic, one publisher, the same messages for both.
  {
    test::TPeerProcess ours, theirs;
    ours.Start(ZEL_BENCH_SUB, {port, "bench/rx", std::to_string(messages), "0"}, (dir / "ours.txt").string());
    theirs.Start("mosquitto_sub", {"-h", "127.0.0.1", "-p", port, "-t", "bench/rx", "-q", "0", "-C",
                                   std::to_string(messages), "-i", "mosquitto_sub_bench"},
                 "/dev/null");
    if (!WaitSubscriptions(broker, "bench/rx", 2)) {
      std::fprintf(stderr, "subscribers did not subscribe\n");
      return 1;
    }
    // Both subscribers are paused while the broker takes the whole burst, then resumed together: the broker
    // then sends from memory as fast as each of them reads, so the publisher's speed does not count.
    ours.Pause();
    theirs.Pause();
    if (!PublishBurst(broker.Port(), "bench/rx", messages)) {
      std::fprintf(stderr, "publisher failed\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto t0 = TClock::now();
    ours.Continue();
    theirs.Continue();
    double endOurs = 0, endTheirs = 0;
    auto limit = t0 + std::chrono::seconds(300);
    while ((!endOurs || !endTheirs) && TClock::now() < limit) {
      double t = std::chrono::duration<double>(TClock::now() - t0).count();
      if (!endOurs && ours.Wait(std::chrono::milliseconds(0))) endOurs = t;
      if (!endTheirs && theirs.Wait(std::chrono::milliseconds(0))) endTheirs = t;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("Receive throughput, %ld QoS 0 messages of 64 bytes (both resumed together with the burst queued at the broker, to the last message)\n", messages);
    std::printf("  %-14s %8.3f s  %9.0f msg/s  CPU %6.3f s  peak RSS %6.1f MB\n", "TMQTT", endOurs,
                endOurs ? messages / endOurs : 0.0, ours.FinalUsage().CpuSeconds, ours.FinalUsage().PeakRssBytes / 1048576.0);
    std::printf("  %-14s %8.3f s  %9.0f msg/s  CPU %6.3f s  peak RSS %6.1f MB\n", "mosquitto_sub", endTheirs,
                endTheirs ? messages / endTheirs : 0.0, theirs.FinalUsage().CpuSeconds,
                theirs.FinalUsage().PeakRssBytes / 1048576.0);
    std::ifstream in(dir / "ours.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    std::printf("  TMQTT says: %s", ss.str().c_str());
  }

  // Idle: connected and subscribed with keep-alive 10 s, CPU time and resident memory over the period.
  if (idle > 0) {
    test::TPeerProcess ours, theirs;
    ours.Start(ZEL_BENCH_SUB, {port, "bench/idle", "0", std::to_string(idle + 30)}, (dir / "ours_idle.txt").string());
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
  fs::remove_all(dir);
  return 0;
}

// Our counterpart of mosquitto_sub for the benchmarks: TMQTT subscribes at QoS 0 and either counts a number of
// messages and leaves, or stays connected and idle for a number of seconds.
// Usage: mqtt_bench_sub PORT TOPIC COUNT IDLE_SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/mqtt/MQTT.h"
#include "core/uText.h"
#include "platform/uMainLoop.h"
#include "tests/support/uTempDir.h"

using namespace zel;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT TOPIC COUNT IDLE_SECONDS\n", argv[0]);
    return 2;
  }
  int port = TryStrToInt<int>(argv[1]).value_or(0);
  std::string topic = argv[2];
  long count = TryStrToInt<long>(argv[3]).value_or(0);
  int idle = TryStrToInt<int>(argv[4]).value_or(0);
  platform::TMainLoop loop;
  long received = 0;
  std::chrono::steady_clock::time_point first, last;
  {
    const test::TTempDir cache("zel_mqtt_bench_cache");
    mqtt::TMQTT client(loop, cache.Str());
    client.SetHostName("127.0.0.1");
    client.SetHostPort(port);
    client.SetClientID("zel_bench_sub");
    client.OnConnAck = [&](mqtt::TMQTT& c, int rc) {
      if (rc != 0 || c.Subscribe(topic, 0) < 0) loop.Quit();
    };
    client.OnSubAck = [&](mqtt::TMQTT&, int, const std::vector<int>&) {
      std::printf("subscribed\n");
      std::fflush(stdout);
      if (idle > 0) loop.AddTimer(std::chrono::seconds(idle), {}, [&] { loop.Quit(); });
    };
    client.OnPublishBytes = [&](mqtt::TMQTT&, const std::string&, int, const mqtt::TBytes&, int) {
      auto now = std::chrono::steady_clock::now();
      if (received++ == 0) first = now;
      last = now;
      if (count > 0 && received >= count) loop.Quit();
    };
    client.Connect();
    loop.Run();
  }
  double span = std::chrono::duration<double>(last - first).count();
  std::printf("received %ld first-to-last %.3f s\n", received, span);
  return count > 0 && received < count ? 1 : 0;
}

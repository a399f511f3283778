// devcloud: the development cloud for tests and the demo. Runs until SIGTERM or SIGINT. With a client
// command first (send, status, offer, files, answer, objects) it is instead the client of a running one.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "tools/devcloud/uDevCloud.h"
#include "tools/devcloud/uDevCloudClient.h"
#include "tools/devcloud/uTestCertificates.h"

namespace {
std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
  using namespace zel::devcloud;
  if (argc > 1 && IsClientCommand(argv[1])) return RunClient({argv + 1, argv + argc}, stdout, stderr);
  try {
    bool help = false;
    TDevCloudOptions o = ParseOptions(argc, argv, help);
    if (help) {
      std::fputs(UsageText(), stdout);
      std::fputs("As a client of a running cloud: devcloud send|status|offer|files|answer|objects ... (devcloud send --help).\n",
                 stdout);
      return 0;
    }
    if (o.GenerateOnly) {
      TCertificatePaths p = EnsureCertificates(o.StateDir, o.ServerNames);
      std::printf("CA %s\nserver certificate %s\n", p.CaCert.c_str(), p.ServerCert.c_str());
      return 0;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    TDevCloud cloud(std::move(o));
    cloud.Start();
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cloud.Context().Timeline.Print("stopping");
    cloud.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "devcloud: %s\n%s", e.what(), UsageText());
    return 2;
  }
}

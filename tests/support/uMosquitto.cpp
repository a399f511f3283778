// mosquitto started as a peer; ready once its listeners accept connections.
#include "tests/support/uMosquitto.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/uChildProcess.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {

TMosquitto::TMosquitto(std::filesystem::path folder, TMosquittoOptions options)
    : FFolder(std::move(folder)), FOptions(std::move(options)) {
  std::filesystem::create_directories(FFolder);
  FPort = FOptions.Port ? FOptions.Port : FreeLoopbackPort();
  if (!FOptions.TlsCert.empty()) FTlsPort = FreeLoopbackPort();
  WriteConfig();
  Start();
}

TMosquitto::~TMosquitto() { FProcess.Terminate(std::chrono::seconds(3)); }

std::string TMosquitto::LogText() const {
  std::ifstream in(LogFile());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TMosquitto::WriteConfig() {
  std::ofstream cfg(FFolder / "mosquitto.conf", std::ios::trunc);
  cfg << "per_listener_settings false\n";
  cfg << "persistence false\n";
  cfg << "log_dest stderr\n";
  cfg << "log_type error\nlog_type warning\nlog_type notice\n";
  cfg << "listener " << FPort << " 127.0.0.1\n";
  if (!FOptions.TlsCert.empty()) {
    cfg << "listener " << FTlsPort << " 127.0.0.1\n";
    cfg << "cafile " << FOptions.TlsCa << "\ncertfile " << FOptions.TlsCert << "\nkeyfile " << FOptions.TlsKey << "\n";
  }
  if (FOptions.Anonymous) {
    cfg << "allow_anonymous true\n";
  } else {
    std::string pw = (FFolder / "passwd").string();
    std::filesystem::remove(pw);
    std::ofstream(pw).close();
    auto r = platform::SpawnAndWait("mosquitto_passwd", {"-b", pw, FOptions.User, FOptions.Password},
                                    std::chrono::seconds(20));
    if (!r.Exited || r.ExitCode != 0) throw std::runtime_error("mosquitto_passwd failed");
    cfg << "allow_anonymous false\npassword_file " << pw << "\n";
  }
  if (FOptions.Unlimited) cfg << "max_queued_messages 0\nmax_inflight_messages 0\n";
  cfg << FOptions.Extra;
}

void TMosquitto::Start() {
  if (FProcess.Running()) return;
  if (!FProcess.Start("mosquitto", {"-c", (FFolder / "mosquitto.conf").string()}, LogFile()))
    throw std::runtime_error("cannot start mosquitto");
  bool up = WaitUntil(
      [&] { return (PortAccepts(FPort) && (!FTlsPort || PortAccepts(FTlsPort))) || !FProcess.Running(); },
      std::chrono::seconds(30));
  if (!up || !FProcess.Running())
    throw std::runtime_error("mosquitto did not start on port " + std::to_string(FPort) + "; see " + LogFile());
}

void TMosquitto::Restart() {
  FProcess.Kill();
  Start();
}

}  // namespace zel::test

// Real peers of the terminal information tests and benchmark, each started on a free display number, in a
// private runtime folder or on a free loopback port, and stopped by its destructor: Xvfb, a PulseAudio
// daemon with a null sink, a loopback HTTP server, a fake `nmcli` on PATH.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/uLogCapture.h"
#include "tests/support/uReportShapes.h"
#include "platform/uChildProcess.h"
#include "tests/support/uTempDir.h"
#include "tests/support/uWaitUntil.h"

namespace zel::test {

// A program run beside the test, its output going to files; stopped on destruction.
inline bool StartBackground(platform::TChildProcess& child, const std::string& program,
                            const std::vector<std::string>& args, const std::string& outFile,
                            const std::string& errFile, std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::TChildProcess::TOptions o;
  o.Env = std::move(env);
  o.Output = platform::TChildProcess::TStdio::File;
  o.OutputFile = outFile;
  if (errFile == outFile) {
    o.ErrorToOutput = true;
  } else {
    o.Error = platform::TChildProcess::TStdio::File;
    o.ErrorFile = errFile;
  }
  return child.Start(program, args, o);
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Xvfb on the first free display number (it picks one itself with -displayfd).
class TXvfb {
 public:
  explicit TXvfb(const std::string& screen = "1280x1024x24", int dpi = 120) {
    StartBackground(FProgram, "Xvfb",
                    {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", screen, "-dpi",
                     std::to_string(dpi)},
                    (FFolder.Dir() / "display").string(), (FFolder.Dir() / "xvfb.log").string());
    WaitUntil([&] {
      std::string t = FFolder.Read("display");
      return !t.empty() && t.back() == '\n';
    });
    std::string t = FFolder.Read("display");
    if (!t.empty() && t.back() == '\n') FDisplay = ":" + t.substr(0, t.size() - 1);
  }
  // ":N"; empty when the server did not start.
  const std::string& Display() const { return FDisplay; }
  std::string Log() const { return FFolder.Read("xvfb.log"); }
  // Runs `command` with DISPLAY set to this server; answers its exit code.
  int Run(const std::string& command) const {
    return platform::RunConsole("DISPLAY=" + FDisplay + " " + command, std::chrono::milliseconds(10000)).ExitCode;
  }

 private:
  TTempDir FFolder;
  platform::TChildProcess FProgram;
  std::string FDisplay;
};

// A PulseAudio daemon in a private runtime folder, with a null sink as its default output when `withSink`.
class TPulseAudio {
 public:
  explicit TPulseAudio(bool withSink = true) {
    std::vector<std::string> args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--disable-shm=yes"};
    if (withSink) args.push_back("--load=module-null-sink sink_name=zel_test_sink");
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + SocketPath());
    const std::string log = (FFolder.Dir() / "pulse.log").string();
    StartBackground(FProgram, "pulseaudio", args, log, log,
                    {{"HOME", FFolder.Str()}, {"XDG_RUNTIME_DIR", FFolder.Str()}});
    FReady = WaitUntil([&] {
      return std::filesystem::exists(SocketPath()) &&
             platform::RunConsole("pactl -s " + Quote(Server()) + " info", std::chrono::milliseconds(5000)).ExitCode == 0;
    });
  }
  bool Ready() const { return FReady; }
  std::string Server() const { return "unix:" + SocketPath(); }
  std::string Log() const { return FFolder.Read("pulse.log"); }

 private:
  std::string SocketPath() const { return (FFolder.Dir() / "native").string(); }
  TTempDir FFolder;
  platform::TChildProcess FProgram;
  bool FReady = false;
};

// An HTTP server on a free loopback port: 200, 404 and 302 answers, an IP echo, and an answer that waits
// until the server is told to let it go.
class TLoopbackHttp {
 public:
  static constexpr const char* kEchoedIp = "203.0.113.7\n";

  TLoopbackHttp() {
    FServer.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    FServer.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    FServer.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    FServer.Get("/ip", [](const httplib::Request&, httplib::Response& res) { res.set_content(kEchoedIp, "text/plain"); });
    FServer.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lk(FLock);
      FHanging = true;
      FChanged.notify_all();
      FChanged.wait(lk, [&] { return FReleased; });
      res.set_content("late", "text/plain");
    });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    WaitUntil([this] { return FServer.is_running(); });
  }
  ~TLoopbackHttp() {
    Release();
    FServer.stop();
    FThread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  // Waits until a request is held by /hang.
  bool WaitHanging() {
    std::unique_lock lk(FLock);
    return FChanged.wait_for(lk, std::chrono::seconds(10), [&] { return FHanging; });
  }
  void Release() {
    std::lock_guard lk(FLock);
    FReleased = true;
    FChanged.notify_all();
  }

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FHanging = false;
  bool FReleased = false;
};

// A plain loopback HTTP/1.1 server that keeps connections open and counts them. With `silentAfterFirst` it
// answers the first request of each connection only and then leaves the connection open without a word, as a
// connection looks whose link died under it.
class TKeepAliveHttp {
 public:
  explicit TKeepAliveHttp(bool silentAfterFirst = false) : FSilentAfterFirst(silentAfterFirst) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
      throw std::runtime_error("TKeepAliveHttp: cannot listen");
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TKeepAliveHttp() {
    (void)!::write(FWake[1], "x", 1);
    FThread.join();
    for (auto& c : FClients) ::close(c.Fd);
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  int Connections() const { return FConnections; }
  int Requests() const { return FRequests; }

 private:
  struct TClient {
    int Fd;
    std::string Pending;
    int Answered = 0;
  };
  void Serve() {
    for (;;) {
      std::vector<pollfd> fds = {{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
      for (auto& c : FClients) fds.push_back({c.Fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          FClients.push_back({fd, {}});
          ++FConnections;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        TClient& c = FClients[i - 2];
        char buf[4096];
        ssize_t n = ::read(c.Fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(c.Fd);
          c.Fd = -1;
          continue;
        }
        c.Pending.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = c.Pending.find("\r\n\r\n")) != std::string::npos;) {
          c.Pending.erase(0, end + 4);
          ++FRequests;
          if (FSilentAfterFirst && c.Answered > 0) continue;
          ++c.Answered;
          const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
          (void)!::write(c.Fd, reply.data(), reply.size());
        }
      }
      std::erase_if(FClients, [](const TClient& c) { return c.Fd < 0; });
    }
  }
  bool FSilentAfterFirst;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  int FPort = 0;
  std::vector<TClient> FClients;
  std::atomic<int> FConnections{0};
  std::atomic<int> FRequests{0};
  std::thread FThread;
};

// A loopback port that refuses connections: a server's port right after the server is gone.
inline std::string ClosedPortUrl() {
  httplib::Server s;
  int port = s.bind_to_any_port("127.0.0.1");
  // Only a server that listens closes its socket when stopped.
  std::thread t([&] { s.listen_after_bind(); });
  WaitUntil([&] { return s.is_running(); });
  s.stop();
  t.join();
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// A fake `nmcli` first on PATH for the life of the object. It prints the file named by the scan or the
// status case, or fails like NetworkManager's tool without a running service.
class TFakeNmcli {
 public:
  TFakeNmcli() {
    FFolder.Write("bin/nmcli",
                  "#!/bin/sh\n"
                  "case \"$*\" in\n"
                  "  *'wifi list'*) f=" + Quote((FFolder.Dir() / "wifi").string()) + " ;;\n"
                  "  *'device status'*) f=" + Quote((FFolder.Dir() / "status").string()) + " ;;\n"
                  "  *) f= ;;\n"
                  "esac\n"
                  "if [ -n \"$f\" ] && [ -f \"$f\" ]; then cat \"$f\"; exit 0; fi\n"
                  "echo 'Error: NetworkManager is not running.' >&2\n"
                  "exit 8\n");
    std::filesystem::permissions(FFolder.Dir() / "bin/nmcli", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    FOldPath = path ? path : "/usr/bin:/bin";
    setenv("PATH", ((FFolder.Dir() / "bin").string() + ":" + FOldPath).c_str(), 1);
  }
  ~TFakeNmcli() { setenv("PATH", FOldPath.c_str(), 1); }
  // Empty text: the case's output file is removed (the tool then fails).
  void SetWifi(const std::string& text) { Set("wifi", text); }
  void SetStatus(const std::string& text) { Set("status", text); }

 private:
  void Set(const std::string& name, const std::string& text) {
    std::error_code ec;
    if (text.empty())
      std::filesystem::remove(FFolder.Dir() / name, ec);
    else
      FFolder.Write(name, text);
  }
  TTempDir FFolder;
  std::string FOldPath;
};

}  // namespace zel::test

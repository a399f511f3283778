// The real peers of the end-to-end tests of the cloud session, each private to one test and stopped by its
// destructor: the development cloud over TLS with its own mosquitto, a PulseAudio daemon with a null sink,
// a reachability probe that can be told to fail, and the agent program itself in a fresh folder.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/uChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uWaitUntil.h"
#include "tests/support/uBuildPaths.h"

namespace zel::test {

using TJson = nlohmann::json;

inline std::string BuildPath(const std::string& rel) { return zel::test::BinaryDir() + "/" + rel; }

// tools/devcloud with --mosquitto (or `brokerOption`): Open API over HTTPS on a free port, control API, a
// private broker.
class TDevCloudPeer {
 public:
  explicit TDevCloudPeer(const std::string& brokerOption = "--mosquitto") {
    platform::TChildProcess::TOptions o;
    o.Cwd = FDir.Path();
    o.Output = platform::TChildProcess::TStdio::File;
    o.OutputFile = FDir.Path() + "timeline.txt";
    o.ErrorToOutput = true;
    FReady = FProcess.Start(BuildPath("tools/devcloud/devcloud"),
                            {brokerOption, "--https-port", "0", "--control-port", "0", "--state", "state",
                             "--ready-file", "ready.json"},
                            o) &&
             WaitUntil([&] { return std::filesystem::exists(FDir.Path() + "ready.json"); });
    if (!FReady) return;
    TJson r = TJson::parse(ReadFile(FDir.Path() + "ready.json"));
    BaseUrl = r["base_url"];
    CaFile = r["ca_file"];
    ControlPort = r["control_port"].get<int>();
    FControl = std::make_unique<httplib::Client>("127.0.0.1", r["control_port"].get<int>());
    FControl->set_read_timeout(10, 0);
  }
  ~TDevCloudPeer() { FProcess.Stop(std::chrono::milliseconds(5000)); }
  bool Ready() const { return FReady; }
  std::string Timeline() const { return ReadFile(FDir.Path() + "timeline.txt"); }

  TJson Get(const std::string& path) {
    auto r = FControl->Get(path);
    return r && r->status == 200 ? TJson::parse(r->body) : TJson();
  }
  TJson Post(const std::string& path, const TJson& body) {
    auto r = FControl->Post(path, body.dump(), "application/json");
    return r ? TJson::parse(r->body, nullptr, false) : TJson();
  }
  TJson Put(const std::string& path, const TJson& body) { return PutRaw(path, body.dump(), "application/json"); }
  TJson PutRaw(const std::string& path, const std::string& body, const char* type = "application/octet-stream") {
    auto r = FControl->Put(path, body, type);
    return r ? TJson::parse(r->body, nullptr, false) : TJson();
  }
  // A control route's body as it is ("(missing)" unless status 200).
  std::string GetRaw(const std::string& path) {
    auto r = FControl->Get(path);
    return r && r->status == 200 ? r->body : "(missing)";
  }
  // Requests received on an Open API path ("uploadStatus", "replyCommand", ...).
  size_t Count(const std::string& op) {
    TJson all = Get("/control/requests?path=/api/" + PathOf(op));
    return all.is_array() ? all.size() : 0;
  }
  TJson Terminal(const std::string& sn) { return Get("/control/terminals/" + sn); }
  TJson Replies(const std::string& sn) {
    TJson t = Terminal(sn);
    return t.is_object() && t.contains("replies") ? t["replies"] : TJson::array();
  }
  std::optional<TJson> ReplyTo(const std::string& sn, const std::string& sign) {
    for (auto& r : Replies(sn))
      if (r["message_sign"] == sign) return r;
    return std::nullopt;
  }
  bool Publish(const std::string& sn, const std::string& payload) {
    return Post("/control/mqtt/publish", {{"sn", sn}, {"payload", payload}}).value("ok", false);
  }
  TJson Mqtt() { return Get("/control/mqtt"); }
  // Hands out another broker address through "getMqttServer", with the same credentials.
  bool SetMqttAddress(const std::string& url, int port) {
    TJson link = Get("/control/answers")["mqtt"];
    link["url"] = url;
    link["port"] = std::to_string(port);
    auto r = FControl->Put("/control/answers/mqtt", link.dump(), "application/json");
    return r && r->status == 200;
  }
  // PUT of raw bytes (a served file, an answer as JSON text).
  bool PutBytes(const std::string& path, const std::string& bytes) {
    auto r = FControl->Put(path, bytes, "application/octet-stream");
    return r && r->status == 200;
  }

  std::string BaseUrl, CaFile;
  int ControlPort = 0;

 private:
  static std::string PathOf(const std::string& op) {
    if (op == "getServerTime") return "product.obtain/getServerTime";
    if (op == "requestUpgradePackage") return "product.ota_up/requestUpgradePackage";
    if (op == "askCustomized") return "product.custom_deployment/askCustomized";
    return "product.upload_info/" + op;
  }
  TTempDir FDir;
  platform::TChildProcess FProcess;
  std::unique_ptr<httplib::Client> FControl;
  bool FReady = false;
};

// A mosquitto whose TLS listeners each present a faulty certificate for "localhost": one for another name and
// one expired, both signed by the development cloud's CA, and one signed by a CA nobody trusts.
class TFaultyTlsBrokerPeer {
 public:
  enum TFault { WrongName, Expired, Untrusted };

  explicit TFaultyTlsBrokerPeer(const std::string& cloudCaFile) {
    const std::string ca = cloudCaFile;
    const std::string caKey = std::filesystem::path(cloudCaFile).replace_filename("ca.key").string();
    const std::string script =
        "set -e; cd '" + FDir.Path() + "'; "
        "printf 'subjectAltName=DNS:other.example\\nbasicConstraints=CA:FALSE\\n' > other.ext; "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > local.ext; "
        "openssl req -newkey rsa:2048 -nodes -keyout key.pem -out req.csr -subj /CN=localhost 2>/dev/null; "
        "openssl x509 -req -in req.csr -CA '" + ca + "' -CAkey '" + caKey +
        "' -CAserial ca.srl -CAcreateserial -days 2 -extfile other.ext -out wrongname.pem 2>/dev/null; "
        // Validity in the past: openssl ca takes explicit dates.
        "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\nnew_certs_dir=.\\nserial=serial\\n"
        "default_md=sha256\\npolicy=p\\n[p]\\ncommonName=supplied\\n' > ca.cnf; touch index.txt; echo 01 > serial; "
        "openssl ca -batch -config ca.cnf -cert '" + ca + "' -keyfile '" + caKey +
        "' -in req.csr -out expired.pem -startdate 20200101000000Z -enddate 20200102000000Z -extfile local.ext "
        "-notext 2>/dev/null; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 "
        "-subj '/CN=Other CA' 2>/dev/null; "
        "openssl x509 -req -in req.csr -CA other-ca.pem -CAkey other-ca.key -CAserial other.srl -CAcreateserial "
        "-days 2 -extfile local.ext -out untrusted.pem 2>/dev/null; chmod 644 key.pem";
    auto made = platform::RunConsole(script, std::chrono::seconds(60));
    if (made.ExitCode != 0) {
      FError = made.Output;
      return;
    }
    // "user root": started as root, mosquitto would otherwise drop to a user that cannot read this folder.
    std::string conf = "allow_anonymous true\npersistence false\nuser root\nlog_type all\nlog_dest file " + Log() + "\n";
    for (const char* cert : {"wrongname.pem", "expired.pem", "untrusted.pem"}) {
      int port = FreeLoopbackPort();
      FPorts.push_back(port);
      conf += "listener " + std::to_string(port) + " 127.0.0.1\ncertfile " + FDir.Path() + cert + "\nkeyfile " +
              FDir.Path() + "key.pem\n";
    }
    WriteFile(FDir.Path() + "mosquitto.conf", conf);
    FReady = FProcess.Start("mosquitto", {"-c", FDir.Path() + "mosquitto.conf"}, {}) &&
             WaitUntil([&] { return Count("Opening ipv4 listen socket") >= 3; });
  }
  ~TFaultyTlsBrokerPeer() { FProcess.Stop(); }
  bool Ready() const { return FReady; }
  std::string Error() const { return FError + ReadFile(Log()); }
  int Port(TFault f) const { return FPorts[f]; }
  // Lines of the broker's log that contain `text`.
  int Count(const std::string& text) const {
    std::istringstream in(ReadFile(Log()));
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  std::string Log() const { return FDir.Path() + "mosquitto.log"; }
  TTempDir FDir;
  platform::TChildProcess FProcess;
  std::vector<int> FPorts;
  std::string FError;
  bool FReady = false;
};

// A PulseAudio daemon in a private runtime folder with a null sink as its default output.
class TPulsePeer {
 public:
  TPulsePeer() {
    platform::TChildProcess::TOptions o;
    o.Env = {{"HOME", FDir.Path()}, {"XDG_RUNTIME_DIR", FDir.Path()}};
    o.Output = platform::TChildProcess::TStdio::File;
    o.OutputFile = FDir.Path() + "pulse.log";
    o.ErrorToOutput = true;
    FReady = FProcess.Start("pulseaudio",
                            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                             "--load=module-null-sink sink_name=zel_e2e_sink",
                             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket()},
                            o) &&
             WaitUntil([&] { return Pactl("info").ExitCode == 0; });
  }
  ~TPulsePeer() { FProcess.Stop(); }
  bool Ready() const { return FReady; }
  std::string Server() const { return "unix:" + Socket(); }
  // The sink's volume as a fraction of the full level (the first channel), or -1.
  double SinkVolume() {
    auto r = Pactl("get-sink-volume zel_e2e_sink");
    auto p = r.Output.find("front-left: ");
    if (r.ExitCode != 0 || p == std::string::npos) return -1;
    return std::stod(r.Output.substr(p + 12)) / 65536.0;
  }

 private:
  std::string Socket() const { return FDir.Path() + "native"; }
  platform::TConsoleResult Pactl(const std::string& args) {
    return platform::RunConsole("pactl -s '" + Server() + "' " + args, std::chrono::seconds(5));
  }
  TTempDir FDir;
  platform::TChildProcess FProcess;
  bool FReady = false;
};

// The reachability probe: answers 200, or 503 while told to fail.
class TProbePeer {
 public:
  TProbePeer() {
    FServer.Get("/probe", [this](const httplib::Request&, httplib::Response& res) {
      ++Hits;
      res.status = Failing ? 503 : 200;
      res.set_content("probe", "text/plain");
    });
    FServer.Get("/ip", [](const httplib::Request&, httplib::Response& res) { res.set_content("203.0.113.9", "text/plain"); });
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    WaitUntil([this] { return FServer.is_running(); });
  }
  ~TProbePeer() {
    FServer.stop();
    FThread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  std::atomic<bool> Failing{false};
  std::atomic<int> Hits{0};

 private:
  httplib::Server FServer;
  int FPort = 0;
  std::thread FThread;
};

// The agent program in a fresh folder with its device data and settings.
class TAgentPeer {
 public:
  static constexpr const char* kSN = "ZEL202400009876543";

  // `moreIni`: further sections of Agent.ini.
  TAgentPeer(TDevCloudPeer& cloud, TProbePeer& probe, TPulsePeer& pulse, const std::string& moreIni = {}) {
    std::filesystem::create_directories(FDir.Path() + "run");
    std::filesystem::copy_file(BuildPath("agent/ZelWinCloudService"), Exe());
    WriteFile(FDir.Path() + "AppFiles/Config/Config.ini",
              std::string("[ScaleInfo]\r\nZEL_Scale_MachineNo=") + kSN +
                  "\r\nZEL_Scale_FullValue=15\r\nZEL_Scale_FullType=III\r\nZEL_Scale_AdGravity=9.7940\r\n"
                  "ZEL_Scale_ApGravity=9.8000\r\n\r\n[LabPrtInfo]\r\nZEL_LabPrt_Version=L2.1\r\nZEL_LabPrt_Mileage=1200\r\n"
                  "ZEL_LabPrt_Level=1\r\nZEL_LabPrt_Conc=8\r\nZEL_LabPrt_Speed=4\r\n\r\n[PosPrtInfo]\r\n"
                  "ZEL_PosPrt_Version=P1.0\r\n");
    WriteFile(FDir.Path() + "AppFiles/Config/Agent.ini",
              "[OpenApi]\r\nBaseUrl=" + cloud.BaseUrl + "\r\nKey=ZelWinCloud2024K\r\nIV=ZelWinCloud2024V\r\nCaFile=" +
                  cloud.CaFile + "\r\n\r\n[Network]\r\nPingTarget=127.0.0.1\r\nIpEchoUrl=" + probe.Url("/ip") +
                  "\r\nProbeUrl=" + probe.Url("/probe") + "\r\n\r\n[Drives]\r\nC=/\r\nD=" + FDir.Path() +
                  "drives/D\r\n\r\n[Platform]\r\nCodePage=UTF-8\r\n" + moreIni);
    // Stand-ins for the systemd tools: each call is written down, and scheduling takes a while so that
    // overlapping commands can be seen overlapping.
    WriteTool("systemctl", "echo \"systemctl $*\" >> '" + Calls() + "'\n");
    WriteTool("systemd-run", "echo \"start $*\" >> '" + Calls() + "'\nsleep 1\necho \"end $*\" >> '" + Calls() + "'\n");
    FEnv = {{"ZEL_RUNTIME_DIR", FDir.Path() + "run"},
            {"LANG", "C.UTF-8"},
            {"PULSE_SERVER", pulse.Server()},
            {"DISPLAY", ""},
            {"PATH", FDir.Path() + "bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}};
  }

  // Adds to the agent's environment (before Start), as the service's environment file does.
  void AddEnv(const std::string& name, const std::string& value) { FEnv.emplace_back(name, value); }

  bool Start() {
    platform::TChildProcess::TOptions o;
    o.Cwd = FDir.Path();
    o.Env = FEnv;
    // A fresh process object, so that the agent can be started again after it ended (a restart test).
    FProcess.emplace();
    o.Output = platform::TChildProcess::TStdio::File;
    o.OutputFile = FDir.Path() + "out.txt";
    o.ErrorToOutput = true;
    return FProcess->Start(Exe(), {}, o);
  }
  // SIGTERM and the exit code (nullopt when it had to be killed).
  std::optional<int> Terminate(std::chrono::milliseconds grace = std::chrono::seconds(30)) {
    FProcess->Terminate();
    return FProcess->Wait(grace);
  }
  // SIGTERM, then the signs of an orderly end: exit code 0, "程序终止" last in the log, no sanitizer report.
  void TerminateInOrder() {
    auto code = Terminate();
    ASSERT_TRUE(code.has_value()) << "the agent did not end after SIGTERM";
    EXPECT_EQ(*code, 0);
    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "程序终止");
    std::string out = Output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
  }
  // SIGKILL: the agent gets no chance to act; the exit code.
  std::optional<int> Kill() { return FProcess->Kill(); }
  bool Running() { return FProcess && FProcess->Running(); }

  std::vector<std::string> Log() {
    return LogMessagesOfAllDays(FDir.Path() + "AppFiles/AppLog/");
  }
  int Count(const std::string& line) {
    auto m = Log();
    return static_cast<int>(std::count(m.begin(), m.end(), line));
  }
  // Messages that start with `prefix`.
  int CountStarting(const std::string& prefix) {
    auto m = Log();
    return static_cast<int>(
        std::count_if(m.begin(), m.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool WaitLine(const std::string& line, int times = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return WaitUntil([&] { return Count(line) >= times; }, limit);
  }
  std::string Output() { return ReadFile(FDir.Path() + "out.txt"); }
  std::string ToolCalls() { return ReadFile(Calls()); }
  // The agent's folder (ends with '/').
  std::string Folder() const { return FDir.Path(); }
  int Pid() const { return FProcess ? FProcess->Pid() : -1; }

 private:
  std::string Exe() const { return FDir.Path() + "ZelWinCloudService"; }
  std::string Calls() const { return FDir.Path() + "tool-calls.txt"; }
  void WriteTool(const std::string& name, const std::string& body) {
    WriteFile(FDir.Path() + "bin/" + name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(FDir.Path() + "bin/" + name, std::filesystem::perms::owner_all);
  }
  TTempDir FDir;
  std::vector<std::pair<std::string, std::string>> FEnv;
  std::optional<platform::TChildProcess> FProcess;
};

}  // namespace zel::test

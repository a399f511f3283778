// `devcloud send|status|...` as a script uses it: against a running development cloud with a real agent on
// its broker, judged by what it prints and by its exit code.
#include <gtest/gtest.h>

#include "SessionPeers.h"
#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"

using namespace zel::test;
using namespace std::chrono_literals;

namespace {

const std::string kSN = TAgentPeer::kSN;

// Runs `devcloud <args>` with the cloud's address right after the command word, so that `args` may end with
// an option that lacks its value.
zel::platform::TConsoleResult Client(const std::string& args, int controlPort) {
  const size_t word = args.find(' ');
  const std::string control = " --control 127.0.0.1:" + std::to_string(controlPort);
  const std::string line = word == std::string::npos ? args + control : args.substr(0, word) + control + args.substr(word);
  return zel::platform::RunConsole("'" + BuildPath("tools/devcloud/devcloud") + "' " + line + " 2>&1", 60s);
}

struct TCase {
  const char* Args;
  int Exit;
  const char* Shows;
};

// Help, wrong usage and a cloud that is not there: no terminal needed.
TEST(DevCloudClient, HelpUsageAndUnreachableCloud) {
  const TCase cases[] = {
      {"send --help", 0, "usage: devcloud send <serial> <command> [value]"},
      {"status --help", 0, "usage: devcloud status [<serial>]"},
      {"offer --help", 0, "devcloud offer wallpaper <image>"},
      {"files --help", 0, "usage: devcloud files add <file>"},
      {"send ZEL1", 2, "send needs <serial> <command> [value]"},
      {"send ZEL1 volume 7 --timeout soon", 2, "--timeout needs seconds, not soon"},
      {"status --sign", 2, "--sign needs a value"},
      {"status ZEL1 --bogus", 2, "unknown option --bogus"},
      {"offer upgrade", 2, "offer needs upgrade|wallpaper and a file"},
      {"files list x", 2, "files add <file>"},
      {"files fault x notjson", 2, "the fault must be a JSON object"},
      {"answer upgrade", 2, "answer needs <name> <JSON>"},
      {"objects get k", 2, "objects [get <key> <file>]"},
      {"answer --help", 0, "usage: devcloud answer <name> <JSON>"},
      {"status", 4, "does not answer"},
      {"send ZEL1 volume 7", 4, "does not answer"},
  };
  for (const TCase& c : cases) {
    // Port 1 on loopback: nothing listens there.
    const zel::platform::TConsoleResult r = Client(c.Args, 1);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Args << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.Shows), std::string::npos) << c.Args << "\n" << r.Output;
  }
}

// The commands a script uses to prepare the cloud: a served file's faults and what its downloads asked for,
// the configured answers (a token never printed), the object store's uploads.
TEST(DevCloudClient, FileFaultsAnswersAndObjects) {
  TDevCloudPeer cloud;
  ASSERT_TRUE(cloud.Ready()) << cloud.Timeline();
  const int port = cloud.ControlPort;
  TTempDir dir;
  WriteFile(dir.Path() + "prices.csv", std::string(1000, 'p'));

  auto r = Client("files add " + dir.Path() + "prices.csv", port);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  r = Client(R"(files fault prices.csv '{"cut_after":100}')", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("fault on prices.csv: {\"cut_after\":100}"), std::string::npos) << r.Output;
  // The control port serves the files over plain HTTP: the first fetch is cut, the second whole.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/files/prices.csv";
  EXPECT_NE(zel::platform::RunConsole("curl -sf -o /dev/null '" + url + "'", 30s).ExitCode, 0);
  EXPECT_EQ(zel::platform::RunConsole("curl -sf -o /dev/null -r 100- '" + url + "'", 30s).ExitCode, 0);
  r = Client("files stats prices.csv", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("prices.csv: 2 fetch(es), 1 cut; asked for: whole file, bytes=100-"), std::string::npos)
      << r.Output;

  r = Client(R"(answer qiniu_tmp '{"token":"client-SECRET","url":"https://store.example/objects/"}')", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "answer qiniu_tmp set\n");
  EXPECT_EQ(cloud.Get("/control/answers")["qiniu_tmp"]["token"], "client-SECRET");
  EXPECT_EQ(Client("answer upgrade '{}'", port).ExitCode, 0);
  EXPECT_EQ(cloud.Get("/control/answers")["upgrade"], TJson::object());

  r = Client("objects", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("no object stored yet"), std::string::npos) << r.Output;
  cloud.PutRaw("/control/objects/iot/a.zip", "abc");
  r = Client("objects", port);
  EXPECT_EQ(r.Output, "iot/a.zip  3 bytes\n");
  r = Client("objects get iot/a.zip " + dir.Path() + "a.zip", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(ReadFile(dir.Path() + "a.zip"), "abc");
  r = Client("objects get iot/none.zip " + dir.Path() + "none.zip", port);
  EXPECT_EQ(r.ExitCode, 4) << r.Output;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "none.zip"));
}

TEST(DevCloudClient, SendsCommandsAndReadsTheTerminalsState) {
  TDevCloudPeer cloud;
  TPulsePeer pulse;
  TProbePeer probe;
  TAgentPeer agent{cloud, probe, pulse};
  ASSERT_TRUE(cloud.Ready()) << cloud.Timeline();
  ASSERT_TRUE(pulse.Ready());
  const int port = cloud.ControlPort;

  // Before the terminal exists: nothing to list, an unknown serial, nobody to answer.
  auto r = Client("status", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("no terminal has reported yet"), std::string::npos) << r.Output;
  EXPECT_EQ(Client("status " + kSN, port).ExitCode, 3);
  r = Client("send " + kSN + " volume 7 --timeout 1", port);
  EXPECT_EQ(r.ExitCode, 3) << r.Output;
  EXPECT_NE(r.Output.find("no reply from " + kSN), std::string::npos) << r.Output;

  ASSERT_TRUE(agent.Start());
  ASSERT_TRUE(agent.WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success", 1, 60s)) << agent.Output();

  r = Client("send " + kSN + " volume 7 --sign cli-v7", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(R"(sent to )" + kSN + R"(: {"Command":{"volume":7},"message_sign":"cli-v7"})"),
            std::string::npos)
      << r.Output;
  EXPECT_NE(r.Output.find("reply cli-v7: status 1 (done)"), std::string::npos) << r.Output;
  EXPECT_NEAR(pulse.SinkVolume(), 7.0 / 15.0, 2.0 / 65536);

  // Not supported by the terminal: its status 2 is exit 1.
  r = Client("send " + kSN + " wifi", port);
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find("status 2 (failed)"), std::string::npos) << r.Output;

  ASSERT_TRUE(WaitUntil([&] { return cloud.Count("uploadStatus") >= 1; }, 60s));
  r = Client("status", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find(kSN + "  heartbeats "), std::string::npos) << r.Output;
  r = Client("status " + kSN, port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("cli-v7  status 1"), std::string::npos) << r.Output;
  r = Client("status " + kSN + " --json", port);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(TJson::parse(r.Output, nullptr, false).is_object()) << r.Output;

  EXPECT_EQ(agent.Terminate(), 0);
}

}  // namespace

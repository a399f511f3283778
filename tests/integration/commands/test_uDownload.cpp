// The downloader against the development cloud over TLS (and its plain-HTTP control port where the server
// must go down and come back): cuts, ranges answered with 200, 416, a server down and up, 404, redirects,
// a full disk, hostile names. Files carry a position-dependent pattern, so any misplaced byte shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"
#include "tests/integration/cloud_api/uDevCloudPeer.h"
#include "tests/integration/commands/uRecordingCloud.h"
#include "tests/support/uDebianPackage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uFilePattern.h"
#include "tests/support/uLoopbackPort.h"
#include "tests/support/uWaitUntil.h"

using namespace zel;
using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Inverted(std::string s) {
  for (char& c : s) c = static_cast<char>(~c);
  return s;
}

// A port nothing listens on.
int FreePort() { return zel::test::FreeLoopbackPort(); }

class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Exec.Settings.CaFile = Cloud.CaFile();
    Exec.Settings.RetryPauseUnit = 20ms;
  }
  httplib::Client Control() {
    httplib::Client c("127.0.0.1", Cloud.ControlPort());
    c.set_read_timeout(60, 0);
    return c;
  }
  // A pattern file of `size` bytes served as `name`; answers its HTTPS address.
  std::string Serve(const std::string& name, size_t size) {
    auto r = Control().Post("/control/files/" + name + "/pattern", "{\"size\":" + std::to_string(size) + "}",
                            "application/json");
    EXPECT_TRUE(r && r->status == 200);
    return Cloud.BaseUrl() + "/files/" + name;
  }
  void Fault(const std::string& name, const std::string& json) {
    auto r = Control().Put("/control/files/" + name + "/fault", json, "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  nlohmann::ordered_json Stats(const std::string& name) {
    auto r = Control().Get("/control/files/" + name + "/stats");
    return nlohmann::ordered_json::parse(r ? r->body : "{}");
  }
  std::vector<std::string> FolderNames() {
    std::vector<std::string> n;
    for (auto& e : fs::directory_iterator(Dir.Path())) n.push_back(e.path().filename().string());
    return n;
  }

  TLogCapture Log;
  TDevCloudPeer Cloud;
  TTempDir Dir{"zel-dl"};
  TRecordingCloud Replies;
  TNoApps Apps;
  platform::TMainLoop Loop;
  TOrdExutClass Exec{TOrdExutPorts{Replies, Apps, Loop, nullptr, nullptr}};
};

TEST_F(DownloadFile, ACutAfterEveryFifthResumesUntilTheFileIsWhole) {
  const size_t size = 1000000, cut = 200001;
  const std::string url = Serve("cut.bin", size);
  Fault("cut.bin", "{\"cut_after\":" + std::to_string(cut) + ",\"cut_every\":true}");
  ASSERT_TRUE(Exec.DownloadFile(url, Dir.Path() + "cut.bin", 5)) << Log.Text();
  EXPECT_EQ(ReadAll(Dir.Path() + "cut.bin"), Pattern(size));
  auto s = Stats("cut.bin");
  EXPECT_EQ(s["gets"], 5);
  EXPECT_EQ(s["cuts"], 4);
  EXPECT_EQ(s["ranges"][0], "");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(s["ranges"][i], "bytes=" + std::to_string(cut * i) + "-");
  EXPECT_EQ(Log.CountStarting("OrdExut-> HTTP文件下载：文件断点续传："), 4u);
  EXPECT_TRUE(Log.HasMessage("OrdExut-> HTTP文件下载：文件下载完成：" + Dir.Path() + "cut.bin"));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"cut.bin"});  // no partial file left beside it
}

TEST_F(DownloadFile, AResumeAnsweredWithTheWholeBodyStartsAgainFromZero) {
  const size_t size = 300000;
  const std::string url = Serve("whole.bin", size);
  Fault("whole.bin", R"({"cut_after":100000,"ignore_range":true})");
  ASSERT_TRUE(Exec.DownloadFile(url, Dir.Path() + "whole.bin", 5)) << Log.Text();
  EXPECT_EQ(ReadAll(Dir.Path() + "whole.bin"), Pattern(size));
  EXPECT_EQ(Stats("whole.bin")["ranges"][1], "bytes=100000-");
}

TEST_F(DownloadFile, A416ToTheResumeOfAWholeFileIsSuccessWithNothingAppended) {
  const size_t size = 50000;
  const std::string url = Serve("short.bin", size);
  Fault("short.bin", R"({"short_body":true})");
  ASSERT_TRUE(Exec.DownloadFile(url, Dir.Path() + "short.bin", 5)) << Log.Text();
  EXPECT_EQ(ReadAll(Dir.Path() + "short.bin"), Pattern(size));
  EXPECT_TRUE(Log.HasMessage("OrdExut-> HTTP文件下载：已经下载完成，无需重新下载: " + Dir.Path() + "short.bin"));
  EXPECT_EQ(Stats("short.bin")["ranges"][1], "bytes=50000-");
}

// A cut transfer resumes only while the file is the one the partial file came from: the resume names the first
// answer's validator (its ETag, else its Last-Modified), and a file re-published meanwhile comes whole and
// replaces the old bytes instead of being stitched onto them.
TEST_F(DownloadFile, AResumeNamesTheFirstAnswerAndAChangedFileComesWhole) {
  struct TCase {
    std::string Name;
    std::string Fault;
    bool Changed;
  } cases[] = {
      {"same.bin", R"({"cut_after":100000})", false},
      {"changed.bin", R"({"cut_after":100000,"change_on_cut":true})", true},
      {"changed-dated.bin", R"({"cut_after":100000,"change_on_cut":true,"no_etag":true})", true},
  };
  const size_t size = 300000;
  for (const auto& c : cases) {
    const std::string url = Serve(c.Name, size);
    Fault(c.Name, c.Fault);
    ASSERT_TRUE(Exec.DownloadFile(url, Dir.Path() + c.Name, 5)) << c.Name << Log.Text();
    // Compared as a truth value: a failure would otherwise print the whole file twice.
    EXPECT_TRUE(ReadAll(Dir.Path() + c.Name) == (c.Changed ? Inverted(Pattern(size)) : Pattern(size))) << c.Name;
    auto s = Stats(c.Name);
    ASSERT_EQ(s["gets"], 2) << c.Name << s.dump();
    EXPECT_EQ(s["ranges"][1], "bytes=100000-") << c.Name;
    EXPECT_NE(s["validators"][0], "") << c.Name;
    EXPECT_EQ(s["if_ranges"][0], "") << c.Name;
    EXPECT_EQ(s["if_ranges"][1], s["validators"][0]) << c.Name;
    EXPECT_EQ(s["validators"][1] != s["validators"][0], c.Changed) << c.Name;
  }
}

// An answer that ends short of the size the server announced is a failed download, not a delivered file.
TEST_F(DownloadFile, ATransferEndingShortOfTheAnnouncedSizeFailsAndLeavesNothing) {
  const std::string url = Serve("short206.bin", 300000);
  Fault("short206.bin", R"({"cut_after":100000,"short_range":500})");
  DownLoadFilesPath = Dir.Path();
  TOrderMeg cmd;
  cmd.OrderName = "filesDistribute";
  cmd.MsgSign = "s1";
  cmd.StrValue = url;
  Exec.DistributeFiles(cmd);
  ASSERT_EQ(Replies.Replies.size(), 1u);
  EXPECT_EQ(Replies.Replies[0].Message, "云端文件下载：文件下载执行完成！但以下链接下载失败->" + url + ";");
  EXPECT_TRUE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：文件大小与服务器声明不符-文件: " + Dir.Path() +
                                     "short206.bin-收到: 299500 字节，声明: 300000 字节"))
      << Log.Text();
  EXPECT_FALSE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：文件下载完成"));
  EXPECT_EQ(Stats("short206.bin")["gets"], 2);
  EXPECT_TRUE(FolderNames().empty());
}

// A complete copy already there stays until its new copy is whole, and goes in the rename that puts the new one
// in its place: a download that fails, at once or after every attempt, leaves the old copy as it was.
TEST_F(DownloadFile, AnExistingFileStaysUntilItsNewCopyIsWhole) {
  struct TCase {
    std::string Name;
    std::string Fault;
    bool Ok;
  } cases[] = {
      {"fine.bin", "", true},
      {"refused.bin", R"({"status":404})", false},
      {"always-cut.bin", R"({"cut_after":1000,"cut_every":true})", false},
  };
  const size_t size = 200000;
  for (const auto& c : cases) {
    const std::string file = Dir.Path() + c.Name;
    WriteFile(file, "the old copy");
    const std::string url = Serve(c.Name, size);
    if (!c.Fault.empty()) Fault(c.Name, c.Fault);
    EXPECT_EQ(Exec.DownloadFile(url, file, 5), c.Ok) << c.Name << Log.Text();
    EXPECT_TRUE(ReadAll(file) == (c.Ok ? Pattern(size) : "the old copy")) << c.Name;
    EXPECT_FALSE(fs::exists(file + ".part")) << c.Name;
    const auto lines = Log.Messages();
    const auto done = std::find(lines.begin(), lines.end(), "OrdExut-> HTTP文件下载：文件下载完成：" + file);
    const auto gone = std::find(lines.begin(), lines.end(), "OrdExut-> HTTP文件下载：文件存在,删除文件->" + file);
    EXPECT_EQ(gone != lines.end(), c.Ok) << c.Name;
    if (c.Ok) {
      EXPECT_LT(done - lines.begin(), gone - lines.begin()) << c.Name;
    }
  }
}

// An agent stopping in the middle of a transfer (the server holding it half-way) keeps the file it had.
TEST_F(DownloadFile, AStopMidTransferLeavesTheOldFile) {
  const std::string file = Dir.Path() + "held.bin";
  WriteFile(file, "the old copy");
  const std::string url = Serve("held.bin", 200000);
  Fault("held.bin", R"({"stall_after":50000,"stall_seconds":120})");
  bool ok = true;
  std::thread download([&] { ok = Exec.DownloadFile(url, file, 5); });
  ASSERT_TRUE(WaitUntil([&] { return Log.HasMessageStarting("OrdExut-> HTTP文件下载：开始下载，文件剩余大小: "); }, 30s));
  EXPECT_EQ(ReadAll(file), "the old copy");
  Exec.BeginShutdown();
  download.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadAll(file), "the old copy");
  EXPECT_FALSE(fs::exists(file + ".part"));
}

TEST_F(DownloadFile, NotFoundEndsAfterOneAttemptWithoutPause) {
  const std::string url = Cloud.BaseUrl() + "/files/missing.bin";
  EXPECT_FALSE(Exec.DownloadFile(url, Dir.Path() + "missing.bin", 5));
  EXPECT_EQ(Log.CountStarting("OrdExut-> HTTP文件下载：第 "), 1u);
  EXPECT_TRUE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：HTTP异常-文件: " + Dir.Path() + "missing.bin-异常："));
  EXPECT_FALSE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：执行完成，耗时："));
  EXPECT_TRUE(FolderNames().empty());
}

// A final answer of 300 to 399 (no address to follow) is no file: nothing is kept, as with 404.
TEST_F(DownloadFile, AFinalRedirectOrNotModifiedEndsAfterOneAttemptWithoutAFile) {
  for (int status : {300, 302, 304}) {
    const std::string name = "s" + std::to_string(status) + ".bin";
    Serve(name, 1000);
    Fault(name, "{\"status\":" + std::to_string(status) + "}");
    const size_t attempts = Log.CountStarting("OrdExut-> HTTP文件下载：第 ");
    EXPECT_FALSE(Exec.DownloadFile(Cloud.BaseUrl() + "/files/" + name, Dir.Path() + name, 5)) << status;
    EXPECT_EQ(Log.CountStarting("OrdExut-> HTTP文件下载：第 "), attempts + 1) << status;
    EXPECT_TRUE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：HTTP异常-文件: " + Dir.Path() + name + "-异常："))
        << status;
  }
  EXPECT_FALSE(Log.HasMessageStarting("OrdExut-> HTTP文件下载：文件下载完成"));
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(DownloadFile, RedirectsAreFollowedUpToFive) {
  const size_t size = 20000;
  Serve("r.bin", size);
  EXPECT_TRUE(Exec.DownloadFile(Cloud.BaseUrl() + "/redirect/5/r.bin", Dir.Path() + "r5.bin", 5)) << Log.Text();
  EXPECT_EQ(ReadAll(Dir.Path() + "r5.bin"), Pattern(size));
  EXPECT_FALSE(Exec.DownloadFile(Cloud.BaseUrl() + "/redirect/6/r.bin", Dir.Path() + "r6.bin", 5));
  EXPECT_FALSE(fs::exists(Dir.Path() + "r6.bin"));
  EXPECT_FALSE(fs::exists(Dir.Path() + "r6.bin.part"));
}

TEST_F(DownloadFile, AServerDownForGoodFailsAfterEveryPauseWithTheElapsedTime) {
  Exec.Settings.RetryPauseUnit = 1000ms;  // the real schedule: 2, 4, 8, 8, 8 s
  const std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/files/x.bin";
  EXPECT_FALSE(Exec.DownloadFile(url, Dir.Path() + "x.bin", 5));
  EXPECT_EQ(Log.CountStarting("OrdExut-> HTTP文件下载：第 "), 5u);
  EXPECT_EQ(Log.CountStarting("OrdExut-> HTTP文件下载：文件下载异常-文件: "), 5u);
  const std::string t = Log.Text();
  auto p = t.find("HTTP文件下载：执行完成，耗时：");
  ASSERT_NE(p, std::string::npos) << t;
  const double secs = std::stod(t.substr(p + std::string("HTTP文件下载：执行完成，耗时：").size()));
  EXPECT_GE(secs, 30.0);  // the pauses alone
  EXPECT_TRUE(FolderNames().empty());
}

// Hostile last parts of an address: refused before any byte is written, nothing appears outside the folder.
TEST_F(DownloadFile, HostileNamesAreRefusedAndNothingIsWrittenOutsideTheFolder) {
  Serve("ok.bin", 1000);
  const std::string base = Cloud.BaseUrl() + "/files/";
  const std::string inner = Dir.Path() + "inner/";
  fs::create_directories(inner);
  DownLoadFilesPath = inner;
  const std::vector<std::string> hostile = {base,          base + ".",       base + "..",     base + "%2e%2e",
                                            base + "%2E",  base + "a%2fb",   base + "a%5cb",  base + "..%5cx",
                                            base + "a\\b", base + "a%00b",   base + "a%0ab",  base + "a\tb"};
  std::string list = base + "ok.bin";
  for (auto& h : hostile) list += "," + h;
  TOrderMeg cmd;
  cmd.OrderName = "filesDistribute";
  cmd.MsgSign = "d1";
  cmd.StrValue = list;
  Exec.DistributeFiles(cmd);
  ASSERT_EQ(Replies.Replies.size(), 1u);
  EXPECT_EQ(Replies.Replies[0].Status, 1);
  std::string failed;
  for (auto& h : hostile) failed += h + ";";
  EXPECT_EQ(Replies.Replies[0].Message, "云端文件下载：文件下载执行完成！但以下链接下载失败->" + failed);
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(Dir.Path())) names.push_back(e.path().string());
  EXPECT_EQ(names, (std::vector<std::string>{Dir.Path() + "inner", inner + "ok.bin"}));
  for (auto& h : hostile) EXPECT_EQ(Exec.SetFilePathByUrl(h, inner), "") << h;
}

// The server's port is closed for the first attempt and serves from a later one on.
// An upgrade whose package downloads but whose installer cannot start: the cloud had its status 1, the agent
// goes on running, and its tray icon, hidden for the installer, is shown again.
TEST_F(DownloadFile, AnUpgradeWhoseInstallerFailsShowsTheTrayIconAgain) {
  struct TOfferingCloud : TRecordingCloud {
    TUpgrdPackInfo Offer;
    bool GetUpgradePackMsgFormService(TUpgrdPackInfo& i) override {
      i = Offer;
      return true;
    }
  } cloud;
  auto put = Control().Put("/control/files/agent_9.9.9.deb", MinimalDebianPackage(), "application/octet-stream");
  ASSERT_TRUE(put && put->status == 200);
  cloud.Offer = {"offer-1", Cloud.BaseUrl() + "/files/agent_9.9.9.deb", "1000", "9.9.9", 1, ""};
  TOrdExutClass exec{TOrdExutPorts{cloud, Apps, Loop, nullptr, nullptr}};
  exec.Settings.CaFile = Cloud.CaFile();
  exec.Settings.PackageCommand = {"false"};
  platform::THeadlessUserInterface ui({}, nullptr);
  ui.SetTrayVisible(true);
  exec.Settings.Ui = &ui;
  AppPackagesPath = Dir.Path() + "packages/";
  std::thread loop([&] { Loop.Run(); });
  exec.SoftwareUpgrade(false);
  Loop.Quit();
  loop.join();
  ASSERT_EQ(cloud.Replies.size(), 1u);
  EXPECT_EQ(cloud.Replies[0].Sign, "offer-1");
  EXPECT_EQ(cloud.Replies[0].Status, 1);
  EXPECT_TRUE(Log.HasMessageStarting("OrdExut-> 终端服务更新：异常: false ended with exit code 1")) << Log.Text();
  EXPECT_TRUE(ui.TrayVisible());
}

TEST(DownloadFileServerBack, AServerDownThenUpWithinTheRetriesSucceeds) {
  TLogCapture log;
  TTempDir dir("zel-dl");
  TRecordingCloud replies;
  TNoApps apps;
  platform::TMainLoop loop;
  TOrdExutClass exec{TOrdExutPorts{replies, apps, loop, nullptr, nullptr}};
  exec.Settings.RetryPauseUnit = 1000ms;
  const int port = FreePort();
  const std::string body = Pattern(70000);
  httplib::Server server;
  server.Get("/up.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  std::thread starter([&] {
    // After the first failure the pause is 2 s: the server listens within it.
    WaitUntil([&] { return log.HasMessageStarting("OrdExut-> HTTP文件下载：文件下载异常-文件: "); });
    if (server.bind_to_port("127.0.0.1", port)) server.listen_after_bind();
  });
  const bool ok = exec.DownloadFile("http://127.0.0.1:" + std::to_string(port) + "/up.bin", dir.Path() + "up.bin", 5);
  server.stop();
  starter.join();
  ASSERT_TRUE(ok) << log.Text();
  EXPECT_EQ(ReadAll(dir.Path() + "up.bin"), body);
  EXPECT_GE(log.CountStarting("OrdExut-> HTTP文件下载：第 "), 2u);
}

}  // namespace

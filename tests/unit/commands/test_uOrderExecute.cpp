// The command executor: parsing of command texts, the dispatch table, the settings commands and the
// command threads' path from text to reply.
#include "agent/commands/uOrderExecute.h"

#include <gtest/gtest.h>

#include <thread>

#include "CommandFakes.h"
#include "platform/uMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"

using namespace zel;
using namespace std::chrono_literals;
using zel::test::TReply;

// Tables of cases leave the trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class OrderExecute : public ::testing::Test {
 protected:
  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path()};
  zel::test::TFakeCloud Cloud;
  zel::test::TFakeApps Apps;
  zel::test::TFakeDisplay Display;
  zel::test::TFakeSound Sound;
  platform::TMainLoop Loop;
  TOrdExutClass Exec{{Cloud, Apps, Loop, &Display, &Sound}};

  std::vector<std::string> ExutLines() {
    std::vector<std::string> out;
    for (auto& m : Log.Messages())
      if (m.rfind("OrdExut-> ", 0) == 0) out.push_back(m.substr(10));
    return out;
  }
};

struct TAnalysisCase {
  const char* Name;
  std::string Json;
  bool Result;
  std::string Order, Sign;
  int32_t Int = 0;
  std::string Str;
  std::vector<std::string> List;
  TInstallerInfo Inst;
};

TEST_F(OrderExecute, AnalysisTable) {
  const std::vector<TAnalysisCase> cases = {
      {"integer", R"({"Command":{"volume":7},"message_sign":"s1"})", true, "volume", "s1", 7},
      {"case matters", R"({"Command":{"VOLUME":7},"message_sign":"s1"})", false, "", ""},
      {"string as integer reads 0", R"({"Command":{"brightness":"50"},"message_sign":"b"})", true, "brightness", "b", 0},
      {"null as integer reads 0", R"({"Command":{"volume":null}})", true, "volume", "", 0},
      {"a power command's null is an error", R"({"Command":{"poweroff":null}})", false, "poweroff", "", 0},
      {"a power command's text is an error", R"({"Command":{"restartDevice":"60"},"message_sign":"r"})", false,
       "restartDevice", "r", 0},
      {"whole float", R"({"Command":{"volume":7.0},"message_sign":"s"})", true, "volume", "s", 7},
      {"fraction is an error", R"({"Command":{"poweroff":0.5},"message_sign":"p"})", false, "poweroff", "p", 0},
      {"overflow is an error", R"({"Command":{"restartDevice":4294967296},"message_sign":"r"})", false, "restartDevice", "r", 0},
      {"negative", R"({"Command":{"brightness":-1}})", true, "brightness", "", -1},
      {"sign as number", R"({"Command":{"wifi":1},"message_sign":12})", true, "wifi", "12", 1},
      {"sign missing", R"({"Command":{"bluetooth":0}})", true, "bluetooth", "", 0},
      {"text", R"({"Command":{"folderPath":"D:\/data"},"message_sign":"f"})", true, "folderPath", "f", 0, "D:/data"},
      {"number as text", R"({"Command":{"ai_distribute":12.5}})", true, "ai_distribute", "", 0, "12.5"},
      {"bool as text reads empty", R"({"Command":{"filesDistribute":true}})", true, "filesDistribute", "", 0, ""},
      {"list", R"({"Command":{"downloadFilePath":["D:/a/b.txt","\u6587",3]},"message_sign":"l"})", true,
       "downloadFilePath", "l", 0, "", {R"("D:\/a\/b.txt")", "\"文\"", "3"}},
      {"list not an array", R"({"Command":{"downloadFilePath":"x"}})", true, "downloadFilePath", "", 0, "", {}},
      {"installer", R"({"Command":{"installApp":{"files":"https://h/x.exe","files_version":"2","md5":"AB"}},"message_sign":"i"})",
       true, "installApp", "i", 0, "", {}, {"https://h/x.exe", "2", "", "AB"}},
      {"text beats integer", R"({"Command":{"volume":3,"folderPath":"p"}})", true, "folderPath", "", 3, "p"},
      {"installer beats text", R"({"Command":{"folderPath":"p","installApp":{"md5":"m"}}})", true, "installApp", "", 0, "p", {},
       {"", "", "", "m"}},
      {"list beats installer", R"({"Command":{"installApp":{"md5":"m"},"downloadFilePath":[]}})", true, "downloadFilePath", "", 0,
       "", {}},
      {"first integer word of the table wins", R"({"Command":{"volume":3,"wifi":1}})", true, "wifi", "", 1},
      {"unknown word", R"({"Command":{"reboot":1},"message_sign":"u"})", false, "", ""},
      {"no Command", R"({"message_sign":"x"})", false, "", ""},
      {"Command not an object", R"({"Command":"volume","message_sign":"x"})", false, "", ""},
      {"array", R"([{"Command":{"volume":7}}])", false, "", ""},
      {"not JSON", R"({"Command":{"volume":7})", false, "", ""},
      {"empty text", "", false, "", ""},
      {"scalar", "7", false, "", ""},
  };
  for (const auto& c : cases) {
    TOrderMeg m;
    EXPECT_EQ(Exec.OrderJsonAnalysis(c.Json, m), c.Result) << c.Name;
    EXPECT_EQ(m.OrderName, c.Order) << c.Name;
    EXPECT_EQ(m.MsgSign, c.Sign) << c.Name;
    EXPECT_EQ(m.IntValue, c.Int) << c.Name;
    EXPECT_EQ(m.StrValue, c.Str) << c.Name;
    EXPECT_EQ(m.StrList, c.List) << c.Name;
    EXPECT_EQ(m.InstallerInfo.filesUrl, c.Inst.filesUrl) << c.Name;
    EXPECT_EQ(m.InstallerInfo.filesVersion, c.Inst.filesVersion) << c.Name;
    EXPECT_EQ(m.InstallerInfo.packageNames, c.Inst.packageNames) << c.Name;
    EXPECT_EQ(m.InstallerInfo.md5, c.Inst.md5) << c.Name;
  }
}

TEST_F(OrderExecute, AnalysisLogsTheTextAndASummary) {
  TOrderMeg m;
  Exec.OrderJsonAnalysis(R"({"Command": {"volume": 7}, "message_sign": "s/1"})", m);
  Exec.OrderJsonAnalysis(R"({"Command":{"downloadFilePath":["C:/x",1]}})", m);
  Exec.OrderJsonAnalysis(R"({"Command":{"installApp":{"files":"u","files_version":"v","package_names":"p","md5":"m"}}})", m);
  Exec.OrderJsonAnalysis(R"({"Command":{"folderPath":"中文"}})", m);
  Exec.OrderJsonAnalysis(R"({"Command":{"nothing":1}})", m);
  Exec.OrderJsonAnalysis(R"({"Command":{"volume":1.5}})", m);
  Exec.OrderJsonAnalysis("[1]", m);
  Exec.OrderJsonAnalysis("{", m);
  std::vector<std::string> want = {
      R"(系统定制指令Json：{"Command":{"volume":7},"message_sign":"s\/1"})",
      "指令：volume\r整数指令值 : 7\r",
      R"(系统定制指令Json：{"Command":{"downloadFilePath":["C:\/x",1]}})",
      "指令：downloadFilePath\r字符串列表值 : \r\"C:\\/x\"\r1\r",
      R"(系统定制指令Json：{"Command":{"installApp":{"files":"u","files_version":"v","package_names":"p","md5":"m"}}})",
      "指令：installApp\rUrl : u\rVer : v\rPackName : p\rMd5 : m\r",
      R"(系统定制指令Json：{"Command":{"folderPath":"中文"}})",
      "指令：folderPath\r字符串指令值 : 中文\r",
      R"(系统定制指令Json：{"Command":{"nothing":1}})",
      R"(系统定制指令Json：{"Command":{"volume":1.5}})",
      "TOrdExutClass.OrderJsonAnalysis: '1.5' is not a valid integer value",
  };
  // The empty summary of the unknown word is an empty text after the prefix, which LogMessages drops
  // together with its blank partner line; the rest must match in order.
  auto got = ExutLines();
  std::vector<std::string> nonEmpty;
  for (auto& g : got)
    if (!g.empty()) nonEmpty.push_back(g);
  EXPECT_EQ(nonEmpty, want);
  auto raw = Log.Text();
  EXPECT_NE(raw.find("] >> OrdExut-> \r\n"), std::string::npos) << "the empty summary line";
}

// A command nested far deeper than any real one (here 300,000 levels, 600 KB, well within one PUBLISH) is no
// command: it is refused before anything walks it, and the agent lives on.
TEST_F(OrderExecute, ACommandNestedBeyondAnyRealOneIsNoCommand) {
  const std::string deep = R"({"Command":{"volume":)" + std::string(300000, '[') + std::string(300000, ']') + "}}";
  TOrderMeg m;
  EXPECT_FALSE(Exec.OrderJsonAnalysis(deep, m));
  EXPECT_TRUE(ExutLines().empty());
  // Real commands, nested a little, still are.
  EXPECT_TRUE(Exec.OrderJsonAnalysis(R"({"Command":{"downloadFilePath":[[["a"]]]},"message_sign":"s"})", m));
}

TEST_F(OrderExecute, DispatchTable) {
  struct TCase {
    std::string Word;
    std::optional<int> Status;  // nullopt: no reply at all
  };
  const std::vector<TCase> cases = {
      {"wifi", 2}, {"bluetooth", 2}, {"WIFI", 2}, {"Bluetooth", 2}, {"reUploadApp", 1},
      {"folderPath", 2}, {"", std::nullopt}, {"reboot", std::nullopt},
  };
  for (const auto& c : cases) {
    TOrderMeg m;
    m.OrderName = c.Word;
    m.MsgSign = "sign-" + c.Word;
    size_t before = Cloud.Snapshot().size();
    Exec.OrderExecute(m);
    auto after = Cloud.Snapshot();
    if (c.Status) {
      ASSERT_EQ(after.size(), before + 1) << c.Word;
      EXPECT_EQ(after.back(), (TReply{"sign-" + c.Word, *c.Status, ""})) << c.Word;
    } else {
      EXPECT_EQ(after.size(), before) << c.Word;
    }
  }
  ASSERT_FALSE(Cloud.Uploads.empty());
  EXPECT_EQ(Cloud.Uploads[0].second, "checkApp");
  ASSERT_EQ(Cloud.Uploads[0].first.size(), 1u);
  EXPECT_EQ(Cloud.Uploads[0].first[0].PackageNames, "scale-ui");
}

TEST_F(OrderExecute, ReUploadAppFailsWhenListingOrUploadFails) {
  Cloud.UploadAnswer = false;
  EXPECT_EQ(Exec.ReUploadApp(), 2);
  Cloud.UploadAnswer = true;
  Apps.Answer = false;
  EXPECT_EQ(Exec.ReUploadApp(), 2);
  EXPECT_EQ(Cloud.Uploads.size(), 1u) << "a broken listing is not uploaded";
  auto m = Log.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "OrdExut-> TOrdExutClass.ReUploadApp: 应用列表上传失败"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "OrdExut-> TOrdExutClass.ReUploadApp: 应用列表获取失败"), m.end());
}

TEST_F(OrderExecute, BrightnessSetsTheGammaRamp) {
  struct TCase {
    int32_t Level;
    std::vector<std::pair<size_t, uint16_t>> Entries;
  };
  const std::vector<TCase> cases = {
      {128, {{0, 0}, {1, 256}, {255, 65280}}},
      {0, {{0, 0}, {1, 128}, {255, 32640}}},
      {200, {{1, 328}, {199, 65272}, {200, 65535}, {255, 65535}}},
      {-1, {{0, 0}, {1, 65535}}},      // taken as 65535
      {65536 + 128, {{1, 256}}},       // only the low 16 bits count
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Exec.SetBrightness(c.Level), 1) << c.Level;
    ASSERT_TRUE(Display.Last.has_value());
    const auto& r = *Display.Last;
    ASSERT_EQ(r.Red.size(), 256u);
    EXPECT_EQ(r.Red, r.Green);
    EXPECT_EQ(r.Red, r.Blue);
    for (auto [i, v] : c.Entries) EXPECT_EQ(r.Red[i], v) << c.Level << " entry " << i;
  }
}

TEST_F(OrderExecute, BrightnessFailures) {
  Display.Accept = false;
  EXPECT_EQ(Exec.SetBrightness(128), 2);
  Display.Accept = true;
  Display.Throw = true;
  EXPECT_EQ(Exec.SetBrightness(128), 2);
  TOrdExutClass noScreen{{Cloud, Apps, Loop, nullptr, &Sound}};
  EXPECT_EQ(noScreen.SetBrightness(128), 2);
  auto m = Log.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "OrdExut-> TOrdExutClass.SetBrightness: cannot open display"), m.end());
}

TEST_F(OrderExecute, VolumeRunsOnTheMainLoop) {
  std::thread loopThread([&] { Loop.Run(); });
  EXPECT_EQ(Exec.SetSystemVolume(7), 1);
  EXPECT_FLOAT_EQ(static_cast<float>(Sound.Scalar), 7.0f / 15.0f);
  EXPECT_EQ(Sound.Thread, loopThread.get_id());
  EXPECT_EQ(Exec.SetSystemVolume(15), 1);
  EXPECT_DOUBLE_EQ(Sound.Scalar, 1.0);
  EXPECT_EQ(Exec.SetSystemVolume(0), 1);
  EXPECT_DOUBLE_EQ(Sound.Scalar, 0.0);
  EXPECT_EQ(Exec.SetSystemVolume(16), 2) << "refused by the sound server";
  EXPECT_EQ(Exec.SetSystemVolume(-1), 2);
  EXPECT_DOUBLE_EQ(Sound.Scalar, 0.0);
  Loop.Quit();
  loopThread.join();
  EXPECT_EQ(Exec.SetSystemVolume(5), 2) << "no main loop any more";
  auto m = Log.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "OrdExut-> TOrdExutClass.SetSystemVolume: volume outside 0.0..1.0"), m.end());
}

// From the command text to the reply, on a command thread.
TEST_F(OrderExecute, StartOrderAnalysesExecutesAndReplies) {
  std::thread loopThread([&] { Loop.Run(); });
  EXPECT_TRUE(Exec.StartOrder(R"({"Command":{"volume":7},"message_sign":"s1"})"));
  EXPECT_TRUE(Exec.StartOrder(R"({"Command":{"volume":0.5},"message_sign":"half"})"));
  EXPECT_TRUE(Exec.StartOrder(R"({"Command":{"VOLUME":3},"message_sign":"s3"})"));
  EXPECT_TRUE(Exec.StartOrder(R"([{"Command":{"volume":3},"message_sign":"s4"}])"));
  auto replies = Cloud.WaitReplies(2);
  ASSERT_TRUE(Exec.Threads().WaitIdle(10s));
  replies = Cloud.Snapshot();
  std::sort(replies.begin(), replies.end(), [](auto& a, auto& b) { return a.Sign < b.Sign; });
  EXPECT_EQ(replies, (std::vector<TReply>{{"half", 2, "指令值无效：'0.5' is not a valid integer value"}, {"s1", 1, ""}}));
  EXPECT_FLOAT_EQ(static_cast<float>(Sound.Scalar), 7.0f / 15.0f);
  Loop.Quit();
  loopThread.join();
}

// A delay that is not a whole number must not become 0 ("now") for the commands that switch the terminal off:
// they are refused, and the reply says which value. The other integer commands keep reading such values as 0.
TEST_F(OrderExecute, APowerCommandWhoseValueIsNoWholeNumberIsRefusedNamingTheValue) {
  struct TCase {
    std::string Command;
    std::string Value;
    std::string Shown;  // the value as the reply names it
  };
  const std::vector<TCase> cases = {
      {"poweroff", R"("3600")", R"("3600")"},
      {"restartDevice", "[7200]", "[7200]"},
      {"poweroff", R"({"s":1})", R"({"s":1})"},
      {"restartDevice", "true", "true"},
      {"poweroff", "null", "null"},
      {"restartDevice", "0.5", "0.5"},
      {"poweroff", "[\"" + std::string(1000, 'a') + "\"]", "[\"" + std::string(254, 'a') + "……（共 1004 字节）"},
  };
  std::vector<TReply> want;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string sign = "p" + std::to_string(i);
    EXPECT_TRUE(Exec.StartOrder(R"({"Command":{")" + c.Command + R"(":)" + c.Value + R"(},"message_sign":")" + sign + R"("})"));
    want.push_back({sign, 2, "指令值无效：'" + c.Shown + "' is not a valid integer value"});
  }
  // Not a power command: the text reads as 0, as before.
  EXPECT_TRUE(Exec.StartOrder(R"({"Command":{"wifi":"1"},"message_sign":"w"})"));
  want.push_back({"w", 2, ""});
  ASSERT_TRUE(Exec.Threads().WaitIdle(10s));
  auto replies = Cloud.Snapshot();
  auto bySign = [](const TReply& a, const TReply& b) { return a.Sign < b.Sign; };
  std::sort(replies.begin(), replies.end(), bySign);
  std::sort(want.begin(), want.end(), bySign);
  EXPECT_EQ(replies, want);
}

// Whatever a command carries, no line of the executor's log grows past a bounded head: the text of a command
// and its summary are cut to 4 KiB, any other line (a path or an address an action logs) to 64 KiB.
TEST_F(OrderExecute, NoLogLineCarriesAWholeLargeValue) {
  const std::string path = "D:/" + std::string(1u << 20, 'x');
  TOrderMeg m;
  ASSERT_TRUE(Exec.OrderJsonAnalysis(R"({"Command":{"folderPath":")" + path + R"("},"message_sign":"big"})", m));
  Exec.OrderExecute(m);
  ASSERT_EQ(Cloud.Snapshot().size(), 1u);
  const auto lines = ExutLines();
  ASSERT_GE(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_LE(l.size(), 64u * 1024 + 64) << l.substr(0, 60);
  EXPECT_LE(lines[0].size(), 4096u + 64) << lines[0].substr(0, 60);
  EXPECT_NE(lines[0].find("字节）"), std::string::npos);
}

TEST_F(OrderExecute, NoCommandIsStartedAfterShutdownBegan) {
  Exec.BeginShutdown();
  EXPECT_FALSE(Exec.StartOrder(R"({"Command":{"wifi":1},"message_sign":"late"})"));
  EXPECT_FALSE(Exec.StartTask([](std::stop_token) {}));
  EXPECT_TRUE(Exec.StopToken().stop_requested());
  EXPECT_TRUE(Cloud.Snapshot().empty());
  auto m = Log.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "OrdExut-> 指令执行：程序正在退出，指令被丢弃"), m.end());
}

}  // namespace

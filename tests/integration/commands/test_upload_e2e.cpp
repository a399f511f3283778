// The agent program end to end for the file and AI library commands: folder listings, a device file upload
// through libzelmira.so into the development cloud's object store, the AI library's state, upload and
// replacement. Every reply is checked at the cloud; no upload token may reach a log.
#include <gtest/gtest.h>

#include <zip.h>

#include <ctime>
#include <functional>
#include <random>

#include "integration/session/SessionPeers.h"

using namespace zel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSN = TAgentPeer::kSN;
const std::string kTmpToken = "e2e-tmp-token-SECRET";
const std::string kPermToken = "e2e-permanent-token-SECRET";

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

// The key an upload was stored under holds the agent's date at the upload: the day on which the command was
// sent (`dayBefore`) or, when it ran over midnight, today. The key for the day that `url` ends with; for
// `dayBefore` when it ends with neither, so that the test's comparison shows the difference.
std::string KeyOfUploadDay(const std::string& url, const std::string& dayBefore,
                           const std::function<std::string(const std::string& day)>& keyOfDay) {
  std::string today = keyOfDay(Today());
  bool isToday = url.size() >= today.size() && url.compare(url.size() - today.size(), today.size(), today) == 0;
  return isToday ? today : keyOfDay(dayBefore);
}

// A package built with libzip from (name, bytes) pairs.
std::string Package(const std::vector<std::pair<std::string, std::string>>& entries) {
  TTempDir dir;
  std::string path = dir.Path() + "p.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : entries)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_close(z);
  return ReadFile(path);
}

class FilesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Cloud.Ready()) << Cloud.Timeline();
    ASSERT_TRUE(Pulse.Ready());
    fs::copy_file(BuildPath("outside/zelmira/libzelmira.so"), Agent.Folder() + "libzelmira.so");
    WriteFile(Agent.Folder() + "zelmira.ini",
              "[Upload]\r\nUrl=" + Cloud.BaseUrl + "/upload\r\nCaFile=" + Cloud.CaFile + "\r\n");
    Cloud.Put("/control/answers/qiniu_tmp", {{"token", kTmpToken}, {"url", Cloud.BaseUrl + "/objects/"}});
    Cloud.Put("/control/answers/qiniu_permanent", {{"token", kPermToken}, {"url", Cloud.BaseUrl + "/objects/"}});
    D = Agent.Folder() + "drives/D/";
    ASSERT_TRUE(Agent.Start());
    ASSERT_TRUE(Agent.WaitLine("Mqtt->订阅成功, Subscribe: Send_Command_" + kSN + " Success")) << Dump();
  }
  void TearDown() override {
    if (Agent.Running()) Agent.Terminate();
  }
  std::string Dump() {
    std::string s;
    for (auto& l : Agent.Log()) s += l + "\n";
    return s + Agent.Output() + Cloud.Timeline();
  }
  // Publishes a command and waits for its reply at the cloud.
  TJson Command(const std::string& sign, const TJson& command) {
    TJson text = {{"Command", command}, {"message_sign", sign}};
    EXPECT_TRUE(Cloud.Publish(kSN, text.dump()));
    std::optional<TJson> r;
    EXPECT_TRUE(WaitUntil([&] { return (r = Cloud.ReplyTo(kSN, sign)).has_value(); }, 60s)) << sign << Dump();
    return r.value_or(TJson::object());
  }
  // The stored object written to a file, and the names `unzip` lists in it (after `unzip -t` passed).
  std::string StoredEntries(const std::string& key) {
    std::string file = Agent.Folder() + "fetched.zip";
    WriteFile(file, Cloud.GetRaw("/control/objects/" + key));
    if (std::system(("unzip -tq '" + file + "' >/dev/null").c_str()) != 0) return "(damaged)";
    std::system(("unzip -Z1 '" + file + "' | sort > '" + file + ".names'").c_str());
    return ReadFile(file + ".names");
  }

  TDevCloudPeer Cloud;
  TProbePeer Probe;
  TPulsePeer Pulse;
  TAgentPeer Agent{Cloud, Probe, Pulse};
  std::string D;
};

}  // namespace

TEST_F(FilesEndToEnd, FolderListingUploadAndTheAiLibrary) {
  // Post-connect step 3 reported the state once: no library yet.
  ASSERT_TRUE(Agent.WaitLine("检查AI识别库状态完毕!")) << Dump();
  TJson t = Cloud.Terminal(kSN);
  ASSERT_TRUE(t.contains("ai_files")) << t.dump();
  EXPECT_EQ(t["ai_files"][0], (TJson{{"file", ""}, {"version", ""}}));

  // Folder listings.
  WriteFile(D + "docs/a.txt", "alpha");
  WriteFile(D + "docs/b.bin", std::string(70000, 'b'));
  fs::create_directories(D + "docs/sub");
  TJson r = Command("f1", {{"folderPath", "/windows"}});
  EXPECT_EQ(r["Status"], 1);
  TJson listing = TJson::parse(r["message"].get<std::string>());
  EXPECT_EQ(listing["folderList"], TJson::parse(R"(["C:\\","D:\\"])"));
  r = Command("f2", {{"folderPath", "/windows/D:\\docs"}});
  EXPECT_EQ(r["Status"], 1);
  listing = TJson::parse(r["message"].get<std::string>());
  EXPECT_EQ(listing["fileList"], TJson::parse(R"([{"name":"a.txt","size":5},{"name":"b.bin","size":70000}])"));
  EXPECT_EQ(listing["folderList"], TJson::parse(R"(["sub"])"));
  r = Command("f3", {{"folderPath", "/windows/D:\\nothing"}});
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "");

  // Without the library file an upload fails with its message and leaves no archive; once the file is
  // there, the next upload binds it.
  fs::rename(Agent.Folder() + "libzelmira.so", Agent.Folder() + "away.so");
  r = Command("u0", {{"downloadFilePath", {"/windows/D:\\docs\\a.txt"}}});
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "");
  EXPECT_TRUE(fs::is_empty(Agent.Folder() + "AppFiles/UpZip"));
  fs::rename(Agent.Folder() + "away.so", Agent.Folder() + "libzelmira.so");

  // A device file upload with one missing entry: the archive holds the rest.
  std::string day = Today();
  r = Command("u1", {{"downloadFilePath", {"/windows/D:\\docs\\a.txt", "/windows/D:\\docs\\gone.txt", "/windows/D:/docs/b.bin"}}});
  ASSERT_EQ(r["Status"], 1) << Dump();
  TJson answer = TJson::parse(r["message"].get<std::string>());
  std::string key = KeyOfUploadDay(answer.value("url", ""), day,
                                   [](const std::string& d) { return "iot_device_file/" + kSN + "/" + d + "/u1/u1.zip"; });
  EXPECT_EQ(answer["url"], Cloud.BaseUrl + "/objects/" + key);
  EXPECT_EQ(StoredEntries(key), "a.txt\nb.bin\n");
  EXPECT_EQ(answer["size"], fs::file_size(Agent.Folder() + "fetched.zip"));
  EXPECT_TRUE(fs::is_empty(Agent.Folder() + "AppFiles/UpZip"));

  // The AI library: absent, then present, uploaded with its entries.
  r = Command("a1", {{"ai_upload", 2}});
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"].get<std::string>().rfind("AI库状态同步：AI特征文件库不存在：", 0), 0u);
  r = Command("a2", {{"ai_upload", 1}});
  EXPECT_EQ(r["Status"], 2);
  std::string lib = D + "zelWinCloudDownload/AiLibrary/AIData/";
  WriteFile(lib + "AIFeature/s/one.dat", "1");
  WriteFile(lib + "AIFeature/two.dat", "22");
  WriteFile(lib + "zelAIFeature", "feature");
  r = Command("a3", {{"ai_upload", 2}});
  EXPECT_EQ(r, (TJson{{"message_sign", "a3"}, {"Status", 1}, {"message", "AI库状态同步：AI识别库正常"}, {"unix", r["unix"]}}));
  day = Today();
  r = Command("a4", {{"ai_upload", 1}});
  EXPECT_EQ(r["Status"], 1) << Dump();
  EXPECT_EQ(r["message"], "AI库上传： 文件上传七牛云成功");
  TJson aiFiles = Cloud.Terminal(kSN)["ai_files"];
  ASSERT_FALSE(aiFiles.empty()) << Dump();
  std::string aiKey = KeyOfUploadDay(aiFiles.back().value("file", ""), day,
                                     [](const std::string& d) { return "ai_file/" + kSN + "/" + d + "/a4.zip"; });
  EXPECT_EQ(StoredEntries(aiKey), "AIFeature/s/one.dat\nAIFeature/two.dat\nzelAIFeature\n");
  EXPECT_EQ(aiFiles.back(), (TJson{{"file", Cloud.BaseUrl + "/objects/" + aiKey}, {"version", "1"}}));
  EXPECT_FALSE(fs::exists(D + "zelWinCloudDownload/AiLibrary/AIDataUp.zip"));

  // Replacement: a good package, a file that is not a zip, a hostile package.
  const std::string before = ReadFile(lib + "zelAIFeature");
  Cloud.PutRaw("/control/objects/ai/lib_20240501.zip", Package({{"AIFeature/n/new.dat", "new"}, {"zelAIFeature", "new feature"}}));
  Cloud.PutRaw("/control/objects/ai/notzip.zip", "this is not a zip archive");
  Cloud.PutRaw("/control/objects/ai/evil.zip", Package({{"AIFeature/a", "a"}, {"zelAIFeature", "evil"}, {"../../escape", "x"}}));
  r = Command("d1", {{"ai_distribute", Cloud.BaseUrl + "/objects/ai/notzip.zip"}});
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(r["message"], "AI库下载：压缩包格式错误,文件已删除");
  r = Command("d2", {{"ai_distribute", Cloud.BaseUrl + "/objects/ai/evil.zip"}});
  EXPECT_EQ(r["Status"], 2);
  EXPECT_EQ(ReadFile(lib + "zelAIFeature"), before);
  EXPECT_FALSE(fs::exists(D + "zelWinCloudDownload/escape"));
  r = Command("d3", {{"ai_distribute", Cloud.BaseUrl + "/objects/ai/lib_20240501.zip"}});
  EXPECT_EQ(r["Status"], 1) << Dump();
  EXPECT_EQ(r["message"], "AI库下载：替换完成,当前版本 ：lib_20240501.zip");
  EXPECT_EQ(ReadFile(lib + "zelAIFeature"), "new feature");
  EXPECT_EQ(ReadFile(lib + "AIFeature/n/new.dat"), "new");
  EXPECT_FALSE(fs::exists(lib + "AIFeature/two.dat"));
  EXPECT_TRUE(fs::exists(D + "zelWinCloudDownload/AiLibrary/Reset"));
  EXPECT_FALSE(fs::exists(D + "zelWinCloudDownload/AiLibrary/AIDataDown.zip"));
  EXPECT_FALSE(fs::exists(D + "zelWinCloudDownload/AiLibrary/AIData.staging"));

  // A value other than 1 or 2 does nothing and sends no reply.
  ASSERT_TRUE(Cloud.Publish(kSN, R"({"Command":{"ai_upload":7},"message_sign":"a7"})"));
  ASSERT_TRUE(Agent.WaitLine("OrdExut-> 指令：ai_upload\r整数指令值 : 7\r")) << Dump();

  // No upload token in any log or output of the agent.
  std::string all = Dump();
  for (auto& f : fs::recursive_directory_iterator(Agent.Folder() + "AppFiles/AppLog"))
    if (f.is_regular_file()) all += ReadFile(f.path().string());
  EXPECT_EQ(all.find("SECRET"), std::string::npos);
  Agent.Terminate();
  EXPECT_FALSE(Cloud.ReplyTo(kSN, "a7").has_value());
}

// A list that is no list, or whose paths name nothing that can be sent, uploads nothing: no token is asked for,
// no object is stored, no archive is left, and the reply says that no file went up.
TEST_F(FilesEndToEnd, AnUploadWithNothingToSendStoresNothingAndSaysSo) {
  WriteFile(D + "docs/a.txt", "alpha");
  fs::create_directories(D + "docs/sub");
  const struct {
    std::string Sign;
    TJson Value;
  } cases[] = {
      {"n1", "/windows/D:\\docs\\a.txt"},
      {"n2", TJson::object({{"path", "/windows/D:\\docs\\a.txt"}})},
      {"n3", 7},
      {"n4", TJson::array()},
      {"n5", {"/windows/D:\\docs\\gone.txt", "/windows/D:\\docs\\sub", "/windows/D:\\docs\\..\\docs\\a.txt",
              "/windows/Q:\\a.txt", 5}},
  };
  for (const auto& c : cases) {
    TJson r = Command(c.Sign, {{"downloadFilePath", c.Value}});
    EXPECT_EQ(r["Status"], 2) << c.Sign << " " << c.Value.dump();
    EXPECT_EQ(r["message"], "七牛云文件上传：没有可上传的文件，未上传任何文件") << c.Sign;
  }
  EXPECT_EQ(Cloud.Count("getQiniuTmpToken"), 0u);
  EXPECT_EQ(Cloud.Get("/control/objects"), TJson::array());
  EXPECT_TRUE(!fs::exists(Agent.Folder() + "AppFiles/UpZip") || fs::is_empty(Agent.Folder() + "AppFiles/UpZip"));
}

// A terminal without a library gets one from the cloud's file server, through a transfer cut half-way: the
// package is resumed, checked, swapped in whole, and the next state report tells the cloud it is there.
TEST_F(FilesEndToEnd, AiLibraryDistributedThroughACutTransferIsReportedPresent) {
  ASSERT_TRUE(Agent.WaitLine("检查AI识别库状态完毕!")) << Dump();
  const std::string lib = D + "zelWinCloudDownload/AiLibrary/AIData/";
  ASSERT_FALSE(fs::exists(lib));
  std::mt19937 random(7);
  std::string feature(300000, '\0');
  for (char& c : feature) c = static_cast<char>(random());  // does not compress: the package is as large
  const std::string package = Package({{"AIFeature/fruit/apple.feat", feature}, {"AIFeature/pear.feat", "pear"},
                                       {"zelAIFeature", "index 20240601"}});
  ASSERT_TRUE(Cloud.PutBytes("/control/files/lib_20240601.zip", package));
  const size_t cut = package.size() / 2;
  ASSERT_TRUE(Cloud.PutBytes("/control/files/lib_20240601.zip/fault", "{\"cut_after\":" + std::to_string(cut) + "}"));

  TJson r = Command("d1", {{"ai_distribute", Cloud.BaseUrl + "/files/lib_20240601.zip"}});
  EXPECT_EQ(r["Status"], 1) << Dump();
  EXPECT_EQ(r["message"], "AI库下载：替换完成,当前版本 ：lib_20240601.zip");
  EXPECT_EQ(Cloud.Get("/control/files/lib_20240601.zip/stats")["ranges"],
            TJson({"", "bytes=" + std::to_string(cut) + "-"}));
  EXPECT_EQ(ReadFile(lib + "AIFeature/fruit/apple.feat"), feature);
  EXPECT_EQ(ReadFile(lib + "AIFeature/pear.feat"), "pear");
  EXPECT_EQ(ReadFile(lib + "zelAIFeature"), "index 20240601");
  EXPECT_TRUE(fs::exists(D + "zelWinCloudDownload/AiLibrary/Reset"));
  EXPECT_FALSE(fs::exists(D + "zelWinCloudDownload/AiLibrary/AIDataDown.zip"));

  const size_t reports = Cloud.Terminal(kSN)["ai_files"].size();
  r = Command("s1", {{"ai_upload", 2}});
  EXPECT_EQ(r["Status"], 1);
  EXPECT_EQ(r["message"], "AI库状态同步：AI识别库正常");
  const TJson files = Cloud.Terminal(kSN)["ai_files"];
  ASSERT_EQ(files.size(), reports + 1) << files.dump();
  EXPECT_EQ(files.back(), (TJson{{"file", ""}, {"version", "1"}}));
}

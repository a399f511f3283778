// File transfer and AI library commands on temporary drives: path trees, Windows paths of the cloud, archives,
// and the staged replacement of the AI library against hostile packages and kills.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "CommandFakes.h"
#include "agent/commands/uAiLibraryFolder.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "platform/uChildProcess.h"
#include "platform/uDriveMap.h"
#include "platform/uMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/uLogCapture.h"
#include "tests/support/uBuildPaths.h"

namespace fs = std::filesystem;
using namespace zel;
using zel::test::TReply;
using TJson = nlohmann::ordered_json;

namespace {

class OrderUpload : public ::testing::Test {
 protected:
  OrderUpload() {
    Drives.Set('C', Dir.Path() + "C/");
    Drives.Set('D', Dir.Path() + "D/");
    Drives.Set('Q', Dir.Path() + "missing/");
    InitFolderPaths(Dir.Path() + "app/", Drives);
    fs::create_directories(Dir.Path() + "C");
  }
  zel::test::TTempDir Dir;
  zel::test::TLogCapture Log{Dir.Path() + "log/"};
  zel::test::TFakeCloud Cloud;
  zel::test::TFakeApps Apps;
  platform::TMainLoop Loop;
  platform::TDriveMap Drives;
  TOrdExutClass Exec{{Cloud, Apps, Loop, nullptr, nullptr, &Drives, Dir.Path() + "no-such-libzelmira.so"}};

  TReply Run(const std::string& word, const std::string& value, std::vector<std::string> list = {}) {
    TOrderMeg m;
    m.OrderName = word;
    m.MsgSign = "s-" + word;
    m.StrValue = value;
    m.StrList = std::move(list);
    if (word == "ai_upload") m.IntValue = std::stoi(value);
    size_t before = Cloud.Snapshot().size();
    Exec.OrderExecute(m);
    auto after = Cloud.Snapshot();
    return after.size() > before ? after.back() : TReply{"(none)", 0, ""};
  }
  bool Logged(const std::string& line) {
    auto m = Log.Messages();
    return std::find(m.begin(), m.end(), "OrdExut-> " + line) != m.end();
  }
};

// Builds a zip with libzip; `link` entries carry Unix link bits.
void BuildZip(const std::string& path, const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes, link] : entries) {
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << name;
    if (link) zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Every file below `folder` with its bytes, for whole-library comparisons.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (auto& e : fs::recursive_directory_iterator(folder))
    out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? zel::test::ReadFile(e.path()) : "<dir>";
  return out;
}

}  // namespace

TEST(ExtractWindowsPath, Table) {
  struct TCase {
    std::string Entry, Path;
  } cases[] = {
      {R"("\/windows\/D:\/data\/a.txt")", R"(D:\data\a.txt)"},
      {R"("\/windows\/D:\\data\\a.txt")", R"(D:\\data\\a.txt)"},
      {R"("\/windows\/C:\\\/x.log")", R"(C:\x.log)"},
      {R"("\/windows\/D:\/say \"hi\".txt")", R"(D:\say \hi\.txt)"},
      {R"("\/windows\/")", ""},
      {R"("short")", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TOrdExutClass::ExtractWindowsPath(c.Entry), c.Path) << c.Entry;
}

TEST_F(OrderUpload, PathTreeOfTheDrivesAndOfAFolder) {
  TReply r = Run("folderPath", "/Windows");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Message, R"({"currentPath":"\/Windows","fileList":[],"folderList":["C:\\","D:\\"]})");

  std::string d = Dir.Path() + "D/data/";
  zel::test::WriteFile(d + "a.txt", "hello");
  fs::create_directories(d + "sub");
  { std::ofstream(d + "big"); }
  fs::resize_file(d + "big", 5ull << 30);  // sparse: 5 GiB that take no space
  fs::create_symlink("/etc/hostname", d + "link-out");
  fs::create_symlink(d + "a.txt", d + "link-in");
  fs::create_directory_symlink("/etc", d + "dir-out");
  zel::test::WriteFile(d + "\xB2\xE2.txt", "gbk");  // a name in GBK, as copied from a Windows stick
  r = Run("folderPath", R"(/windows/D:\data)");
  ASSERT_EQ(r.Status, 1);
  TJson j = TJson::parse(r.Message);
  EXPECT_EQ(j["currentPath"], R"(/windows/D:\data)");
  EXPECT_EQ(j["fileList"], TJson::parse(R"([{"name":"a.txt","size":5},{"name":"big","size":5368709120},
                                            {"name":"link-in","size":5},{"name":"\uFFFD\uFFFD.txt","size":3}])"));
  EXPECT_EQ(j["folderList"], TJson::parse(R"(["sub"])"));
  EXPECT_TRUE(Logged("云端获取路径树：获取成功"));

  for (std::string missing : {R"(/windows/D:\nothing)", R"(/windows/D:\data\dir-out)", R"(/windows/D:\..\..)",
                              R"(/windows/Q:\)", "/win"}) {
    r = Run("folderPath", missing);
    EXPECT_EQ(r, (TReply{"s-folderPath", 2, ""})) << missing;
  }
  EXPECT_TRUE(Logged(R"(云端获取路径树：指定路径树不存在/windows/D:\nothing)"));
  EXPECT_TRUE(Logged("云端获取路径树：指定路径树不存在/win"));
}

TEST_F(OrderUpload, ZippingFilesTakesTheFilesThatExistUnderTheirNames) {
  zel::test::WriteFile(Dir.Path() + "D/a/one.txt", "1");
  zel::test::WriteFile(Dir.Path() + "D/b/two.txt", "22");
  std::string zip = Dir.Path() + "out.zip";
  // The log keeps one "zelLog" per day's folder: all of them go into the archive.
  zel::test::WriteFile(Dir.Path() + "D/2024-01-01/zelLog", "day 1");
  zel::test::WriteFile(Dir.Path() + "D/2024-01-02/zelLog", "day 2");
  zel::test::WriteFile(Dir.Path() + "D/b/one.txt", "b1");
  Exec.ZippingFiles(zip, {Dir.Path() + "D/a/one.txt", Dir.Path() + "D/missing.txt", Dir.Path() + "D/b/two.txt",
                          Dir.Path() + "D/a", Dir.Path() + "D/2024-01-01/zelLog", Dir.Path() + "D/2024-01-02/zelLog",
                          Dir.Path() + "D/b/one.txt"});
  ASSERT_EQ(std::system(("unzip -Z1 '" + zip + "' > '" + Dir.Path() + "names'").c_str()), 0);
  EXPECT_EQ(zel::test::ReadFile(Dir.Path() + "names"), "one.txt\ntwo.txt\nzelLog\nzelLog (2)\none (2).txt\n");
  ASSERT_EQ(std::system(("unzip -p '" + zip + "' 'zelLog (2)' > '" + Dir.Path() + "day2'").c_str()), 0);
  EXPECT_EQ(zel::test::ReadFile(Dir.Path() + "day2"), "day 2");
  Exec.ZippingFiles(Dir.Path() + "no/such/folder/x.zip", {});
  EXPECT_TRUE(Log.HasMessageStarting("OrdExut-> TOrdExutClass.ZippingFiles: "));
}

TEST_F(OrderUpload, UploadWithoutTheLibraryFailsAndLeavesNoArchive) {
  zel::test::WriteFile(Dir.Path() + "D/f.txt", "x");
  TReply r = Run("downloadFilePath", "", {R"("\/windows\/D:\/f.txt")"});
  EXPECT_EQ(r, (TReply{"s-downloadFilePath", 2, "七牛云文件上传：请求七牛云临时Token交互失败,终止文件上传"}));
  Cloud.QiniuAnswer = TQiniuInfo{"secret-token", "https://store/"};
  r = Run("downloadFilePath", "", {R"("\/windows\/D:\/f.txt")"});
  EXPECT_EQ(r, (TReply{"s-downloadFilePath", 2, ""}));
  EXPECT_TRUE(fs::is_empty(UpZipPath));
  auto m = Log.Messages();
  EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](const std::string& l) {
    return l.rfind("OrdExut-> 七牛云文件上传：异常：cannot load ", 0) == 0;
  }));
  EXPECT_TRUE(std::none_of(m.begin(), m.end(), [](const std::string& l) { return l.find("secret-token") != std::string::npos; }));
}

TEST_F(OrderUpload, AiStateReport) {
  EXPECT_EQ(Run("ai_upload", "2"), (TReply{"s-ai_upload", 1, "AI库状态同步：AI特征文件库不存在：" + AIFeaturePath}));
  fs::create_directories(AIFeaturePath);
  EXPECT_EQ(Run("ai_upload", "2"), (TReply{"s-ai_upload", 1, "AI库状态同步：AI特征文件不存在：" + AIFeatureFile}));
  zel::test::WriteFile(AIFeatureFile, "f");
  EXPECT_EQ(Run("ai_upload", "2"), (TReply{"s-ai_upload", 1, "AI库状态同步：AI识别库正常"}));
  EXPECT_EQ(Cloud.AiReports, (std::vector<std::pair<std::string, std::string>>{{"", ""}, {"", ""}, {"", "1"}}));
  EXPECT_EQ(Run("ai_upload", "3").Sign, "(none)");
  EXPECT_EQ(Run("ai_upload", "0").Sign, "(none)");
}

TEST_F(OrderUpload, HostilePackagesLeaveTheOldLibraryWhole) {
  zel::test::WriteFile(AIFeatureFile, "old feature");
  zel::test::WriteFile(AIFeaturePath + "x/a.dat", "old a");
  zel::test::WriteFile(AIDataPath + "keep.cfg", "kept");
  const auto old = Snapshot(AIDataPath);
  const std::string zeros(30u << 20, '\0');
  using TEntries = std::vector<std::tuple<std::string, std::string, bool>>;
  struct TCase {
    std::string Label;
    TEntries Entries;
    std::function<void(std::string&)> Damage = nullptr;
  } cases[] = {
      {"parent", {{"zelAIFeature", "n", false}, {"AIFeature/a", "n", false}, {"../x", "evil", false}}},
      {"nested parent", {{"zelAIFeature", "n", false}, {"AIFeature/../../x", "evil", false}}},
      {"absolute", {{"zelAIFeature", "n", false}, {"/tmp/zel-ai-abs", "evil", false}}},
      {"backslash", {{"zelAIFeature", "n", false}, {"..\\x", "evil", false}}},
      {"drive", {{"zelAIFeature", "n", false}, {"C:\\x", "evil", false}}},
      {"link", {{"zelAIFeature", "n", false}, {"AIFeature/l", "/etc/passwd", true}}},
      {"duplicate", {{"zelAIFeature", "n", false}, {"AIFeature/dupB", "1", false}, {"AIFeature/dupA", "2", false}},
       [](std::string& b) { for (std::size_t p; (p = b.find("dupB")) != std::string::npos;) b.replace(p, 4, "dupA"); }},
      {"NUL", {{"zelAIFeature", "n", false}, {"AIFeature/a_b", "1", false}},
       [](std::string& b) { for (std::size_t p; (p = b.find("a_b")) != std::string::npos;) b[p + 1] = '\0'; }},
      {"truncated directory", {{"zelAIFeature", "n", false}, {"AIFeature/a", "n", false}},
       [](std::string& b) { b.resize(b.size() - 40); }},
      {"bomb", {{"zelAIFeature", "n", false}, {"AIFeature/zeros", zeros, false}}},
      {"no feature file", {{"AIFeature/a", "n", false}}},
      {"no feature folder", {{"zelAIFeature", "n", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    BuildZip(AIDataDownZip, c.Entries);
    if (c.Damage) {
      std::string b = zel::test::ReadFile(AIDataDownZip);
      c.Damage(b);
      zel::test::WriteFile(AIDataDownZip, b);
    }
    std::string message;
    EXPECT_EQ(Exec.ReplaceAiLibrary(AIDataDownZip, "v", message), 2);
    EXPECT_EQ(message, "AI库下载：压缩包格式错误,文件已删除");
    EXPECT_EQ(Snapshot(AIDataPath), old);
    EXPECT_FALSE(fs::exists(AiLibraryPath + "AIData.staging"));
    EXPECT_FALSE(fs::exists(AIDataDownZip));
    EXPECT_FALSE(fs::exists(AiLibraryPath + "x"));
    EXPECT_FALSE(fs::exists("/tmp/zel-ai-abs"));
    EXPECT_FALSE(fs::exists(AIResetFile));
  }
  zel::test::WriteFile(AIDataDownZip, "not a zip");
  std::string message;
  EXPECT_EQ(Exec.ReplaceAiLibrary(AIDataDownZip, "v", message), 2);
  EXPECT_EQ(Snapshot(AIDataPath), old);
  EXPECT_FALSE(fs::exists(AIDataDownZip));
}

TEST_F(OrderUpload, AGoodPackageReplacesTheLibraryAndKeepsWhatLivesBesideIt) {
  zel::test::WriteFile(AIFeatureFile, "old feature");
  zel::test::WriteFile(AIFeaturePath + "gone.dat", "old");
  zel::test::WriteFile(AIDataPath + "keep.cfg", "kept");
  BuildZip(AIDataDownZip, {{"AIFeature/", "", false}, {"AIFeature/s/n.dat", "new n", false}, {"zelAIFeature", "new feature", false}});
  std::string message;
  EXPECT_EQ(Exec.ReplaceAiLibrary(AIDataDownZip, "lib_20240501.zip", message), 1);
  EXPECT_EQ(message, "AI库下载：替换完成,当前版本 ：lib_20240501.zip");
  EXPECT_EQ(Snapshot(AIDataPath), (std::map<std::string, std::string>{{"AIFeature", "<dir>"},
                                                                      {"AIFeature/s", "<dir>"},
                                                                      {"AIFeature/s/n.dat", "new n"},
                                                                      {"keep.cfg", "kept"},
                                                                      {"zelAIFeature", "new feature"}}));
  EXPECT_TRUE(fs::exists(AIResetFile));
  EXPECT_FALSE(fs::exists(AiLibraryPath + "AIData.staging"));
  // The first library of a terminal that had none.
  fs::remove_all(AIDataPath);
  BuildZip(AIDataDownZip, {{"AIFeature/a", "a", false}, {"zelAIFeature", "f", false}});
  EXPECT_EQ(Exec.ReplaceAiLibrary(AIDataDownZip, "v2", message), 1);
  EXPECT_EQ(zel::test::ReadFile(AIFeatureFile), "f");
}

// A replacement this terminal cannot carry out (here: a pipe beside the library, which cannot be copied along)
// is no bad package: it ends as an error of the replacement, which the command reports as such, never as
// "压缩包格式错误"; the old library is whole.
TEST_F(OrderUpload, AReplacementThatFailsHereIsNotCalledABadPackage) {
  zel::test::WriteFile(AIFeatureFile, "old feature");
  zel::test::WriteFile(AIFeaturePath + "a.dat", "old");
  ASSERT_EQ(mkfifo((AIDataPath + "pipe").c_str(), 0600), 0);
  const auto old = Snapshot(AIDataPath);
  BuildZip(AIDataDownZip, {{"AIFeature/a.dat", "new", false}, {"zelAIFeature", "new feature", false}});
  std::string message;
  EXPECT_THROW(Exec.ReplaceAiLibrary(AIDataDownZip, "v", message), EAiLibraryLocal);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Snapshot(AIDataPath), old);
  EXPECT_FALSE(fs::exists(AiLibraryPath + "AIData.staging"));
}

TEST_F(OrderUpload, AKillDuringAReplacementLeavesTheOldOrTheNewLibraryWhole) {
  std::vector<std::tuple<std::string, std::string, bool>> oldPkg, newPkg;
  for (int i = 0; i < 400; ++i) {
    oldPkg.emplace_back("AIFeature/f" + std::to_string(i), std::string(4000, 'o'), false);
    newPkg.emplace_back("AIFeature/g/f" + std::to_string(i), std::string(4000, static_cast<char>('a' + i % 26)), false);
  }
  oldPkg.emplace_back("zelAIFeature", "old", false);
  newPkg.emplace_back("zelAIFeature", "new", false);
  std::string oldZip = Dir.Path() + "old.zip", newZip = Dir.Path() + "new.zip";
  BuildZip(oldZip, oldPkg);
  BuildZip(newZip, newPkg);
  TAiLibraryFolder lib(AIDataPath, TZipLimits{});
  lib.Replace(oldZip);
  const auto oldLib = Snapshot(AIDataPath);
  lib.Replace(newZip);
  const auto newLib = Snapshot(AIDataPath);
  // One uninterrupted run gives the span over which the kills are spread.
  auto runChild = [&](platform::TChildProcess& child, bool killed) {
    platform::TChildProcess::TOptions o;
    o.Output = platform::TChildProcess::TStdio::Pipe;
    // Under AddressSanitizer the late kills land in the leak check at exit, which then reports only that it
    // was cut short; the uninterrupted run keeps the check.
    if (killed) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      o.Env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    }
    ASSERT_TRUE(child.Start(zel::test::BinaryDir() + "/tests/unit/commands/ai_replace_child", {AIDataPath, newZip}, o));
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(20)), "ready");
  };
  lib.Replace(oldZip);
  auto t0 = std::chrono::steady_clock::now();
  {
    platform::TChildProcess child;
    runChild(child, false);
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "done");
  }
  const auto span = std::chrono::steady_clock::now() - t0;
  int sawOld = 0, sawNew = 0;
  const int rounds = 24;
  for (int round = 0; round < rounds; ++round) {
    lib.Replace(oldZip);
    platform::TChildProcess child;
    runChild(child, true);
    // Fault injection, not synchronisation: each round's kill lands later in the replacement.
    auto until = std::chrono::steady_clock::now() + span * round / (rounds - 4);
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(child.Pid(), SIGKILL);
    child.Wait(std::chrono::seconds(20));
    lib.Recover();
    auto now = Snapshot(AIDataPath);
    EXPECT_TRUE(now == oldLib || now == newLib) << "round " << round;
    (now == oldLib ? sawOld : sawNew)++;
    EXPECT_FALSE(fs::exists(lib.StagingPath()));
  }
  RecordProperty("old_after_kill", sawOld);
  RecordProperty("new_after_kill", sawNew);
}

// libzelmira.so against the development cloud's object store: bytes stored exactly, tokens checked, no
// configuration means 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "integration/session/SessionPeers.h"
#include "platform/uDynLib.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace zel::test;

namespace {

using TUpload = int (*)(const char*, const void*, unsigned int, const char*, int);

// A copy of the library in a folder of its own, with or without its zelmira.ini.
class TZelmiraCopy {
 public:
  explicit TZelmiraCopy(const std::string& iniText) {
    fs::copy_file(BuildPath("outside/zelmira/libzelmira.so"), FDir.Path() + "libzelmira.so");
    if (!iniText.empty()) WriteFile(FDir.Path() + "zelmira.ini", iniText);
    EXPECT_TRUE(FLib.Load(FDir.Path() + "libzelmira.so")) << FLib.Error();
    Upload = reinterpret_cast<TUpload>(FLib.Symbol("zelWinScale_UpLoadToQiniu"));
  }
  int Call(const std::string& key, const std::string& bytes, const std::string& token) {
    return Upload(key.c_str(), bytes.data(), static_cast<unsigned>(bytes.size()), token.c_str(),
                  static_cast<int>(token.size()));
  }
  TUpload Upload = nullptr;

 private:
  TTempDir FDir;
  platform::TDynLib FLib;
};

std::string Ini(TDevCloudPeer& cloud) {
  return "[Upload]\r\nUrl=" + cloud.BaseUrl + "/upload\r\nCaFile=" + cloud.CaFile + "\r\n";
}

std::string StoredBytes(TDevCloudPeer& cloud, const std::string& key) { return cloud.GetRaw("/control/objects/" + key); }

}  // namespace

TEST(Zelmira, StoresTheBytesUnderTheKeyWithAHandedOutToken) {
  TDevCloudPeer cloud;
  ASSERT_TRUE(cloud.Ready());
  TZelmiraCopy lib(Ini(cloud));
  ASSERT_NE(lib.Upload, nullptr);
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
  EXPECT_EQ(lib.Call("iot_device_file/SN1/20240501/s1/s1.zip", bytes, "devcloud-tmp-token"), 200);
  EXPECT_EQ(StoredBytes(cloud, "iot_device_file/SN1/20240501/s1/s1.zip"), bytes);
  EXPECT_EQ(lib.Call("ai_file/SN1/20240501/s2.zip", std::string("\0\1\2", 3), "devcloud-permanent-token"), 200);
  TJson objects = cloud.Get("/control/objects");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["key"], "ai_file/SN1/20240501/s2.zip");
  EXPECT_EQ(objects[0]["token"], "permanent");
}

TEST(Zelmira, RefusalsAndMissingConfiguration) {
  TDevCloudPeer cloud;
  ASSERT_TRUE(cloud.Ready());
  TZelmiraCopy lib(Ini(cloud));
  EXPECT_EQ(lib.Call("k/a.zip", "abc", "wrong-token"), 401);
  EXPECT_EQ(lib.Call("../a.zip", "abc", "devcloud-tmp-token"), 400);
  EXPECT_EQ(lib.Call("/abs.zip", "abc", "devcloud-tmp-token"), 400);
  EXPECT_EQ(lib.Upload(nullptr, "abc", 3, "devcloud-tmp-token", 18), 0);
  EXPECT_EQ(lib.Upload("k", nullptr, 3, "devcloud-tmp-token", 18), 0);
  EXPECT_EQ(lib.Upload("k", "abc", 3, nullptr, 0), 0);
  EXPECT_EQ(cloud.Get("/control/objects"), TJson::array());
  // The token never reaches the cloud's timeline.
  EXPECT_EQ(cloud.Timeline().find("devcloud-tmp-token"), std::string::npos);

  TZelmiraCopy bare("");
  EXPECT_EQ(bare.Call("k/a.zip", "abc", "devcloud-tmp-token"), 0);
  TZelmiraCopy noUrl("[Upload]\r\nCaFile=x\r\n");
  EXPECT_EQ(noUrl.Call("k/a.zip", "abc", "devcloud-tmp-token"), 0);
  // Unverifiable certificate (no CA given): a transport failure, 0.
  TZelmiraCopy untrusted("[Upload]\r\nUrl=" + cloud.BaseUrl + "/upload\r\n");
  EXPECT_EQ(untrusted.Call("k/a.zip", "abc", "devcloud-tmp-token"), 0);
  EXPECT_EQ(cloud.Get("/control/objects"), TJson::array());
}

// Cache files: the byte layout, what the reader accepts, and the folder listing.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/mqtt/MQTTAcks.h"
#include "agent/mqtt/MQTTCache.h"
#include "agent/mqtt/MQTTPublish.h"
#include "agent/mqtt/MQTTSubscribe.h"

using namespace zel::mqtt;
namespace fs = std::filesystem;

TEST(MQTTCache, FileLayoutIsBigEndian) {
  TMQTTBytes e{0x0102, 0x03040506, 0x0708090A0B0C0D0EULL, EncodePubRel(0x0102)};
  TBytes f = EncodeCacheFile(e);
  TBytes expect = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                   0x0B, 0x0C, 0x0D, 0x0E, 0x62, 0x02, 0x01, 0x02};
  EXPECT_EQ(f, expect);
  auto back = DecodeCacheFile(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->MessageID, e.MessageID);
  EXPECT_EQ(back->PushCount, e.PushCount);
  EXPECT_EQ(back->TimeOut, e.TimeOut);
  EXPECT_EQ(back->Bytes, e.Bytes);
}

TEST(MQTTCache, ReaderAcceptsOnlyOnePendingKindPacket) {
  TBytes header(14, 0);
  auto withBody = [&](TBytes body) {
    TBytes f = header;
    f.insert(f.end(), body.begin(), body.end());
    return DecodeCacheFile(f).has_value();
  };
  EXPECT_TRUE(withBody(EncodePublish("t", 1, 1, {'x'})));
  EXPECT_TRUE(withBody(EncodePublish("t", 1, 2, {})));
  EXPECT_TRUE(withBody(EncodePubRec(1)));
  EXPECT_TRUE(withBody(EncodePubRel(1)));
  EXPECT_TRUE(withBody(EncodeSubscribe(1, {{"a", 0}})));
  EXPECT_TRUE(withBody(EncodeUnsubscribe(1, {"a"})));
  EXPECT_FALSE(withBody(EncodePublish("t", 0, 0, {'x'})));  // QoS 0 is never pending
  EXPECT_FALSE(withBody(EncodePingReq()));
  EXPECT_FALSE(withBody({}));
  TBytes two = EncodePubRel(1);
  two.insert(two.end(), two.begin(), two.end());
  EXPECT_FALSE(withBody(two));
  TBytes cut = EncodePublish("t", 1, 1, {'x', 'y'});
  cut.pop_back();
  EXPECT_FALSE(withBody(cut));
  EXPECT_FALSE(withBody({0x62, 0x03, 0x00, 0x01, 0x00}));
  EXPECT_FALSE(DecodeCacheFile(TBytes(13, 0)));
}

TEST(MQTTCache, FolderSaveListReadRemove) {
  fs::path dir = fs::temp_directory_path() / ("zel_mqtt_cache_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  TMQTTCacheFolder cache((dir / "cache").string());
  EXPECT_TRUE(cache.List().empty());  // missing folder
  TMQTTBytes e{5, 1, 1700000000, EncodePubRel(5)};
  std::string path = cache.Save(e);
  std::string name = fs::path(path).filename().string();
  EXPECT_EQ(name.size(), 32u);
  for (char c : name) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir / "cache" / "sub");
  auto list = cache.List();
  ASSERT_EQ(list.size(), 1u);
  auto content = TMQTTCacheFolder::Read(list[0]);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, EncodeCacheFile(e));
  EXPECT_TRUE(TMQTTCacheFolder::Remove(list[0]));
  EXPECT_FALSE(TMQTTCacheFolder::Read(list[0]));
  fs::remove_all(dir);
}

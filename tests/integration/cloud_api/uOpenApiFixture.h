// Test fixture: a development cloud, a client configured for it, a captured log and the serial number set.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent/cloud_api/uHttpOpenApi.h"
#include "common/uGloType.h"
#include "tests/integration/cloud_api/uDevCloudPeer.h"
#include "tests/support/uLogCapture.h"

namespace zel::test {

inline int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class OpenApiTest : public ::testing::Test {
 protected:
  using TJsonValue = TDevCloudPeer::TJsonValue;
  static constexpr const char* kSn = "ZEL001";

  void SetUp() override {
    DeviceData.SN = kSn;
    FCloud = std::make_unique<TDevCloudPeer>();
    FApi = std::make_unique<THttpOpenApi>(Settings());
  }
  void TearDown() override {
    FApi.reset();
    FCloud.reset();
  }

  TAgentSettings Settings() const {
    TAgentSettings s;
    s.BaseUrl = FCloud->BaseUrl();
    s.Key = TDevCloudPeer::Key();
    s.IV = TDevCloudPeer::IV();
    s.CaFile = FCloud->CaFile();
    return s;
  }
  // The bodies the cloud received on `path`, parsed with member order kept.
  std::vector<TJsonValue> Bodies(const std::string& path) const {
    std::vector<TJsonValue> out;
    for (const auto& r : FCloud->Requests(path)) out.push_back(TJsonValue::parse(r["body"].get<std::string>()));
    return out;
  }
  // The one body received on `path`.
  TJsonValue OnlyBody(const std::string& path) const {
    auto b = Bodies(path);
    EXPECT_EQ(b.size(), 1u) << path;
    return b.empty() ? TJsonValue() : b.back();
  }
  std::string Url(const char* path) const { return FCloud->BaseUrl() + path; }

  TLogCapture FLog;
  std::unique_ptr<TDevCloudPeer> FCloud;
  std::unique_ptr<THttpOpenApi> FApi;
};

}  // namespace zel::test

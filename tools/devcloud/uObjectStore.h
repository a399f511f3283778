// The development cloud's object store: the form upload at POST /upload (fields "token", "key", "file"; the
// token must be one the Open API handed out), stored objects served at GET /objects/<key> with byte ranges,
// and control routes to list, fetch and place objects (AI packages for the terminals to download).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/uTempDir.h"
#include "tools/devcloud/uCloudModule.h"

namespace zel::devcloud {

class TObjectStore : public TCloudModule {
 public:
  explicit TObjectStore(TCloudContext& ctx);
  ~TObjectStore() override;
  const char* Name() const override { return "objects"; }
  void Mount(httplib::Server& https, httplib::Server& control) override;
  void Status(TJsonValue& out) const override;
  void Reset() override;

  // Why `key` cannot name an object ("" when it can): empty, absolute, "..", NUL or backslash.
  static std::string KeyFault(const std::string& key);

 private:
  struct TObject {
    std::string File;  // where the bytes are kept
    std::uint64_t Size = 0;
    std::string Token;  // which token stored it: "tmp", "permanent" or "control"
  };
  // Which handed-out token `token` is ("" when none).
  std::string TokenKind(const std::string& token) const;
  // Moves the finished file `tmp` in as `key`.
  void Keep(const std::string& key, const std::string& tmp, const std::string& kind);
  std::string NewFile();

  TCloudContext& FCtx;
  test::TTempDir FFolder{"devcloud-objects"};  // private folder for the objects' bytes, removed with the store
  mutable std::mutex FLock;
  std::map<std::string, TObject> FObjects;
  std::uint64_t FNextFile = 0;
  std::uint64_t FRefused = 0;
};

}  // namespace zel::devcloud

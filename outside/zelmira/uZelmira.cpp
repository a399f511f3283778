// zelmira: stores a byte block in the object store by its form upload (multipart POST of "token", "key" and
// "file") to [Upload] Url of zelmira.ini beside the library. Nothing may leave the C boundary but a status.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "outside/zelmira/include/zelmira.h"
#include "platform/uDynLib.h"

namespace {

struct TUploadConfig {
  std::string Url;
  std::string CaFile;  // trust anchors for a private store; the system's when empty
  long ConnectTimeoutSec = 15;
  long StallTimeoutSec = 60;  // a store that takes nothing for this long has failed
};

// zelmira.ini lives beside the library itself, wherever the program loaded it from.
bool LoadConfig(TUploadConfig& cfg) {
  std::string self = zel::platform::TDynLib::FileOf(reinterpret_cast<const void*>(&zelWinScale_UpLoadToQiniu));
  if (self.empty()) return false;
  std::filesystem::path ini = std::filesystem::path(self).parent_path() / "zelmira.ini";
  CSimpleIniA file;
  if (file.LoadFile(ini.c_str()) < 0) return false;
  cfg.Url = file.GetValue("Upload", "Url", "");
  cfg.CaFile = file.GetValue("Upload", "CaFile", "");
  cfg.ConnectTimeoutSec = file.GetLongValue("Upload", "ConnectTimeout", cfg.ConnectTimeoutSec);
  cfg.StallTimeoutSec = file.GetLongValue("Upload", "StallTimeout", cfg.StallTimeoutSec);
  return !cfg.Url.empty();
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }

int Upload(const TUploadConfig& cfg, const std::string& key, const void* bytes, size_t count, const std::string& token) {
  GlobalInit();
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return 0;
  std::unique_ptr<curl_mime, void (*)(curl_mime*)> form(curl_mime_init(h.get()), curl_mime_free);
  if (!form) return 0;
  auto text = [&](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form.get());
    return part && curl_mime_name(part, name) == CURLE_OK &&
           curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
  };
  if (!text("token", token) || !text("key", key)) return 0;
  curl_mimepart* file = curl_mime_addpart(form.get());
  std::string leaf = key.substr(key.find_last_of('/') + 1);
  // The bytes are sent from the caller's block as they are read: no copy of the archive is made here.
  if (!file || curl_mime_name(file, "file") != CURLE_OK || curl_mime_filename(file, leaf.c_str()) != CURLE_OK ||
      curl_mime_type(file, "application/octet-stream") != CURLE_OK)
    return 0;
  struct TBlock {
    const char* Data;
    size_t Size, At;
  } block{static_cast<const char*>(bytes), count, 0};
  auto read = [](char* buf, size_t size, size_t n, void* arg) -> size_t {
    auto* b = static_cast<TBlock*>(arg);
    size_t take = std::min(size * n, b->Size - b->At);
    std::copy(b->Data + b->At, b->Data + b->At + take, buf);
    b->At += take;
    return take;
  };
  auto seek = [](void* arg, curl_off_t offset, int origin) -> int {
    auto* b = static_cast<TBlock*>(arg);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > b->Size) return CURL_SEEKFUNC_FAIL;
    b->At = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
  };
  if (curl_mime_data_cb(file, static_cast<curl_off_t>(count), +read, +seek, nullptr, &block) != CURLE_OK) return 0;

  CURL* c = h.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, cfg.Url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            (cfg.CaFile.empty() || curl_easy_setopt(c, CURLOPT_CAINFO, cfg.CaFile.c_str()) == CURLE_OK) &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, cfg.ConnectTimeoutSec) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, cfg.StallTimeoutSec) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardBody) == CURLE_OK;
  if (!ok || curl_easy_perform(c) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

}  // namespace

extern "C" int zelWinScale_UpLoadToQiniu(const char* key, const void* bytes, unsigned int count, const char* token,
                                         int tokenLength) {
  try {
    if (!key || !bytes || !token || tokenLength < 0) return 0;
    TUploadConfig cfg;
    if (!LoadConfig(cfg)) return 0;
    std::string tok(token, strnlen(token, static_cast<size_t>(tokenLength)));
    return Upload(cfg, key, bytes, count, tok);
  } catch (...) {
    return 0;
  }
}

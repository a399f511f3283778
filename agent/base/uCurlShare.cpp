// The share object and its locks. libcurl matches a stored session on the peer and on the TLS settings (CA
// file, verification), so a session is only resumed where a full handshake with the same checks would do.
// Name resolutions are shared too, for libcurl's usual 60 s: the reachability probe every 2 s and the
// heartbeat would otherwise each start a resolver thread and send a DNS query for the same name.
#include "agent/base/uCurlShare.h"

#include <curl/curl.h>

#include <mutex>

namespace zel {
namespace {

class TCurlShare {
 public:
  TCurlShare() {
    FShare = curl_share_init();
    if (!FShare) return;
    bool ok = curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TCurlShare::Lock) == CURLSHE_OK &&
              curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TCurlShare::Unlock) == CURLSHE_OK &&
              curl_share_setopt(FShare, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
              curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
      curl_share_cleanup(FShare);
      FShare = nullptr;
    }
  }
  CURLSH* Handle() const { return FShare; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<TCurlShare*>(self)->FLocks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<TCurlShare*>(self)->FLocks[data].unlock(); }

  CURLSH* FShare = nullptr;
  std::mutex FLocks[CURL_LOCK_DATA_LAST];
};

}  // namespace

void AttachCurlShare(void* easyHandle) {
  // Never destroyed: an exchange on another thread may still use it while the process ends.
  static TCurlShare* share = new TCurlShare;
  if (share->Handle()) curl_easy_setopt(static_cast<CURL*>(easyHandle), CURLOPT_SHARE, share->Handle());
}

}  // namespace zel

// Shared context helpers.
#include "tools/devcloud/uCloudModule.h"

#include <httplib.h>

#include <thread>

namespace zel::devcloud {

void Json(httplib::Response& res, const TJsonValue& v, int status) {
  res.status = status;
  res.set_content(v.dump(), "application/json");
}

bool TCloudContext::Pause(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    if (Stopping) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(50),
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()) +
            std::chrono::milliseconds(1)));
  }
  return !Stopping;
}

}  // namespace zel::devcloud

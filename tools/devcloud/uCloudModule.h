// What every part of the development cloud shares (options, clock and memory, cipher, faults, timeline), and
// the interface a part implements to put its routes on the public HTTPS server and the loopback control server.
// The Open API is one part; the MQTT link, file serving and upload storage join the same way.
#pragma once
#include <atomic>
#include <chrono>
#include <string>

#include "tools/devcloud/uCloudCipher.h"
#include "tools/devcloud/uCloudStore.h"
#include "tools/devcloud/uDevCloudOptions.h"
#include "tools/devcloud/uFaultBook.h"
#include "tools/devcloud/uTimeline.h"

namespace httplib {
class Server;
struct Response;
}

namespace zel::devcloud {

struct TCloudContext {
  explicit TCloudContext(TDevCloudOptions o)
      : Options(std::move(o)), Cipher(Options.ApiKey, Options.ApiIV), Timeline(Options.Quiet) {}

  TDevCloudOptions Options;
  TCloudCipher Cipher;
  TCloudStore Store;
  TFaultBook Faults;
  TTimeline Timeline;
  std::string CaFile;  // what clients should trust
  std::string ServerCert, ServerKey;  // the server certificate and its key (PEM files)
  std::atomic<bool> Stopping{false};

  // Sleeps `d` in short steps; false when the cloud began to stop meanwhile.
  bool Pause(std::chrono::milliseconds d);
};

// Answers `v` as a JSON body with `status`.
void Json(httplib::Response& res, const TJsonValue& v, int status = 200);

class TCloudModule {
 public:
  virtual ~TCloudModule() = default;
  virtual const char* Name() const = 0;
  // Registers routes; called once, before the servers listen.
  virtual void Mount(httplib::Server& https, httplib::Server& control) = 0;
  // Adds the module's figures to GET /control/status.
  virtual void Status(TJsonValue& /*out*/) const {}
  // The control API's reset: forget what was received.
  virtual void Reset() {}
  // Called before the servers stop.
  virtual void Stop() {}
};

}  // namespace zel::devcloud

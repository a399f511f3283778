// The development cloud as a whole: certificates, the public HTTPS server, the loopback control server and the
// modules that put their routes on them.
#pragma once
#include <memory>
#include <thread>
#include <vector>

#include "tools/devcloud/uCloudModule.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace zel::devcloud {

class TDevCloud {
 public:
  explicit TDevCloud(TDevCloudOptions options);
  ~TDevCloud();
  TDevCloud(const TDevCloud&) = delete;
  TDevCloud& operator=(const TDevCloud&) = delete;

  // Makes or loads the certificates, binds both servers and starts serving. Throws std::runtime_error.
  void Start();
  // Stops serving and waits for the server threads.
  void Stop();

  int HttpsPort() const { return FHttpsPort; }
  int ControlPort() const { return FControlPort; }
  TCloudContext& Context() { return *FCtx; }

 private:
  void WriteReadyFile() const;

  std::unique_ptr<TCloudContext> FCtx;
  std::vector<std::unique_ptr<TCloudModule>> FModules;
  std::unique_ptr<TCloudModule> FControl;
  std::unique_ptr<httplib::SSLServer> FHttps;
  std::unique_ptr<httplib::Server> FControlServer;
  std::thread FHttpsThread;
  std::thread FControlThread;
  int FHttpsPort = 0;
  int FControlPort = 0;
};

}  // namespace zel::devcloud

// Assembly of the development cloud. New parts (MQTT link, files, uploads) are added to FModules in the
// constructor; they share the context and mount their own routes.
#include "tools/devcloud/uDevCloud.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tools/devcloud/uControlApi.h"
#include "tools/devcloud/uFileServer.h"
#include "tools/devcloud/uMqttLink.h"
#include "tools/devcloud/uObjectStore.h"
#include "tools/devcloud/uOpenApiService.h"
#include "tools/devcloud/uTestCertificates.h"

namespace fs = std::filesystem;

namespace zel::devcloud {

TDevCloud::TDevCloud(TDevCloudOptions options) : FCtx(std::make_unique<TCloudContext>(std::move(options))) {
  FModules.push_back(std::make_unique<TOpenApiService>(*FCtx));
  FModules.push_back(std::make_unique<TMqttLink>(*FCtx));
  FModules.push_back(std::make_unique<TObjectStore>(*FCtx));
  FModules.push_back(std::make_unique<TFileServer>(*FCtx));
  FControl = std::make_unique<TControlApi>(*FCtx, FModules, FHttpsPort);
}

TDevCloud::~TDevCloud() { Stop(); }

void TDevCloud::Start() {
  const TDevCloudOptions& o = FCtx->Options;
  std::string cert = o.CertFile;
  std::string key = o.KeyFile;
  if (cert.empty()) {
    TCertificatePaths p = EnsureCertificates(o.StateDir, o.ServerNames);
    cert = p.ServerCert;
    key = p.ServerKey;
    FCtx->CaFile = p.CaCert;
    FCtx->Timeline.Print(std::string(p.Created ? "certificates created in " : "certificates found in ") +
                         fs::path(p.CaCert).parent_path().string());
  } else {
    FCtx->CaFile = o.CaFile;
  }
  FCtx->ServerCert = cert;
  FCtx->ServerKey = key;

  FHttps = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!FHttps->is_valid()) throw std::runtime_error("cannot load the server certificate " + cert);
  FControlServer = std::make_unique<httplib::Server>();
  // Slow replies (injected delays) must not hold up the rest.
  FHttps->new_task_queue = [] { return new httplib::ThreadPool(16); };
  FHttps->set_keep_alive_max_count(100);
  // Headers and body go out in separate writes; without this, delayed acknowledgements stall every reply.
  FHttps->set_tcp_nodelay(true);
  // Object uploads are streamed to disk; archives of a few hundred megabytes must fit.
  FHttps->set_payload_max_length(1ull << 30);

  for (auto& m : FModules) m->Mount(*FHttps, *FControlServer);
  FControl->Mount(*FHttps, *FControlServer);
  FControlServer->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(R"({"error":"no such control route"})", "application/json");
  });

  FHttpsPort = o.HttpsPort == 0 ? FHttps->bind_to_any_port(o.Host) : (FHttps->bind_to_port(o.Host, o.HttpsPort) ? o.HttpsPort : -1);
  if (FHttpsPort <= 0) throw std::runtime_error("cannot listen on " + o.Host + ":" + std::to_string(o.HttpsPort));
  FControlPort = o.ControlPort == 0 ? FControlServer->bind_to_any_port("127.0.0.1")
                                    : (FControlServer->bind_to_port("127.0.0.1", o.ControlPort) ? o.ControlPort : -1);
  if (FControlPort <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.ControlPort));

  FHttpsThread = std::thread([this] { FHttps->listen_after_bind(); });
  FControlThread = std::thread([this] { FControlServer->listen_after_bind(); });
  FCtx->Timeline.Print("Open API on https://" + o.Host + ":" + std::to_string(FHttpsPort) +
                       ", control on http://127.0.0.1:" + std::to_string(FControlPort) + ", CA " + FCtx->CaFile);
  WriteReadyFile();
}

void TDevCloud::WriteReadyFile() const {
  const std::string& file = FCtx->Options.ReadyFile;
  if (file.empty()) return;
  TJsonValue v = {{"https_port", FHttpsPort},
                  {"control_port", FControlPort},
                  {"base_url", "https://" + FCtx->Options.Host + ":" + std::to_string(FHttpsPort)},
                  {"ca_file", FCtx->CaFile}};
  const std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << v.dump() << "\n";
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  fs::rename(tmp, file);
}

void TDevCloud::Stop() {
  FCtx->Stopping = true;
  for (auto& m : FModules) m->Stop();
  if (FHttps) FHttps->stop();
  if (FControlServer) FControlServer->stop();
  if (FHttpsThread.joinable()) FHttpsThread.join();
  if (FControlThread.joinable()) FControlThread.join();
}

}  // namespace zel::devcloud

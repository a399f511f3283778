// The loopback control API of the development cloud, for tests and the demo: read what was received, set the
// answers, inject faults, move the clock, reset. JSON in, JSON out.
#pragma once
#include <memory>
#include <vector>

#include "tools/devcloud/uCloudModule.h"

namespace zel::devcloud {

class TControlApi : public TCloudModule {
 public:
  // `modules`: every module of the cloud (for status and reset); the control API itself need not be among them.
  TControlApi(TCloudContext& ctx, const std::vector<std::unique_ptr<TCloudModule>>& modules, int& httpsPort)
      : FCtx(ctx), FModules(modules), FHttpsPort(httpsPort) {}
  const char* Name() const override { return "control"; }
  void Mount(httplib::Server& https, httplib::Server& control) override;

 private:
  TCloudContext& FCtx;
  const std::vector<std::unique_ptr<TCloudModule>>& FModules;
  int& FHttpsPort;
};

}  // namespace zel::devcloud

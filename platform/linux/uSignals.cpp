// Signal watch through asio's signal_set, delivered on the main loop.
#include "platform/uSignals.h"

#include <asio/signal_set.hpp>
#include <csignal>

#include "platform/uMainLoop.h"

namespace zel::platform {

struct TSignalWatch::TImpl {
  TImpl(TMainLoop& loop, std::function<void()> onExit, std::function<void()> onUpgrade)
      : Set(loop.Context(), SIGTERM, SIGINT, SIGUSR1), OnExit(std::move(onExit)), OnUpgrade(std::move(onUpgrade)) {
    Wait();
  }
  void Wait() {
    Set.async_wait([this](const std::error_code& ec, int sig) {
      if (ec) return;
      if (sig == SIGUSR1) {
        if (OnUpgrade) OnUpgrade();
      } else if (OnExit) {
        OnExit();
      }
      Wait();
    });
  }
  asio::signal_set Set;
  std::function<void()> OnExit;
  std::function<void()> OnUpgrade;
};

TSignalWatch::TSignalWatch(TMainLoop& loop, std::function<void()> onExit, std::function<void()> onUpgradeCheck)
    : FImpl(std::make_unique<TImpl>(loop, std::move(onExit), std::move(onUpgradeCheck))) {}

TSignalWatch::~TSignalWatch() {
  std::error_code ec;
  FImpl->Set.cancel(ec);
}

}  // namespace zel::platform

// Master volume over PulseAudio's asynchronous API, driven by a private main loop per call with a deadline,
// so a missing or stuck server costs at most the time-out and never a thread.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "platform/linux/sound/uPulseVolume.h"

namespace zel::platform {
namespace {

constexpr auto kTimeout = std::chrono::milliseconds(3000);
constexpr const char* kClientName = "ZelWinCloudService";

// One connection to the server: connects in the constructor, disconnects in the destructor.
class TPulseSession {
 public:
  TPulseSession() : FDeadline(std::chrono::steady_clock::now() + kTimeout) {
    FLoop = pa_mainloop_new();
    if (!FLoop) throw std::runtime_error("pa_mainloop_new failed");
    FContext = pa_context_new(pa_mainloop_get_api(FLoop), kClientName);
    if (!FContext) throw std::runtime_error("pa_context_new failed");
  }
  ~TPulseSession() {
    if (FContext) {
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
    }
    if (FLoop) pa_mainloop_free(FLoop);
  }
  TPulseSession(const TPulseSession&) = delete;
  TPulseSession& operator=(const TPulseSession&) = delete;

  // Empty on success, else the reason.
  std::string Connect(const std::string& server) {
    if (pa_context_connect(FContext, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return LastError();
    bool ok = Run([this] {
      auto s = pa_context_get_state(FContext);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ok) return "no answer from the sound server";
    if (pa_context_get_state(FContext) != PA_CONTEXT_READY) return LastError();
    return {};
  }

  // Runs the loop until `done` or the deadline; false on time-out or a loop failure.
  bool Run(const std::function<bool()>& done) {
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(FDeadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(FLoop, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(FLoop) < 0) return false;
      if (pa_mainloop_dispatch(FLoop) < 0) return false;
    }
    return true;
  }

  // Waits for `op` (which the callbacks complete); false when it did not finish.
  bool Wait(pa_operation* op) {
    if (!op) return false;
    bool ok = Run([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
  }

  std::string LastError() const { return pa_strerror(pa_context_errno(FContext)); }
  pa_context* Context() const { return FContext; }

 private:
  std::chrono::steady_clock::time_point FDeadline;
  pa_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
};

struct TSinkQuery {
  bool Found = false;
  pa_cvolume Volume{};
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* name = static_cast<std::string*>(user);
  if (info && info->default_sink_name) *name = info->default_sink_name;
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<TSinkQuery*>(user);
  if (eol == 0 && info && !q->Found) {
    q->Found = true;
    q->Volume = info->volume;
  }
}

void OnSuccess(pa_context*, int success, void* user) { *static_cast<int*>(user) = success; }

class TPulseSoundVolume final : public TSoundVolume {
 public:
  explicit TPulseSoundVolume(std::string server) : FServer(std::move(server)) {}

  TVolumeReading GetMasterVolume() override {
    TVolumeReading r;
    TPulseSession s;
    std::string sink;
    if (!OpenDefaultSink(s, sink, r.Error)) return r;
    TSinkQuery q;
    if (!s.Wait(pa_context_get_sink_info_by_name(s.Context(), sink.c_str(), OnSinkInfo, &q)) || !q.Found) {
      r.Status = TVolumeReading::TStatus::NoVolume;
      r.Error = "cannot read the volume of " + sink;
      return r;
    }
    r.Status = TVolumeReading::TStatus::Ok;
    double scalar = static_cast<double>(pa_cvolume_max(&q.Volume)) / PA_VOLUME_NORM;
    r.Scalar = scalar > 1.0 ? 1.0 : scalar;
    return r;
  }

  bool SetMasterVolume(double scalar, std::string* error) override {
    auto fail = [error](const std::string& why) {
      if (error) *error = why;
      return false;
    };
    if (!(scalar >= 0.0 && scalar <= 1.0)) return fail("volume out of range");
    TPulseSession s;
    std::string sink, why;
    if (!OpenDefaultSink(s, sink, why)) return fail(why);
    TSinkQuery q;
    if (!s.Wait(pa_context_get_sink_info_by_name(s.Context(), sink.c_str(), OnSinkInfo, &q)) || !q.Found)
      return fail("cannot read the volume of " + sink);
    auto level = static_cast<pa_volume_t>(std::ceil(scalar * PA_VOLUME_NORM));
    pa_cvolume cv = q.Volume;
    pa_cvolume_set(&cv, cv.channels, level);
    int success = 0;
    if (!s.Wait(pa_context_set_sink_volume_by_name(s.Context(), sink.c_str(), &cv, OnSuccess, &success)) || !success)
      return fail("the sound server refused the volume: " + s.LastError());
    return true;
  }

 private:
  // Connects and finds the default output device; false with `why` set when either is missing.
  bool OpenDefaultSink(TPulseSession& s, std::string& sink, std::string& why) {
    why = s.Connect(FServer);
    if (!why.empty()) return false;
    if (!s.Wait(pa_context_get_server_info(s.Context(), OnServerInfo, &sink))) {
      why = "no answer from the sound server";
      return false;
    }
    if (sink.empty()) {
      why = "no default output device";
      return false;
    }
    return true;
  }

  std::string FServer;
};

}  // namespace

std::unique_ptr<TSoundVolume> OpenPulseSoundVolume(std::string server) {
  return std::make_unique<TPulseSoundVolume>(std::move(server));
}

}  // namespace zel::platform

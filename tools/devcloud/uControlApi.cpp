// Control routes. Every answer is JSON; a bad request gets status 400 with {"error": text}.
#include "tools/devcloud/uControlApi.h"

#include <httplib.h>

#include "core/uText.h"

namespace zel::devcloud {
namespace {

TJsonValue ParseBody(const httplib::Request& req) {
  TJsonValue v = TJsonValue::parse(req.body, nullptr, false);
  if (v.is_discarded()) throw std::invalid_argument("the body is not JSON");
  return v;
}

// Runs `fn`; a failure becomes status 400.
template <class F>
void Guard(httplib::Response& res, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Json(res, {{"error", e.what()}}, 400);
  }
}

}  // namespace

void TControlApi::Mount(httplib::Server& /*https*/, httplib::Server& control) {
  TCloudContext& ctx = FCtx;

  control.Get("/control/status", [this, &ctx](const httplib::Request&, httplib::Response& res) {
    TJsonValue s = {{"https_port", FHttpsPort},
                    {"base_url", "https://" + ctx.Options.Host + ":" + std::to_string(FHttpsPort)},
                    {"ca_file", ctx.CaFile},
                    {"clock", ctx.Store.Now()}};
    for (const auto& m : FModules) m->Status(s);
    Json(res, s);
  });

  control.Get("/control/requests", [&ctx](const httplib::Request& req, httplib::Response& res) {
    Guard(res, [&] {
      const auto since = req.has_param("since") ? TryStrToInt<uint64_t>(req.get_param_value("since")) : uint64_t{0};
      if (!since) throw std::invalid_argument("since: not a whole number: " + req.get_param_value("since"));
      Json(res, ctx.Store.Requests(*since, req.get_param_value("path"), req.get_param_value("device")));
    });
  });

  control.Get("/control/terminals", [&ctx](const httplib::Request&, httplib::Response& res) {
    Json(res, ctx.Store.TerminalNames());
  });
  control.Get(R"(/control/terminals/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    TJsonValue t = ctx.Store.Terminal(req.matches[1]);
    if (t.is_null())
      Json(res, {{"error", "unknown terminal"}}, 404);
    else
      Json(res, t);
  });

  control.Get("/control/answers", [&ctx](const httplib::Request&, httplib::Response& res) {
    Json(res, ctx.Store.Answers());
  });
  control.Put(R"(/control/answers/([a-z_]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    Guard(res, [&] {
      const std::string name = req.matches[1];
      ctx.Store.SetAnswer(name, ParseBody(req));
      ctx.Timeline.Print("control: answer \"" + name + "\" set");
      Json(res, {{"ok", true}});
    });
  });

  control.Get("/control/faults", [&ctx](const httplib::Request&, httplib::Response& res) {
    Json(res, ctx.Faults.List());
  });
  control.Post("/control/faults", [&ctx](const httplib::Request& req, httplib::Response& res) {
    Guard(res, [&] {
      TFault f = TFault::FromJson(ParseBody(req));
      ctx.Timeline.Print("control: fault \"" + f.Kind + "\" on " + f.Path +
                         (f.Remaining > 0 ? " for " + std::to_string(f.Remaining) + " request(s)" : ""));
      ctx.Faults.Add(std::move(f));
      Json(res, {{"ok", true}});
    });
  });
  control.Delete("/control/faults", [&ctx](const httplib::Request&, httplib::Response& res) {
    ctx.Faults.Clear();
    ctx.Timeline.Print("control: faults cleared");
    Json(res, {{"ok", true}});
  });

  control.Put("/control/clock", [&ctx](const httplib::Request& req, httplib::Response& res) {
    Guard(res, [&] {
      TJsonValue b = ParseBody(req);
      const int64_t offset = b.at("offset").get<int64_t>();
      ctx.Store.SetClockOffset(offset);
      ctx.Timeline.Print("control: clock offset " + std::to_string(offset) + " s");
      Json(res, {{"ok", true}, {"clock", ctx.Store.Now()}});
    });
  });

  control.Post("/control/reset", [this, &ctx](const httplib::Request&, httplib::Response& res) {
    ctx.Store.Reset();
    ctx.Faults.Clear();
    for (const auto& m : FModules) m->Reset();
    ctx.Timeline.Print("control: reset");
    Json(res, {{"ok", true}});
  });
}

}  // namespace zel::devcloud

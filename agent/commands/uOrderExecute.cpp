// Command parsing, the command table and the dispatch of the executor.
#include "agent/commands/uOrderExecute.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "agent/cloud_api/uTrel_JSON.h"
#include "agent/commands/uZelmiraUpload.h"
#include "common/uLogClass.h"
#include "common/uSafeCall.h"
#include "core/uLogText.h"
#include "core/uText.h"

namespace zel {
namespace {

using TJson = nlohmann::ordered_json;

// How much of a refused value its error (and so the reply) carries.
constexpr size_t kValueHeadBytes = 256;
// The most one line of the executor's log carries.
constexpr size_t kLineBytes = 16 * kLogHeadBytes;

// Command words in the order the analysis tries them.
constexpr std::array<std::string_view, 11> kIntCommands = {
    "wifi", "bluetooth", "brightness", "volume", "poweroff", "undoShutdown",
    "restartDevice", "undoRestart", "ota", "ai_upload", "reUploadApp"};
constexpr std::array<std::string_view, 4> kStrCommands = {
    "filesDistribute", "folderPath", "customized_peration_notice", "ai_distribute"};

// Text of a member as the string getter reads it: a string as is, a number as its text, anything else empty.
std::string StrOf(const TJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return {};
}

std::string StrMember(const TJson& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : StrOf(*it);
}

// The commands whose value is a delay before the terminal goes off: a value that is not a whole JSON number
// is refused rather than read as 0, which would mean "now".
constexpr std::array<std::string_view, 2> kPowerCommands = {"poweroff", "restartDevice"};

// An integer command's value: a JSON number holding a whole value that fits; other types read as 0, except for
// a power command (`strict`), where they are an error. A number that is not whole, or too large, is an error of
// the analysis. The error names the value (cut for the log and the reply).
int32_t IntOf(const TJson& v, bool strict) {
  if (v.is_number_integer()) return StrToInt(v.dump());
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && d >= std::numeric_limits<int32_t>::min() &&
        d <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(d);
    throw NotAnInteger(LogCut(v.dump(), kValueHeadBytes));
  }
  if (strict) throw NotAnInteger(LogCut(v.dump(), kValueHeadBytes));
  return 0;
}

}  // namespace

TOrdExutClass::TOrdExutClass(TOrdExutPorts ports, TOrderThreads::TLimits limits)
    : FPorts(ports), FUpload(std::make_unique<TZelmiraUpload>(FPorts.UploadLibrary)), FThreads(limits) {}

TOrdExutClass::~TOrdExutClass() {
  BeginShutdown();
  FThreads.Shutdown();
}

void TOrdExutClass::Log(const std::string& text) {
  // Most lines of the commands carry something the cloud sent (an address, a path, a value); each is bounded
  // here, with room for every line of our own.
  const std::string line = LogCut(text, kLineBytes);
  TLogClass::WriteLogln("OrdExut-> " + line);
  if (OnOrdExutRevEvent) OnOrdExutRevEvent(line);
}

bool TOrdExutClass::OrderJsonAnalysis(const std::string& AsOrderJson, TOrderMeg& AOrderMeg) {
  return Analyse(AsOrderJson, AOrderMeg, nullptr);
}

bool TOrdExutClass::Analyse(const std::string& AsOrderJson, TOrderMeg& AOrderMeg, std::string* AError) {
  // Nested deeper than any command (a few hundred thousand "[" in one PUBLISH) is no command: its value is
  // never built, so nothing that walks it can run out of stack.
  TJson root;
  if (!JsonTryParse(AsOrderJson, root) || !root.is_object()) return false;

  bool result = false;
  try {
    Log("系统定制指令Json：" + LogCut(JsonToText(root)));
    static const TJson kNone;
    auto cmdIt = root.find("Command");
    const TJson& cmd = (cmdIt != root.end() && cmdIt->is_object()) ? *cmdIt : kNone;
    auto has = [&](std::string_view w) { return cmd.is_object() && cmd.contains(w); };
    auto sign = [&] { return StrMember(root, "message_sign"); };
    std::string summary;

    for (auto w : kIntCommands) {
      if (!has(w)) continue;
      AOrderMeg.OrderName = std::string(w);
      AOrderMeg.MsgSign = sign();
      const bool power = std::find(kPowerCommands.begin(), kPowerCommands.end(), w) != kPowerCommands.end();
      AOrderMeg.IntValue = IntOf(cmd.at(std::string(w)), power);
      result = true;
      summary = "指令：" + AOrderMeg.OrderName + "\r" + "整数指令值 : " + std::to_string(AOrderMeg.IntValue) + "\r";
      break;
    }
    for (auto w : kStrCommands) {
      if (!has(w)) continue;
      AOrderMeg.OrderName = std::string(w);
      AOrderMeg.MsgSign = sign();
      AOrderMeg.StrValue = StrOf(cmd.at(std::string(w)));
      result = true;
      summary = "指令：" + AOrderMeg.OrderName + "\r" + "字符串指令值 : " + AOrderMeg.StrValue + "\r";
      break;
    }
    if (has("downloadFilePath")) {
      AOrderMeg.OrderName = "downloadFilePath";
      AOrderMeg.MsgSign = sign();
      AOrderMeg.StrList.clear();
      summary = "指令：downloadFilePath\r字符串列表值 : ";
      const TJson& arr = cmd.at("downloadFilePath");
      if (arr.is_array())
        for (const auto& e : arr) {
          AOrderMeg.StrList.push_back(JsonToText(e));
          summary += "\r" + AOrderMeg.StrList.back();
        }
      summary += "\r";
      result = true;
    } else if (has("installApp")) {
      const TJson& app = cmd.at("installApp");
      AOrderMeg.OrderName = "installApp";
      AOrderMeg.MsgSign = sign();
      AOrderMeg.InstallerInfo.filesUrl = StrMember(app, "files");
      AOrderMeg.InstallerInfo.filesVersion = StrMember(app, "files_version");
      AOrderMeg.InstallerInfo.packageNames = StrMember(app, "package_names");
      AOrderMeg.InstallerInfo.md5 = StrMember(app, "md5");
      const auto& i = AOrderMeg.InstallerInfo;
      summary = "指令：installApp\rUrl : " + i.filesUrl + "\rVer : " + i.filesVersion + "\rPackName : " +
                i.packageNames + "\rMd5 : " + i.md5 + "\r";
      result = true;
    }
    Log(LogCut(summary));
  } catch (const std::exception& e) {
    // `result` is true only when a hit was complete before the error; a value that failed to read leaves
    // the word and the sign set and the result false.
    Log("TOrdExutClass.OrderJsonAnalysis: " + LogCut(e.what()));
    if (AError) *AError = e.what();
  }
  return result;
}

void TOrdExutClass::OrderExecute(const TOrderMeg& AOrderMsg) {
  try {
    const std::string& w = AOrderMsg.OrderName;
    auto reply = [&](int status) { FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, ""); };
    if (SameText(w, "wifi") || SameText(w, "bluetooth")) {
      reply(2);
    } else if (SameText(w, "brightness")) {
      reply(SetBrightness(AOrderMsg.IntValue));
    } else if (SameText(w, "volume")) {
      reply(SetSystemVolume(AOrderMsg.IntValue));
    } else if (SameText(w, "poweroff")) {
      reply(SetSystemShutDown(AOrderMsg.IntValue));
    } else if (SameText(w, "restartDevice")) {
      reply(SetSystemRestar(AOrderMsg.IntValue));
    } else if (SameText(w, "undoShutdown") || SameText(w, "undoRestart")) {
      reply(CancelSystemShutDown());
    } else if (SameText(w, "reUploadApp")) {
      reply(ReUploadApp());
    } else if (SameText(w, "folderPath")) {
      GetPathTree(AOrderMsg);
    } else if (SameText(w, "downloadFilePath")) {
      UpLoadDeviceFiles(AOrderMsg);
    } else if (SameText(w, "ai_upload")) {
      UpAiIdentifyFile(AOrderMsg);
    } else if (SameText(w, "ai_distribute")) {
      DownloadAiLibrary(AOrderMsg);

    } else if (SameText(w, "ota")) {
      SoftwareUpgrade(false);
    } else if (SameText(w, "installApp")) {
      InstallApp(AOrderMsg);
    } else if (SameText(w, "filesDistribute")) {
      DistributeFiles(AOrderMsg);
    } else if (SameText(w, "customized_peration_notice")) {
      SystemCustomizing(AOrderMsg);
    } else {
      bool known = false;
      for (auto t : kIntCommands) known = known || SameText(w, t);
      for (auto t : kStrCommands) known = known || SameText(w, t);
      known = known || SameText(w, "downloadFilePath") || SameText(w, "installApp");
      if (known) {
        // A command of the table whose action this terminal does not carry yet: answered as not supported.
        Log("指令执行：暂不支持的指令：" + w);
        reply(2);
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("指令执行：异常：") + e.what());
  } catch (...) {
    Log("指令执行：异常：unknown error");
  }
}

bool TOrdExutClass::StartOrder(std::string AsOrderJson) {
  auto r = FThreads.Start([this, text = std::move(AsOrderJson)](std::stop_token) {
    TOrderMeg cmd;
    std::string error;
    bool ok = Analyse(text, cmd, &error);
    if (!ok && !cmd.OrderName.empty()) {
      // The word was found but its value did not read (a fraction, an overflow, a power command's value that
      // is no number): running it with 0 could power the terminal off at once, so the command is refused and
      // the cloud told which value.
      Log("指令执行：指令值无效，不执行：" + cmd.OrderName);
      FPorts.Cloud.ReplyMessage(cmd.MsgSign, 2, "指令值无效：" + error);
      return;
    }
    OrderExecute(cmd);
  });
  switch (r) {
    case TOrderThreads::TStartResult::Started:
    case TOrderThreads::TStartResult::Queued:
      return true;
    case TOrderThreads::TStartResult::Full:
      Log("指令执行：待执行指令过多，指令被丢弃");
      return false;
    case TOrderThreads::TStartResult::Closed:
      Log("指令执行：程序正在退出，指令被丢弃");
      return false;
  }
  return false;
}

bool TOrdExutClass::StartTask(std::function<void(std::stop_token)> job) {
  auto r = FThreads.Start(std::move(job));
  return r == TOrderThreads::TStartResult::Started || r == TOrderThreads::TStartResult::Queued;
}

void TOrdExutClass::BeginShutdown() {
  size_t dropped = FThreads.RequestStop();
  if (dropped > 0) Log("指令执行：程序正在退出，丢弃待执行指令 " + std::to_string(dropped) + " 条");
}

int TOrdExutClass::ReUploadApp() {
  return SafeCall("OrdExut-> TOrdExutClass.ReUploadApp: ", 2, [&] {
    TAppInfoArr apps;
    if (!FPorts.Apps.GetAppInfoArr(apps)) throw std::runtime_error("应用列表获取失败");
    if (!FPorts.Cloud.UpAppInfo(apps, "checkApp")) throw std::runtime_error("应用列表上传失败");
    return 1;
  });
}

}  // namespace zel

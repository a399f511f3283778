// Command parsing, the command table and the dispatch of the executor.
#include "agent/commands/uOrderExecute.h"

#include <nlohmann/json.hpp>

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

// An integer command's value: a JSON number holding a whole value that fits; other types read as 0, except for
// a delay (`strict`), where they are an error. A number that is not whole, or too large, is an error of the
// analysis. The error names the value (cut for the log and the reply).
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

// How a command's value is read.
enum class TValueKind {
  Integer,    // a JSON number; any other type reads as 0
  Delay,      // seconds before the terminal goes off: a JSON number only, since 0 would mean "now"
  Text,       // a string as is, a number as its text
  List,       // an array, each element kept as JSON text
  Installer,  // an object with "files", "files_version", "package_names" and "md5"
};
// Who answers the cloud: the dispatch with the status the action returns, or the action itself.
enum class TReplyKind { Status, Own };

struct TCommand {
  std::string_view Word;
  TValueKind Value;
  int (*Run)(TOrdExutClass&, const TOrderMeg&);  // the status, for TReplyKind::Status
  TReplyKind Reply;
};

using K = TValueKind;
using R = TReplyKind;
using E = TOrdExutClass;
using M = TOrderMeg;

// The command table. The analysis tries the words in this order; see Analyse for what wins when a command
// text holds several.
constexpr TCommand kCommands[] = {
    {"wifi", K::Integer, [](E&, const M&) { return 2; }, R::Status},  // not supported by the terminal
    {"bluetooth", K::Integer, [](E&, const M&) { return 2; }, R::Status},
    {"brightness", K::Integer, [](E& x, const M& m) { return x.SetBrightness(m.IntValue); }, R::Status},
    {"volume", K::Integer, [](E& x, const M& m) { return x.SetSystemVolume(m.IntValue); }, R::Status},
    {"poweroff", K::Delay, [](E& x, const M& m) { return x.SetSystemShutDown(m.IntValue); }, R::Status},
    {"undoShutdown", K::Integer, [](E& x, const M&) { return x.CancelSystemShutDown(); }, R::Status},
    {"restartDevice", K::Delay, [](E& x, const M& m) { return x.SetSystemRestar(m.IntValue); }, R::Status},
    {"undoRestart", K::Integer, [](E& x, const M&) { return x.CancelSystemShutDown(); }, R::Status},
    {"ota", K::Integer, [](E& x, const M&) { return x.SoftwareUpgrade(false); }, R::Own},
    {"ai_upload", K::Integer, [](E& x, const M& m) { x.UpAiIdentifyFile(m); return 0; }, R::Own},
    {"reUploadApp", K::Integer, [](E& x, const M&) { return x.ReUploadApp(); }, R::Status},
    {"filesDistribute", K::Text, [](E& x, const M& m) { x.DistributeFiles(m); return 0; }, R::Own},
    {"folderPath", K::Text, [](E& x, const M& m) { x.GetPathTree(m); return 0; }, R::Own},
    {"customized_peration_notice", K::Text, [](E& x, const M& m) { x.SystemCustomizing(m); return 0; }, R::Own},
    {"ai_distribute", K::Text, [](E& x, const M& m) { x.DownloadAiLibrary(m); return 0; }, R::Own},
    {"downloadFilePath", K::List, [](E& x, const M& m) { x.UpLoadDeviceFiles(m); return 0; }, R::Own},
    {"installApp", K::Installer, [](E& x, const M& m) { x.InstallApp(m); return 0; }, R::Own},
};

// The analysis looks for one word of each group; a later group's hit replaces an earlier one's.
int GroupOf(TValueKind kind) {
  switch (kind) {
    case TValueKind::Integer:
    case TValueKind::Delay:
      return 0;
    case TValueKind::Text:
      return 1;
    case TValueKind::List:
    case TValueKind::Installer:
      return 2;
  }
  return 2;
}

// Reads the value of `c` from `v` into `m`; the summary line of the log.
std::string ReadValue(const TCommand& c, const TJson& v, TOrderMeg& m) {
  const std::string head = "指令：" + std::string(c.Word) + "\r";
  switch (c.Value) {
    case TValueKind::Integer:
    case TValueKind::Delay:
      m.IntValue = IntOf(v, c.Value == TValueKind::Delay);
      return head + "整数指令值 : " + std::to_string(m.IntValue) + "\r";
    case TValueKind::Text:
      m.StrValue = StrOf(v);
      return head + "字符串指令值 : " + m.StrValue + "\r";
    case TValueKind::List: {
      m.StrList.clear();
      std::string summary = head + "字符串列表值 : ";
      if (v.is_array())
        for (const auto& e : v) {
          m.StrList.push_back(JsonToText(e));
          summary += "\r" + m.StrList.back();
        }
      return summary + "\r";
    }
    case TValueKind::Installer: {
      auto& i = m.InstallerInfo;
      i.filesUrl = StrMember(v, "files");
      i.filesVersion = StrMember(v, "files_version");
      i.packageNames = StrMember(v, "package_names");
      i.md5 = StrMember(v, "md5");
      return head + "Url : " + i.filesUrl + "\rVer : " + i.filesVersion + "\rPackName : " + i.packageNames +
             "\rMd5 : " + i.md5 + "\r";
    }
  }
  return head;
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
    std::string summary;
    // Each group gets the first of its words that the command holds, in table order; the groups are read one
    // after the other, so with several known members the last group that has one wins.
    int lastGroup = -1;
    for (const TCommand& c : kCommands) {
      const int group = GroupOf(c.Value);
      if (group <= lastGroup || !cmd.is_object() || !cmd.contains(c.Word)) continue;
      lastGroup = group;
      AOrderMeg.OrderName = std::string(c.Word);
      AOrderMeg.MsgSign = StrMember(root, "message_sign");
      summary = ReadValue(c, cmd.at(std::string(c.Word)), AOrderMeg);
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
    for (const TCommand& c : kCommands) {
      if (!SameText(AOrderMsg.OrderName, c.Word)) continue;
      const int status = c.Run(*this, AOrderMsg);
      if (c.Reply == TReplyKind::Status) FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, "");
      break;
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

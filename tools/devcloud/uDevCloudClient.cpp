// devcloud send|status|offer|files|answer|objects: each command is a few control-API calls and a short human-readable
// account of them (or the raw JSON with --json).
#include "tools/devcloud/uDevCloudClient.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>

#include "core/uText.h"
#include "platform/uChildProcess.h"
#include "platform/uOsProcess.h"
#include "tools/devcloud/uControlClient.h"

namespace zel::devcloud {
namespace {

constexpr const char* kDefaultControl = "127.0.0.1:18444";
constexpr const char* kFilesPath = "/control/files";

const char* kCommonHelp =
    "Where the cloud is: --control HOST:PORT (else $DEVCLOUD_CONTROL, else 127.0.0.1:18444), or\n"
    "--ready-file FILE (the cloud's --ready-file). --json prints the cloud's answers as JSON.\n"
    "Exit codes: 0 done (the terminal answered status 1), 1 the terminal answered status 2, 2 wrong usage,\n"
    "3 no reply within the time-out or unknown terminal, 4 the cloud is unreachable or refused the request.\n";

const std::map<std::string, std::string>& HelpTexts() {
  static const std::map<std::string, std::string> texts = {
      {"", "usage: devcloud <command> [arguments] [options]   (a client of a running devcloud)\n"
           "  send <serial> <command> [value]   publish a command to a terminal and wait for its reply\n"
           "  status [<serial>]                 terminals, last heartbeat, last reports and replies\n"
           "  offer upgrade <file.deb>          offer an agent package to the terminals\n"
           "  offer wallpaper <image>           offer a desktop wallpaper\n"
           "  files add <file>                  serve a file from the cloud's file server\n"
           "  files fault|stats <name> ...      make a served file's answers fail; what its downloads asked for\n"
           "  answer <name> <json>              set one of the cloud's configured answers\n"
           "  objects [get <key> <file>]        the object store's uploads; fetch one\n"
           "devcloud <command> --help tells more. devcloud --help lists the server's options.\n"},
      {"send",
       "usage: devcloud send <serial> <command> [value] [--sign S] [--timeout SECONDS] [--no-wait]\n"
       "Publishes {\"Command\":{<command>:<value>},\"message_sign\":S} on the terminal's command topic and waits\n"
       "(30 s unless --timeout) for the terminal's reply, which it prints. The value is read as JSON when it is\n"
       "JSON (7, \"7\", [\"a\",\"b\"], {...}) and as text otherwise; without one it is 1 (commands whose value is\n"
       "ignored). The sign defaults to a fresh \"cli-...\" text. The replies of `ota` and of\n"
       "`customized_peration_notice` carry the sign of the cloud's offer; those are waited for too.\n"
       "  devcloud send ZEL202400001234567 volume 7\n"
       "  devcloud send ZEL202400001234567 folderPath 'D:\\\\zelWinCloudDownload\\\\'\n"},
      {"status",
       "usage: devcloud status [<serial>] [--json]\n"
       "Without a serial: one line per terminal the cloud has heard from (heartbeats, the last one's age,\n"
       "replies). With one: that terminal's reports and its last replies; exit 3 when the cloud does not know it.\n"},
      {"offer",
       "usage: devcloud offer upgrade <file.deb> [--version V] [--force] [--notes TEXT] [--sign S] [--send SERIAL]\n"
       "       devcloud offer wallpaper <image> [--sign S] [--send SERIAL]\n"
       "Serves the file from the cloud and sets the answer the terminals get when they ask for an upgrade\n"
       "(the version is the package's own unless --version; not forced unless --force) or for a wallpaper.\n"
       "--send also sends the terminal the command that makes it ask now (`ota`, or\n"
       "`customized_peration_notice` with \"custom_wallpaper\") and waits for its reply, as `send` does.\n"},
      {"files",
       "usage: devcloud files add <file> [--name NAME]\n"
       "       devcloud files fault <name> <fault JSON>\n"
       "       devcloud files stats <name>\n"
       "add serves the file from the cloud's file server and prints its address and MD5, for `filesDistribute`,\n"
       "`installApp` or `ai_distribute` commands. fault makes the served file's answers go wrong, e.g.\n"
       "'{\"cut_after\":200000}' (the next answer closes after that many bytes; \"cut_every\":true for every\n"
       "answer), '{\"status\":404}', '{\"ignore_range\":true}', '{\"stall_after\":N,\"stall_seconds\":S}',\n"
       "'{\"cut_after\":N,\"change_on_cut\":true}' (the file changes under the cut transfer),\n"
       "'{\"short_range\":N}' (a 206 ends N bytes early), '{\"no_length\":true}', '{\"no_etag\":true}';\n"
       "'{}' clears it. stats prints how often the file was fetched and cut, and the Range and If-Range of every\n"
       "fetch with the validator it was answered with.\n"},
      {"answer",
       "usage: devcloud answer <name> <JSON>\n"
       "Sets what the cloud answers the terminals' queries: mqtt, qiniu_tmp, qiniu_permanent (upload token and\n"
       "address), upgrade, wallpaper (as `offer` sets them; '{}' withdraws an offer). The answer is not printed:\n"
       "it may hold a token.\n"
       "  devcloud answer upgrade '{}'\n"},
      {"objects",
       "usage: devcloud objects [get <key> <file>]\n"
       "Lists the objects terminals uploaded to the cloud's object store (key and size), or writes one to a file.\n"},
  };
  return texts;
}

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line split into words and options; an option may stand anywhere after the command word.
struct TCommandLine {
  std::vector<std::string> Words;
  std::map<std::string, std::string> Values;
  std::set<std::string> Switches;

  bool Has(const std::string& s) const { return Switches.count(s) != 0; }
  std::string Value(const std::string& name, const std::string& def = {}) const {
    auto it = Values.find(name);
    return it == Values.end() ? def : it->second;
  }
};

TCommandLine Split(const std::vector<std::string>& args) {
  static const std::set<std::string> valued = {"--control", "--ready-file", "--timeout", "--sign",
                                               "--version", "--notes",      "--send",    "--name"};
  static const std::set<std::string> switches = {"--json", "--force", "--no-wait", "--help", "-h"};
  TCommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (valued.count(a)) {
      if (i + 1 >= args.size()) throw TUsageError(a + " needs a value");
      cl.Values[a] = args[++i];
    } else if (switches.count(a)) {
      cl.Switches.insert(a == "-h" ? "--help" : a);
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      throw TUsageError("unknown option " + a);
    } else {
      cl.Words.push_back(a);
    }
  }
  return cl;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TControlError("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ParsePort(const std::string& text) {
  auto port = TryStrToInt<int>(text);
  if (!port || *port <= 0 || *port > 65535) throw TUsageError("not a port: " + text);
  return *port;
}

std::unique_ptr<TControlClient> Connect(const TCommandLine& cl) {
  if (!cl.Value("--ready-file").empty()) {
    TJsonValue r = TJsonValue::parse(ReadWholeFile(cl.Value("--ready-file")), nullptr, false);
    if (!r.is_object() || !r.contains("control_port") || !r["control_port"].is_number_integer())
      throw TControlError(cl.Value("--ready-file") + " names no control port");
    return std::make_unique<TControlClient>("127.0.0.1", r["control_port"].get<int>());
  }
  std::string where = cl.Value("--control");
  if (where.empty() && std::getenv("DEVCLOUD_CONTROL")) where = std::getenv("DEVCLOUD_CONTROL");
  if (where.empty()) where = kDefaultControl;
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos) return std::make_unique<TControlClient>("127.0.0.1", ParsePort(where));
  return std::make_unique<TControlClient>(where.substr(0, colon), ParsePort(where.substr(colon + 1)));
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string ClockText(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string Text(const TJsonValue& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A reply's status 1, whether the terminal sent it as a number or as a text.
bool Done(const TJsonValue& reply) { return Text(reply.value("Status", TJsonValue())) == "1"; }

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw TControlError("MD5 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A command value: JSON when the text is JSON, else the text itself.
TJsonValue CommandValue(const std::string& text) {
  TJsonValue v = TJsonValue::parse(text, nullptr, false);
  return v.is_discarded() ? TJsonValue(text) : v;
}

class TClient {
 public:
  TClient(const TCommandLine& cl, std::FILE* out) : FCl(cl), FOut(out) {}

  int Send() {
    if (FCl.Words.size() < 3 || FCl.Words.size() > 4) throw TUsageError("send needs <serial> <command> [value]");
    TimeoutSeconds();
    const std::string& sn = FCl.Words[1];
    const std::string& word = FCl.Words[2];
    const TJsonValue value = FCl.Words.size() == 4 ? CommandValue(FCl.Words[3]) : TJsonValue(1);
    const std::string sign = FCl.Value("--sign", "cli-" + std::to_string(NowMs()));
    std::set<std::string> signs = {sign};
    if (word == "ota") AddOfferSign("upgrade", signs);
    if (word == "customized_peration_notice") AddOfferSign("wallpaper", signs);
    return Publish(sn, TJsonValue{{word, value}}, sign, signs);
  }

  int Status() {
    if (FCl.Words.size() > 2) throw TUsageError("status takes at most one serial number");
    if (FCl.Words.size() == 2) return TerminalStatus(FCl.Words[1]);
    const TJsonValue names = Control().Get("/control/terminals");
    const int64_t clock = Control().Get("/control/status").value("clock", int64_t{0});
    TJsonValue all = TJsonValue::object();
    for (const auto& n : names) all[n.get<std::string>()] = Control().Get("/control/terminals/" + n.get<std::string>());
    if (FCl.Has("--json")) return Print(all);
    if (all.empty()) std::fprintf(FOut, "no terminal has reported yet\n");
    for (auto it = all.begin(); it != all.end(); ++it) {
      const TJsonValue& t = it.value();
      std::fprintf(FOut, "%s  heartbeats %lld  last %s  replies %zu\n", it.key().c_str(),
                   static_cast<long long>(t.value("heartbeats", int64_t{0})), Age(t, clock).c_str(),
                   t.contains("replies") ? t["replies"].size() : size_t{0});
    }
    return Exit(TClientExit::Done);
  }

  int Offer() {
    if (FCl.Words.size() != 3) throw TUsageError("offer needs upgrade|wallpaper and a file");
    const std::string& kind = FCl.Words[1];
    const std::string& file = FCl.Words[2];
    const std::string sign = FCl.Value("--sign", "cli-offer-" + std::to_string(NowMs()));
    if (kind == "upgrade") {
      std::string version = FCl.Value("--version");
      if (version.empty()) version = PackageVersion(file);
      const TJsonValue served = AddFile(file, "");
      const TJsonValue ota = {{"status", "1000"},
                              {"name", version},
                              {"filePath", served.at("url")},
                              {"isforce", FCl.Has("--force") ? 1 : 0},
                              {"release_notes", FCl.Value("--notes", "devcloud offer of " + version)}};
      Control().Put("/control/answers/upgrade", {{"message_sign", sign}, {"command", {{"ota", ota}}}});
      std::fprintf(FOut, "offered version %s (%s), %s, sign %s\n", version.c_str(), Text(served["url"]).c_str(),
                   FCl.Has("--force") ? "forced" : "not forced", sign.c_str());
      return SendOffer(TJsonValue{{"ota", 1}}, sign);
    }
    if (kind == "wallpaper") {
      const TJsonValue served = AddFile(file, "");
      const TJsonValue wp = {{"status", 1}, {"files", served.at("url")}, {"md5", served.value("md5", "")}};
      Control().Put("/control/answers/wallpaper", {{"message_sign", sign}, {"command", {{"custom_wallpaper", wp}}}});
      std::fprintf(FOut, "offered wallpaper %s (%s), sign %s\n", file.c_str(), Text(served["url"]).c_str(),
                   sign.c_str());
      return SendOffer(TJsonValue{{"customized_peration_notice", "custom_wallpaper"}}, sign);
    }
    throw TUsageError("offer upgrade|wallpaper, not " + kind);
  }

  int Files() {
    const std::string verb = FCl.Words.size() > 1 ? FCl.Words[1] : "";
    if (verb == "fault" && FCl.Words.size() == 4) return FileFault(FCl.Words[2], FCl.Words[3]);
    if (verb == "stats" && FCl.Words.size() == 3) return FileStats(FCl.Words[2]);
    if (FCl.Words.size() != 3 || verb != "add")
      throw TUsageError("files add <file> | files fault <name> <JSON> | files stats <name>");
    const TJsonValue served = AddFile(FCl.Words[2], FCl.Value("--name"));
    if (FCl.Has("--json")) return Print(served);
    std::fprintf(FOut, "%s\nmd5 %s\n", Text(served["url"]).c_str(), Text(served.value("md5", TJsonValue(""))).c_str());
    return Exit(TClientExit::Done);
  }

  int Answer() {
    if (FCl.Words.size() != 3) throw TUsageError("answer needs <name> <JSON>");
    const TJsonValue body = TJsonValue::parse(FCl.Words[2], nullptr, false);
    if (!body.is_object()) throw TUsageError("the answer must be a JSON object");
    Control().Put("/control/answers/" + httplib::detail::encode_query_param(FCl.Words[1]), body);
    std::fprintf(FOut, "answer %s set\n", FCl.Words[1].c_str());
    return Exit(TClientExit::Done);
  }

  int Objects() {
    if (FCl.Words.size() == 4 && FCl.Words[1] == "get") {
      const std::string bytes = Control().GetBytes("/control/objects/" + FCl.Words[2]);
      std::ofstream out(FCl.Words[3], std::ios::binary | std::ios::trunc);
      if (!(out << bytes) || !out.flush()) throw TControlError("cannot write " + FCl.Words[3]);
      std::fprintf(FOut, "%s: %zu bytes\n", FCl.Words[3].c_str(), bytes.size());
      return Exit(TClientExit::Done);
    }
    if (FCl.Words.size() != 1) throw TUsageError("objects [get <key> <file>]");
    TJsonValue list = TJsonValue::array();
    // The upload token each object came with stays in the cloud.
    for (const auto& o : Control().Get("/control/objects"))
      list.push_back({{"key", o.value("key", "")}, {"size", o.value("size", int64_t{0})}});
    if (FCl.Has("--json")) return Print(list);
    if (list.empty()) std::fprintf(FOut, "no object stored yet\n");
    for (const auto& o : list)
      std::fprintf(FOut, "%s  %lld bytes\n", Text(o["key"]).c_str(), static_cast<long long>(o["size"].get<int64_t>()));
    return Exit(TClientExit::Done);
  }

 private:
  static int Exit(TClientExit e) { return static_cast<int>(e); }

  double TimeoutSeconds() const {
    const std::string text = FCl.Value("--timeout", "30");
    size_t used = 0;
    double seconds = -1;
    try {
      seconds = std::stod(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || !(seconds >= 0)) throw TUsageError("--timeout needs seconds, not " + text);
    return seconds;
  }

  TControlClient& Control() {
    if (!FControl) FControl = Connect(FCl);
    return *FControl;
  }

  int Print(const TJsonValue& v) {
    std::fprintf(FOut, "%s\n", v.dump(2).c_str());
    return Exit(TClientExit::Done);
  }

  void AddOfferSign(const std::string& answer, std::set<std::string>& signs) {
    const TJsonValue all = Control().Get("/control/answers");
    if (all.contains(answer) && all[answer].is_object() && all[answer].contains("message_sign"))
      signs.insert(Text(all[answer]["message_sign"]));
  }

  int SendOffer(const TJsonValue& command, const std::string& offerSign) {
    const std::string sn = FCl.Value("--send");
    if (sn.empty()) return Exit(TClientExit::Done);
    const std::string sign = "cli-" + std::to_string(NowMs());
    return Publish(sn, command, sign, {sign, offerSign});
  }

  // Publishes the command and waits for the first reply carrying one of `signs` that arrived after it.
  int Publish(const std::string& sn, const TJsonValue& command, const std::string& sign,
              const std::set<std::string>& signs) {
    const size_t before = Replies(sn).size();
    const TJsonValue sent = Control().Post("/control/mqtt/publish", {{"sn", sn}, {"command", command}, {"message_sign", sign}});
    const std::string payload = TJsonValue{{"Command", command}, {"message_sign", sign}}.dump();
    if (!FCl.Has("--json")) std::fprintf(FOut, "sent to %s: %s\n", sn.c_str(), payload.c_str());
    std::fflush(FOut);
    if (FCl.Has("--no-wait")) return FCl.Has("--json") ? Print(sent) : Exit(TClientExit::Done);

    const double seconds = TimeoutSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    // The reply reaches the cloud over the Open API, not through anything this client could wait on, so
    // it looks at the terminal's replies a few times a second.
    for (;;) {
      const TJsonValue replies = Replies(sn);
      for (size_t i = before; i < replies.size(); ++i) {
        const TJsonValue& r = replies[i];
        if (!signs.count(Text(r.value("message_sign", TJsonValue(""))))) continue;
        if (FCl.Has("--json")) {
          Print(r);
        } else {
          const bool done = Done(r);
          std::fprintf(FOut, "reply %s: status %s (%s)%s%s\n", Text(r["message_sign"]).c_str(),
                       Text(r.value("Status", TJsonValue())).c_str(), done ? "done" : "failed",
                       Text(r.value("message", TJsonValue(""))).empty() ? "" : ": ",
                       Text(r.value("message", TJsonValue(""))).c_str());
        }
        return Exit(Done(r) ? TClientExit::Done : TClientExit::TerminalFailed);
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(FOut, "no reply from %s within %g s\n", sn.c_str(), seconds);
    return Exit(TClientExit::NoAnswer);
  }

  TJsonValue Replies(const std::string& sn) {
    const TJsonValue t = Control().Get("/control/terminals/" + sn);
    return t.is_object() && t.contains("replies") && t["replies"].is_array() ? t["replies"] : TJsonValue::array();
  }

  static std::string Age(const TJsonValue& t, int64_t clock) {
    if (!t.contains("last_heartbeat") || !t["last_heartbeat"].is_number_integer()) return "never";
    const int64_t at = t["last_heartbeat"].get<int64_t>();
    return ClockText(at) + " (" + std::to_string(clock - at) + " s ago)";
  }

  int TerminalStatus(const std::string& sn) {
    const TJsonValue t = Control().Get("/control/terminals/" + sn);
    if (t.is_null()) {
      std::fprintf(FOut, "the cloud has not heard from %s\n", sn.c_str());
      return Exit(TClientExit::NoAnswer);
    }
    if (FCl.Has("--json")) return Print(t);
    const int64_t clock = Control().Get("/control/status").value("clock", int64_t{0});
    std::fprintf(FOut, "%s\n  heartbeats %lld, last %s\n", sn.c_str(),
                 static_cast<long long>(t.value("heartbeats", int64_t{0})), Age(t, clock).c_str());
    if (t.contains("equipment")) {
      std::string eq;
      for (auto it = t["equipment"].begin(); it != t["equipment"].end(); ++it)
        eq += (eq.empty() ? "" : ", ") + it.key() + "=" + Text(it.value());
      std::fprintf(FOut, "  equipment: %s\n", eq.c_str());
    }
    if (t.contains("phy_model")) {
      size_t values = 0;
      for (const auto& group : t["phy_model"]) values += group.size();
      std::fprintf(FOut, "  live parameters: %lld report(s), %zu values (--json shows them)\n",
                   static_cast<long long>(t.value("phy_model_reports", int64_t{0})), values);
    }
    if (t.contains("wlan")) std::fprintf(FOut, "  WLAN: %s\n", Text(t["wlan"]).c_str());
    if (t.contains("apps"))
      std::fprintf(FOut, "  applications: %zu (%zu report(s))\n", t["apps"].size(),
                   t.contains("app_reports") ? t["app_reports"].size() : size_t{0});
    if (t.contains("ai_files") && !t["ai_files"].empty())
      std::fprintf(FOut, "  AI library: %s\n", t["ai_files"].back().dump().c_str());
    if (t.contains("upgrade_requests") && !t["upgrade_requests"].empty())
      std::fprintf(FOut, "  last upgrade request: %s\n", t["upgrade_requests"].back().dump().c_str());
    const TJsonValue replies = t.value("replies", TJsonValue::array());
    const size_t first = replies.size() > 5 ? replies.size() - 5 : 0;
    std::fprintf(FOut, "  replies: %zu%s\n", replies.size(), replies.empty() ? "" : ", the last:");
    for (size_t i = first; i < replies.size(); ++i) {
      const TJsonValue& r = replies[i];
      std::fprintf(FOut, "    %s  %s  status %s  %s\n", ClockText(r.value("unix", int64_t{0})).c_str(),
                   Text(r.value("message_sign", TJsonValue(""))).c_str(), Text(r.value("Status", TJsonValue())).c_str(),
                   Text(r.value("message", TJsonValue(""))).c_str());
    }
    return Exit(TClientExit::Done);
  }

  std::string FilePath(const std::string& name) const {
    return std::string(kFilesPath) + "/" + httplib::detail::encode_query_param(name);
  }

  int FileFault(const std::string& name, const std::string& json) {
    const TJsonValue fault = TJsonValue::parse(json, nullptr, false);
    if (!fault.is_object()) throw TUsageError("the fault must be a JSON object");
    Control().Put(FilePath(name) + "/fault", fault);
    std::fprintf(FOut, "fault on %s: %s\n", name.c_str(), fault.dump().c_str());
    return Exit(TClientExit::Done);
  }

  int FileStats(const std::string& name) {
    const TJsonValue s = Control().Get(FilePath(name) + "/stats");
    if (FCl.Has("--json")) return Print(s);
    std::string ranges;
    for (const auto& r : s.value("ranges", TJsonValue::array()))
      ranges += (ranges.empty() ? "" : ", ") + (Text(r).empty() ? std::string("whole file") : Text(r));
    std::fprintf(FOut, "%s: %lld fetch(es), %lld cut; asked for: %s\n", name.c_str(),
                 static_cast<long long>(s.value("gets", int64_t{0})), static_cast<long long>(s.value("cuts", int64_t{0})),
                 ranges.empty() ? "nothing" : ranges.c_str());
    return Exit(TClientExit::Done);
  }

  // Stores the file on the cloud's download server; answers its address on the HTTPS server and its MD5.
  TJsonValue AddFile(const std::string& path, const std::string& name) {
    const std::string bytes = ReadWholeFile(path);
    const std::string base = name.empty() ? path.substr(path.find_last_of('/') + 1) : name;
    const TJsonValue stored = Control().PutBytes(FilePath(base), bytes);
    const std::string url = Control().Get("/control/status").value("base_url", "") + stored.value("url", "");
    return {{"url", url}, {"md5", Md5Hex(bytes)}, {"size", bytes.size()}};
  }

  // The Version field of a Debian package, by dpkg-deb.
  static std::string PackageVersion(const std::string& deb) {
    std::string quoted = "'";
    for (char c : deb) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const platform::TConsoleResult r = platform::RunConsole("dpkg-deb -f " + quoted + " Version", std::chrono::seconds(10));
    std::string v = TrimEnd(r.Output, "\n\r ");
    if (r.ExitCode != 0 || v.empty() || v.find('\n') != std::string::npos)
      throw TUsageError(deb + " is not a Debian package (give --version)");
    return v;
  }

  const TCommandLine& FCl;
  std::FILE* FOut;
  std::unique_ptr<TControlClient> FControl;
};

}  // namespace

bool IsClientCommand(const std::string& word) { return HelpTexts().count(word) != 0 && !word.empty(); }

int RunClient(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const std::string command = args.empty() ? "" : args[0];
  try {
    const TCommandLine cl = Split(args);
    if (cl.Has("--help")) {
      std::fprintf(out, "%s%s", HelpTexts().at(IsClientCommand(command) ? command : "").c_str(), kCommonHelp);
      return static_cast<int>(TClientExit::Done);
    }
    TClient client(cl, out);
    if (command == "send") return client.Send();
    if (command == "status") return client.Status();
    if (command == "offer") return client.Offer();
    if (command == "files") return client.Files();
    if (command == "answer") return client.Answer();
    if (command == "objects") return client.Objects();
    throw TUsageError("unknown command " + command);
  } catch (const TUsageError& e) {
    std::fprintf(err, "devcloud %s: %s\n%s", command.c_str(), e.what(),
                 HelpTexts().at(IsClientCommand(command) ? command : "").c_str());
    return static_cast<int>(TClientExit::Usage);
  } catch (const std::exception& e) {
    std::fprintf(err, "devcloud %s: %s\n", command.c_str(), e.what());
    return static_cast<int>(TClientExit::CloudError);
  }
}

}  // namespace zel::devcloud

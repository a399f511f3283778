// The development cloud's download server: files from a folder (StateDir/files) with byte ranges, and per-file
// faults set through the control API to test a downloader's resumption: a cut after N bytes (once or every
// time), an error status, no "Accept-Ranges", a Range ignored (200 with the whole body), a stall, a file that
// changes under a cut transfer, a partial answer that stops early, a body of unannounced length, and chains of
// redirects. Every answer carries a validator (ETag and Last-Modified) and If-Range is honoured, as a web
// server does. Served on the HTTPS server and, for plain-HTTP measurements, on the loopback control server.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tools/devcloud/uCloudModule.h"

namespace zel::devcloud {

// What a file's answers do wrong; the default does nothing wrong.
struct TFileFault {
  int64_t CutAfter = -1;     // close the connection after this many body bytes; -1: never
  bool CutEvery = false;     // every answer is cut, else only the next one
  int Status = 0;            // answer this status (404, 500...) instead of the file
  bool NoRanges = false;     // no "Accept-Ranges" header (a Range is still honoured)
  bool IgnoreRange = false;  // answer 200 with the whole body whatever Range asks
  int StallSeconds = 0;      // send nothing for this long (once), after StallAfter body bytes
  int64_t StallAfter = 0;
  bool ShortBody = false;    // announce one byte more than is sent, then close (once): a whole file that
                             // looks cut to the client
  bool ChangeOnCut = false;  // a cut also replaces the file by other bytes of the same size (every byte
                             // inverted) with a later modification time, as a re-published file
  int64_t ShortRange = 0;    // a partial answer ends this many bytes before the end asked for (its
                             // Content-Range says so)
  bool NoLength = false;     // the body goes chunked, without Content-Length
  bool NoEtag = false;       // no ETag header: Last-Modified is the only validator

  static TFileFault FromJson(const TJsonValue& j);  // throws std::invalid_argument
  TJsonValue ToJson() const;
};

class TFileServer : public TCloudModule {
 public:
  explicit TFileServer(TCloudContext& ctx);
  const char* Name() const override { return "files"; }
  void Mount(httplib::Server& https, httplib::Server& control) override;
  void Status(TJsonValue& out) const override;
  void Reset() override;

  // The folder the files are served from (ends with '/').
  const std::string& Folder() const { return FFolder; }
  // Byte i of a pattern file: position-dependent, so that a misplaced byte shows.
  static char PatternByte(uint64_t i);

 private:
  struct TStats {
    int Gets = 0;
    int Heads = 0;
    int Cuts = 0;
    TJsonValue Ranges = TJsonValue::array();    // the Range header of every GET ("" when none)
    TJsonValue IfRanges = TJsonValue::array();  // the If-Range header of every GET ("" when none)
    TJsonValue Validators = TJsonValue::array();  // the validator each GET answer carried (ETag, else
                                                  // Last-Modified)
  };
  void MountFiles(httplib::Server& server);
  void MountControl(httplib::Server& control);
  TFileFault FaultOf(const std::string& name);
  void NoteCut(const std::string& name, bool change);

  TCloudContext& FCtx;
  std::string FFolder;
  mutable std::mutex FLock;
  std::map<std::string, TFileFault> FFaults;
  std::map<std::string, TStats> FStats;
};

}  // namespace zel::devcloud

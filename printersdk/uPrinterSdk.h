// The library's process-wide state and the body of every export: the log, the settings, the shared USB
// device list and the two links, created in the load-time order.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "printersdk/uLabelLink.h"
#include "printersdk/uLog.h"
#include "printersdk/uPosCommands.h"
#include "printersdk/uPosLink.h"
#include "printersdk/uSdkConfig.h"
#include "printersdk/uUpload.h"

namespace zel::printersdk {

struct TSdkPaths {
  std::filesystem::path ConfigFile = "zelprintersdkconfig.ini";  // relative: the caller's current directory
  std::filesystem::path LogFolder = "ZELTempLog";
};

// One per process in the shared library; tests build their own. The export bodies run on the caller's
// thread; each printer is used from one thread at a time. Errors may escape these methods; the export
// layer turns them into the exports' failure values.
class TPrinterSdk {
 public:
  // The load-time sequence: code page, log clean-up, USB discovery, receipt link, label link.
  explicit TPrinterSdk(const TSdkPaths& paths = {});
  ~TPrinterSdk();

  TUploadTimings Timings;  // printers' own waits; tests shorten them

  // Label printer family.
  int LabelOpen();
  void LabelClose();
  int LabelStatus();
  int LabelWrite(const void* data, int length);
  int LabelRead(void* buffer, int size, int timeoutMs);
  int LabelBitmapData(int width, int height, const void* raster, int length);
  int LabelBitmapStream(const void* image, int length);
  // `logPath` is the path as the caller gave it (ANSI), `nativePath` the file to open.
  int LabelBitmapPath(const std::string& logPath, const std::string& nativePath);
  int LabelProgramsUp(const std::string& ansiPath, const TProgress& progress);

  // Receipt printer family. `name` is the export's name for its log line.
  int PosOpen();
  void PosClose();
  int PosWrite(const void* data, int length);
  int PosRead(void* buffer, int size, int timeoutMs);
  int PosPaperStatus();
  int PosCommand(const char* name, const TBytes& bytes);
  int PosFontSize(int height, int width);
  int PosFeedLine(int lines);
  int PosTextA(const std::string& ansi);
  int PosText(const std::string& ansi);
  int PosTextW(std::u16string_view text);
  int PosQRCode(const std::string& ansi, int size, int level);
  int PosQRCodeA(const std::string& ansi, int size, int level);
  int PosQRCodeW(std::u16string_view text, int size, int level);
  int PosBar128Code(const std::string& codeSet, const std::string& ansi, int height, int width, int hri);
  int PosBar128CodeA(const std::string& codeSet, const std::string& ansi, int height, int width, int hri);
  int PosBar128CodeW(std::u16string_view codeSet, std::u16string_view text, int height, int width, int hri);
  int PosBitmapPath(const std::string& ansiPath);
  int PosBitmapPathA(const std::string& ansiPath);
  int PosBitmapPathW(std::u16string_view path);
  int PosFontUp(const std::string& ansiPath, const TProgress& progress);
  int PosProgramsUp(const std::string& ansiPath, const TProgress& progress);

  // Common.
  int GetUsbDevs(char* buffer, int size);

  TLabelLink& Label() { return *FLabel; }
  TPosLink& Pos() { return *FPos; }
  const TSdkLog& Log() const { return FLog; }
  const TSdkConfig& Config() const { return FConfig; }
  const TSharedDevices& Devices() const { return FDevices; }

 private:
  int PosBitmapFile(const std::string& nativePath);
  int PosWriteLogged(const char* name, const TBytes& bytes);

  TSdkLog FLog;
  TSdkConfig FConfig;
  TSharedDevices FDevices;
  std::unique_ptr<TPosLink> FPos;
  std::unique_ptr<TLabelLink> FLabel;
};

}  // namespace zel::printersdk

// Export bodies of the printer library, with the log lines each export writes.
#include "printersdk/uPrinterSdk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/uCodePage.h"
#include "printersdk/uAnsiText.h"
#include "printersdk/uFontDown.h"
#include "printersdk/uRaster.h"
#include "printersdk/uYmodem.h"

namespace zel::printersdk {
namespace {

std::string Num(long long v) { return std::to_string(v); }

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

TPrinterSdk::TPrinterSdk(const TSdkPaths& paths) : FLog(paths.LogFolder) {
  FConfig = TSdkConfig::Load(paths.ConfigFile);
  platform::SetAnsiCodePage(FConfig.CodePage);
  FLog.CleanUp(TSdkLog::TClock::now());
  FDevices.SysfsRoot = FConfig.SysfsRoot;
  FDevices.Found = usbGetDevice(FDevices.List, FDevices.SysfsRoot, &FLog);
  FPos = std::make_unique<TPosLink>(FConfig, FDevices, FLog);
  FLabel = std::make_unique<TLabelLink>(FConfig, FDevices, FLog);
}

TPrinterSdk::~TPrinterSdk() = default;

// ---- Label printer ----

int TPrinterSdk::LabelOpen() {
  TLabelLink& link = *FLabel;
  link.Close();
  FLog.Write("zelLabelPrinterOpen " + link.DevName());
  if (!link.DevName().empty()) return link.Open() ? 1 : 0;
  // No device configured or found on USB: the printer may sit on a serial port; ask each in turn.
  link.SetMode(TPrinterEnum::ptCOM);
  for (int n = 6; n >= 1; --n) {
    link.SetDevName("COM" + Num(n));
    if (!link.Open()) continue;
    if (link.LabelStatus() != -1) return 1;
    link.Close();
  }
  link.SetDevName("");
  link.Open();
  return 0;
}

void TPrinterSdk::LabelClose() { FLabel->Close(); }

int TPrinterSdk::LabelStatus() {
  int first = FLabel->LabelStatus();
  int second = FLabel->LabelStatus();
  return second != -1 ? second : first;
}

int TPrinterSdk::LabelWrite(const void* data, int length) {
  int r = (length >= 0 && (data || length == 0) && FLabel->WriteData(Bytes(data), static_cast<size_t>(length))) ? 1 : 0;
  FLog.Write("zelLabelPrinterWrite");
  return r;
}

int TPrinterSdk::LabelRead(void* buffer, int size, int timeoutMs) {
  int r = FLabel->ReadData(static_cast<uint8_t*>(buffer), buffer ? size : 0, timeoutMs);
  FLog.Write("zelLabelPrinterRead " + Num(r));
  return r;
}

int TPrinterSdk::LabelBitmapData(int width, int height, const void* raster, int length) {
  int bpr = width / 8;
  FLog.Write("zelLabelPrinterBitmapData 111  " + Num(static_cast<long long>(height) * bpr) + " " + Num(length));
  if (length < 0 || (length > 0 && !raster)) return 0;
  auto bytes = poscmd::LabelRaster(width, height, Bytes(raster), static_cast<size_t>(length));
  if (!bytes) return 0;
  FLog.Write("zelLabelPrinterBitmapData");
  return FLabel->WriteData(bytes->data(), bytes->size()) ? 1 : 0;
}

int TPrinterSdk::LabelBitmapStream(const void* image, int length) {
  TImage img;
  if (length <= 0 || !image || !DecodeImage(Bytes(image), static_cast<size_t>(length), img)) return 0;
  std::vector<uint8_t> raster;
  int width = bmptodata(img, raster);
  if (width == 0) return 0;
  return LabelBitmapData(width, img.Height, raster.data(), static_cast<int>(raster.size()));
}

int TPrinterSdk::LabelBitmapPath(const std::string& logPath, const std::string& nativePath) {
  FLog.Write("zelLabelPrinterBitmapPath ddd" + logPath);
  std::error_code ec;
  if (nativePath.empty() || !std::filesystem::exists(nativePath, ec)) return -2;
  FLog.Write("zelLabelPrinterBitmapPath " + logPath);
  TImage img;
  std::vector<uint8_t> raster;
  int width = DecodeImageFile(nativePath, img) ? bmptodata(img, raster) : 0;
  FLog.Write("zelLabelPrinterBitmapPath res" + Num(width));
  if (width == 0) return 0;
  return LabelBitmapData(width, img.Height, raster.data(), static_cast<int>(raster.size()));
}

int TPrinterSdk::LabelProgramsUp(const std::string& ansiPath, const TProgress& progress) {
  int r = PrinterProgramsUp(*FLabel, AnsiPathToNative(ansiPath), progress, Timings, FConfig.SysfsRoot, FLog);
  FLog.Write("zelLabelPrinterProgramsUp " + Num(r));
  return r;
}

// ---- Receipt printer ----

int TPrinterSdk::PosOpen() {
  TPosLink& link = *FPos;
  link.Close();
  link.SetMode(TPrinterEnum::ptUSB);
  int r = link.Open() ? 1 : 0;
  FLog.Write("zelPosPrinterOpen " + Num(r));
  return r;
}

void TPrinterSdk::PosClose() {
  FPos->Close();
  FLog.Write("zelPosPrinterClose ");
}

int TPrinterSdk::PosWrite(const void* data, int length) {
  int r = (length >= 0 && (data || length == 0) && FPos->WriteData(Bytes(data), static_cast<size_t>(length))) ? 1 : 0;
  FLog.Write("zelPosPrinterWrite " + Num(r));
  return r;
}

int TPrinterSdk::PosRead(void* buffer, int size, int timeoutMs) {
  int r = FPos->ReadData(static_cast<uint8_t*>(buffer), buffer ? size : 0, timeoutMs);
  FLog.Write("zelPosPrinterRead " + Num(r));
  return r;
}

int TPrinterSdk::PosPaperStatus() {
  (void)FPos->CheckPaperStatus();  // the first answer may be stale: it is asked again
  int r = -1;
  for (int i = 0; i < 6 && r < 0; ++i) r = FPos->CheckPaperStatus();
  FLog.Write("zelPosPrinterPaperStatus " + Num(r));
  return r;
}

int TPrinterSdk::PosWriteLogged(const char* name, const TBytes& bytes) {
  int r = FPos->WriteData(bytes.data(), bytes.size()) ? 1 : 0;
  FLog.Write(std::string(name) + " " + Num(r));
  return r;
}

int TPrinterSdk::PosCommand(const char* name, const TBytes& bytes) { return PosWriteLogged(name, bytes); }

int TPrinterSdk::PosFontSize(int height, int width) {
  const TBytes bytes = poscmd::FontSize(height, width);
  int r = FPos->WriteData(bytes.data(), bytes.size()) ? 1 : 0;
  FLog.Write("zelPosPrinterFontSize " + Num(height) + " " + Num(width) + " " + Num(r));
  return r;
}

int TPrinterSdk::PosFeedLine(int lines) {
  if (lines < 0) {
    FLog.Write("zelPosPrinterFeedLine 0");
    return 0;
  }
  return PosWriteLogged("zelPosPrinterFeedLine", poscmd::FeedLines(lines));
}

int TPrinterSdk::PosTextA(const std::string& ansi) {
  int r = FPos->WriteData(Bytes(ansi.data()), ansi.size()) ? 1 : 0;
  FLog.Write("zelPosPrinterTextA " + Num(r) + " " + ansi);
  return r;
}

int TPrinterSdk::PosText(const std::string& ansi) {
  int r = PosTextA(ansi);
  FLog.Write("zelPosPrinterText " + Num(r) + " " + ansi);
  return r;
}

int TPrinterSdk::PosTextW(std::u16string_view text) {
  std::string ansi = Utf16ToAnsi(text);
  int r = PosText(ansi);
  FLog.Write("zelPosPrinterTextW " + Num(r) + " " + ansi);
  return r;
}

int TPrinterSdk::PosQRCode(const std::string& ansi, int size, int level) {
  auto bytes = poscmd::QRCode(ansi, size, level);
  int r = bytes && FPos->WriteData(bytes->data(), bytes->size()) ? 1 : 0;
  FLog.Write("zelPosPrinterQRCode " + Num(r));
  return r;
}

int TPrinterSdk::PosQRCodeA(const std::string& ansi, int size, int level) {
  int r = PosQRCode(ansi, size, level);
  FLog.Write("zelPosPrinterQRCodeA " + Num(r));
  return r;
}

int TPrinterSdk::PosQRCodeW(std::u16string_view text, int size, int level) {
  int r = PosQRCode(Utf16ToAnsi(text), size, level);
  FLog.Write("zelPosPrinterQRCodeW " + Num(r));
  return r;
}

int TPrinterSdk::PosBar128Code(const std::string& codeSet, const std::string& ansi, int height, int width, int hri) {
  TBytes bytes;
  switch (poscmd::Bar128Code(codeSet, ansi, height, width, hri, bytes)) {
    case poscmd::TBar128Result::BadCodeSet: return -1;
    case poscmd::TBar128Result::BadData:
      FLog.Write("zelPosPrinterBar128Code 0");
      return 0;
    case poscmd::TBar128Result::Ok: break;
  }
  return PosWriteLogged("zelPosPrinterBar128Code", bytes);
}

int TPrinterSdk::PosBar128CodeA(const std::string& codeSet, const std::string& ansi, int height, int width, int hri) {
  int r = PosBar128Code(codeSet, ansi, height, width, hri);
  if (r != -1) FLog.Write("zelPosPrinterBar128CodeA " + Num(r));
  return r;
}

int TPrinterSdk::PosBar128CodeW(std::u16string_view codeSet, std::u16string_view text, int height, int width, int hri) {
  int r = PosBar128Code(Utf16ToAnsi(codeSet), Utf16ToAnsi(text), height, width, hri);
  if (r != -1) FLog.Write("zelPosPrinterBar128Code " + Num(r));
  return r;
}

int TPrinterSdk::PosBitmapFile(const std::string& nativePath) {
  FLog.Write("zelPosPrinterBitmapPath begin");
  TImage img;
  std::vector<uint8_t> raster;
  int width = DecodeImageFile(nativePath, img) ? bmptodata(img, raster) : 0;
  int r = 0;
  if (width != 0) {
    auto stripes = poscmd::RasterStripes(width, img.Height, raster);
    if (!stripes.empty()) {
      r = 1;
      for (const auto& s : stripes)
        if (!FPos->WriteData(s.data(), s.size())) {
          r = 0;
          break;
        }
      FLog.Write("zelPosPrinterBitmapData " + Num(r));
    }
  }
  FLog.Write("zelPosPrinterBitmapPath end " + Num(r));
  return r;
}

int TPrinterSdk::PosBitmapPath(const std::string& ansiPath) { return PosBitmapFile(AnsiPathToNative(ansiPath)); }

int TPrinterSdk::PosBitmapPathA(const std::string& ansiPath) {
  int r = PosBitmapPath(ansiPath);
  FLog.Write("zelPosPrinterBitmapPathA " + Num(r));
  return r;
}

int TPrinterSdk::PosBitmapPathW(std::u16string_view path) {
  int r = PosBitmapFile(Utf16ToUtf8(path));
  FLog.Write("zelPosPrinterBitmapPathW " + Num(r));
  return r;
}

int TPrinterSdk::PosFontUp(const std::string& ansiPath, const TProgress& progress) {
  int r = PrinterFontUp(*FPos, AnsiPathToNative(ansiPath), progress, Timings);
  FLog.Write("zelPosPrinterFontUp " + Num(r));
  return r;
}

int TPrinterSdk::PosProgramsUp(const std::string& ansiPath, const TProgress& progress) {
  int r = PrinterProgramsUp(*FPos, AnsiPathToNative(ansiPath), progress, Timings, FConfig.SysfsRoot, FLog);
  FLog.Write("zelPosPrinterProgramsUp " + Num(r));
  return r;
}

// ---- Common ----

int TPrinterSdk::GetUsbDevs(char* buffer, int size) {
  TUsbDeviceList list;
  if (!usbGetDevice(list, FConfig.SysfsRoot, &FLog)) return -1;
  std::string text = platform::Utf8ToAnsi(list.Text());
  if (!buffer || size <= 0 || text.size() >= static_cast<size_t>(size)) return -1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<int>(text.size());
}

}  // namespace zel::printersdk

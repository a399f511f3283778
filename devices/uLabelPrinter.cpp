// The label printer client.
#include "devices/uLabelPrinter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/uSafeCall.h"
#include "devices/ulabelPrinterLink.h"
#include "platform/uCodePage.h"

namespace zel {

double PrintedLength = 0;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, const char* text, std::initializer_list<uint8_t> tail) {
  std::vector<uint8_t> out(head);
  out.insert(out.end(), text, text + std::strlen(text));
  out.insert(out.end(), tail);
  return out;
}

const std::vector<uint8_t> kPrintedLines = Bytes({0x1B, 0x1C, 0x26, 0x20}, "V1 getval \"print_lines\"", {0x0D, 0x0A});
const std::vector<uint8_t> kPrintLevel = Bytes({0x1B, 0x1C, 0x26, 0x20}, "V1 getval \"paper_voltage\"", {0x0D, 0x0A});
const std::vector<uint8_t> kPrintSpeed =
    Bytes({0x1B, 0x1C, 0x26, 0x20}, "V1 getkey", {0x0D, 0x0A, 0x01, 0xCA, 0x00, 0x02});
const std::vector<uint8_t> kDensity = {0x1B, 0x1B, 0x4B};
const std::vector<uint8_t> kVersion = {0x1D, 0x65};
const std::vector<uint8_t> kTearPosition = Bytes({0x1B, 0x1C}, "locat", {0x0D, 0x0A});
const std::vector<uint8_t> kFeedOut = Bytes({0x1B, 0x1C}, "feed", {0x00, 0x16, 0x0D, 0x0A});
const std::vector<uint8_t> kLearnGap = Bytes({0x1B, 0x1C}, "learn", {0x0D, 0x0A});
const std::vector<uint8_t> kTestPage = Bytes({0x1B, 0x1C}, "print_test", {0x0D, 0x0A});

// A direct exchange: the command through the export, the answer into a zeroed 101-byte buffer (at most 100
// bytes within 200 ms). Answers the count received (negative on time-out).
int32_t DirectExchange(const std::vector<uint8_t>& command, uint8_t (&buf)[101]) {
  zelLabelPrinterWrite(command.data(), static_cast<int32_t>(command.size()));
  std::memset(buf, 0, sizeof buf);
  return zelLabelPrinterRead(buf, 100, 200);
}

// Text of a buffer up to its first NUL, from the ANSI code page.
std::string TextUpToNul(const uint8_t* data, size_t len) {
  const uint8_t* end = std::find(data, data + len, uint8_t(0));
  return platform::AnsiToUtf8(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data)));
}

int32_t BigEndian32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Position of "LINS:" in the bytes received, or npos.
size_t FindLins(const uint8_t* data, size_t len) {
  static const char tag[] = "LINS:";
  const uint8_t* hit = std::search(data, data + len, tag, tag + 5);
  return hit == data + len ? std::string::npos : static_cast<size_t>(hit - data);
}

uint8_t BitReversed(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
  return r;
}

}  // namespace

bool TLabPrtClass::open() {
  if (!FIsOpen) FIsOpen = LabelPrinterInit();
  return FIsOpen;
}

void TLabPrtClass::close() {
  LabelPrinterClose();
  FIsOpen = false;
}

int8_t TLabPrtClass::ReadStatus() {
  FStatusInfo = static_cast<int8_t>(LabelPrinterGetStatus());
  return FStatusInfo;
}

std::string TLabPrtClass::getPrintStateInfo() const {
  switch (FStatusInfo) {
    case -1: return "未连接";
    case 0: return "正常";
    case 1: return "打印机缺纸";
    case 2: return "请取标签";
    case 3: return "开盖";
    case 4: return "高温";
    case 5: return "定位异常";
    case 6: return "忙";
    default: return "未知异常";
  }
}

std::string TLabPrtClass::getVersion() {
  return SafeCall("TLabPrtClass.getVersion: ", std::string(), [&] {
    if (!FVersion.empty()) return FVersion;
    LabelPrinterWrite(kVersion, 100);
    std::vector<uint8_t> answer;
    LabelPrinterRead(answer, 100);
    if (!answer.empty() && answer[0] == '_') FVersion = TextUpToNul(answer.data() + 1, answer.size() - 1);
    return FVersion;
  });
}

std::string TLabPrtClass::getPrintmileage() {
  return SafeCall("TLabPrtClass.getPrintmileage: ", std::string("-1"), [&] {
    uint8_t buf[101];
    int32_t n = DirectExchange(kPrintedLines, buf);
    if (n <= 8) return std::string("-1");
    // The tag is looked for in the text, which ends at the first NUL; the counter bytes follow the tag.
    size_t textLen = std::find(buf, buf + sizeof buf, uint8_t(0)) - buf;
    size_t at = FindLins(buf, textLen);
    if (at == std::string::npos || at + 9 > sizeof buf) return std::string("-1");
    int64_t lines = BigEndian32(buf + at + 5);
    // lines / 8000 × 100 in tenths, rounded half away from zero like the "0.0" format
    int64_t tenths = (lines < 0 ? -1 : 1) * ((std::abs(lines) + 4) / 8);
    std::string text = std::to_string(std::abs(tenths) / 10) + "." + std::to_string(std::abs(tenths) % 10);
    return tenths < 0 ? "-" + text : text;
  });
}

std::string TLabPrtClass::getPrintLevel() {
  return SafeCall("TLabPrtClass.getPrintLevel: ", std::string(), [&] {
    uint8_t buf[101];
    int32_t n = DirectExchange(kPrintLevel, buf);
    return n > 1 ? TextUpToNul(buf, sizeof buf) : std::string();
  });
}

std::string TLabPrtClass::getPrintSpeed() {
  return SafeCall("TLabPrtClass.getPrintSpeed: ", std::string(), [&] {
    uint8_t buf[101];
    int32_t n = DirectExchange(kPrintSpeed, buf);
    if (n < 2) return std::string();
    switch (buf[0]) {
      case 0x3C: return std::string("0");
      case 0x5A: return std::string("1");
      case 0x78: return std::string("2");
      case 0x96: return std::string("3");
      default: return std::string();
    }
  });
}

std::string TLabPrtClass::getPrinterConc() {
  return SafeCall("TLabPrtClass.getPrinterConc: ", std::string(), [&] {
    LabelPrinterWrite(kDensity, 100);
    std::vector<uint8_t> answer;
    LabelPrinterRead(answer, 100);
    if (!answer.empty() && answer[0] >= '0' && answer[0] <= '5') return std::string(1, static_cast<char>(answer[0]));
    return std::string();
  });
}

int TLabPrtClass::PrinterNum() {
  return SafeCall("TLabPrtClass.PrinterNum: ", 0, [&] {
    if (PrintedLength == 0) {
      for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LabelPrinterWrite(kPrintedLines, 100);
        std::vector<uint8_t> answer;
        LabelPrinterRead(answer, 100);
        size_t at = FindLins(answer.data(), answer.size());
        if (at != std::string::npos && answer.size() >= at + 9) {
          PrintedLength = BigEndian32(answer.data() + at + 5) / 8000.0;
          break;
        }
      }
    }
    return static_cast<int>(PrintedLength);
  });
}

bool TLabPrtClass::ESCPrinterBmp(int W, int H, int /*X*/, int /*Y*/, const std::vector<uint8_t>& src) {
  return SafeCall("TLabPrtClass.ESCPrinterBmp: ", false, [&] {
    if (!FIsOpen || src.empty()) return false;
    // The header holds 16-bit sizes, and the raster is read backwards from W × H: refuse what does not fit.
    if (W <= 0 || H <= 0 || W > 0xFFFF || H > 0xFFFF || src.size() < size_t(W) * size_t(H)) return false;
    size_t count = size_t(W) * size_t(H);
    std::vector<uint8_t> cmd = {0x1D, 0x76, 0x30, 0x00, uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8)};
    cmd.resize(8 + count);
    for (size_t k = 0; k < count; ++k) cmd[8 + k] = BitReversed(src[count - 1 - k]);
    cmd.insert(cmd.end(), kTearPosition.begin(), kTearPosition.end());
    bool ok = LabelPrinterWrite(cmd, 100);
    if (ok) {
      LastDate = std::move(cmd);
      if (PrintedLength != -1) PrintedLength += H / 1000.0;
    }
    return ok;
  });
}

bool TLabPrtClass::ResPrinterBmp() {
  if (LastDate.empty()) return true;
  return LabelPrinterWrite(LastDate, 100);
}

bool TLabPrtClass::PaperSkip() { return LabelPrinterWrite(kTearPosition, 100); }
bool TLabPrtClass::PaperOut() { return LabelPrinterWrite(kFeedOut, 100); }
bool TLabPrtClass::PaperStudy() { return LabelPrinterWrite(kLearnGap, 100); }
bool TLabPrtClass::PrintTestPaper() { return LabelPrinterWrite(kTestPage, 100); }

bool TLabPrtClass::PaperOutPosAndConcentration(int pos, int Concentration) {
  uint8_t d = pos >= 9 ? 0 : 1;
  uint8_t m = static_cast<uint8_t>((pos >= 9 ? pos - 9 : 9 - pos) * 5);
  std::vector<uint8_t> cmd = {0x1D, 0x46, 0x04, 0x00, 0x02, d, m, 0x00, 0x1B, 0x1B, 0x45, uint8_t(Concentration)};
  return LabelPrinterWrite(cmd, 100);
}

}  // namespace zel

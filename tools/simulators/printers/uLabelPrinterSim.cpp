// Command parser of the label printer simulator.
#include "tools/simulators/printers/uLabelPrinterSim.h"

#include <cstring>
#include <string_view>

namespace zel::sim {

void TLabelPrinterSim::SetVersion(const std::string& v) {
  std::lock_guard lk(FTextLock);
  FVersion = v;
}

void TLabelPrinterSim::SetLevel(const std::string& level) {
  std::lock_guard lk(FTextLock);
  FLevel = level;
}

size_t TLabelPrinterSim::Consume(const uint8_t* in, size_t length, std::string& reply) {
  bool partial = false;
  if (Starts(in, length, {0x1B, 0x1B, 0x53}, partial)) {
    if (partial) return 0;
    ++FStatusQueries;
    reply += "STATUS:";
    reply += static_cast<char>(FStatus.load());
    return 3;
  }
  if (Starts(in, length, {0x1B, 0x1B, 0x4B}, partial)) {
    if (partial) return 0;
    reply += FDensity.load();
    return 3;
  }
  if (Starts(in, length, {0x1B, 0x1B, 0x45}, partial)) {
    if (partial || length < 4) return 0;
    if (in[3] >= '0' && in[3] <= '5') FDensity = static_cast<char>(in[3]);
    else if (in[3] <= 5) FDensity = static_cast<char>('0' + in[3]);
    return 4;
  }
  if (Starts(in, length, {0x1D, 0x65}, partial)) {
    if (partial) return 0;
    std::lock_guard lk(FTextLock);
    reply += "_" + FVersion;
    return 2;
  }
  if (Starts(in, length, {0x1D, 0x46, 0x04, 0x00, 0x02}, partial)) {
    return partial || length < 8 ? 0 : 8;
  }
  if (Starts(in, length, {0x1D, 0x75, 0x55, 0xAA}, partial)) {
    if (partial) return 0;
    EnterLoader();
    return 4;
  }
  if (Starts(in, length, {0x1D, 0x76, 0x30, 0x00}, partial)) {
    if (partial || length < 8) return 0;
    size_t bpr = in[4] | in[5] << 8, rows = in[6] | in[7] << 8;
    if (length < 8 + bpr * rows) return 0;
    ++FRasters;
    FLines += static_cast<int32_t>(rows);
    return 8 + bpr * rows;
  }
  if (Starts(in, length, {0x1B, 0x1C}, partial)) {
    if (partial) return 0;
    // ESC FS <text> CR LF; the speed query carries four more bytes after its CR LF.
    std::string_view text(reinterpret_cast<const char*>(in), length);
    size_t end = text.find("\r\n", 2);
    if (end == std::string_view::npos) return length > 256 ? 2 : 0;
    std::string_view body = text.substr(2, end - 2);
    size_t used = end + 2;
    if (body.find("print_lines") != std::string_view::npos) {
      int32_t n = FLines.load();
      reply += "LINS:";
      for (int s = 24; s >= 0; s -= 8) reply += static_cast<char>((static_cast<uint32_t>(n) >> s) & 0xFF);
    } else if (body.find("paper_voltage") != std::string_view::npos) {
      std::lock_guard lk(FTextLock);
      reply += FLevel;
    } else if (body.find("getkey") != std::string_view::npos) {
      if (length < used + 4) return 0;
      used += 4;
      reply += static_cast<char>(FSpeed.load());
      reply += '\0';
    }
    return used;
  }
  return 1;  // plain data
}

}  // namespace zel::sim

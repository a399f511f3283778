// Fuzz target: what the downloader makes of a server's answer to a resumed request. The input is the header
// block as a server sends it (lines cut at '\n'), after eight bytes that give the offset the download asked
// for. Every line goes through the exchange's header reader; the downloader then judges the answer's status
// and Content-Range and logs the announced length. Checked: a partial answer is only written where it was
// asked to start, a whole answer only restarts a resumed download, and a range read is a consistent one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "agent/base/uHttpHeaders.h"
#include "agent/commands/uOrderExecute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t raw = 0;
  std::memcpy(&raw, data, 8);
  const int64_t offset = static_cast<int64_t>(raw >> 1);  // a file size: never negative
  std::string_view rest(reinterpret_cast<const char*>(data) + 8, size - 8);

  zel::THttpHeaders headers;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    headers.Take(line);
  }
  const long status = headers.Status();
  if (status < 0 || status > 999) std::abort();
  const std::string contentRange = headers.Get("content-range");

  auto range = zel::ParseContentRange(contentRange);
  if (range) {
    if (range->Start < 0 || range->End < range->Start) std::abort();
    if (range->Total >= 0 && range->End >= range->Total) std::abort();
    // What was read is what a server would write for it.
    std::string again = "bytes " + std::to_string(range->Start) + "-" + std::to_string(range->End) + "/" +
                        (range->Total < 0 ? std::string("*") : std::to_string(range->Total));
    auto back = zel::ParseContentRange(again);
    if (!back || back->Start != range->Start || back->End != range->End || back->Total != range->Total) std::abort();
  }

  using A = zel::TOrdExutClass::TRangeAnswer;
  switch (zel::TOrdExutClass::JudgeRangeAnswer(offset, status, contentRange)) {
    case A::Append:
      if (status == 206 && (!range || range->Start != offset)) std::abort();
      if (offset > 0 && status == 200) std::abort();
      break;
    case A::Restart:
      if (offset == 0 || status != 200) std::abort();
      break;
    case A::Refuse:
      if (status != 206 || (range && range->Start == offset)) std::abort();
      break;
  }

  // The announced length reaches the log as a size text; any value libcurl may hand over is printable.
  const std::string length = headers.Get("content-length");
  char* end = nullptr;
  const long long announced = std::strtoll(length.c_str(), &end, 10);
  const std::string text = zel::TOrdExutClass::FormatFileSize(announced < 0 ? 0 : announced);
  if (text.empty() || text.back() != 'B') std::abort();
  return 0;
}

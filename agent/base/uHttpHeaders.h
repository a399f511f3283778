// The header block of an HTTP answer as libcurl hands it over, one line at a time, and the one header whose
// syntax the downloader relies on (Content-Range). Pure text handling: no transfer here.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

class THttpHeaders {
 public:
  // Takes one line, with or without its line end. A status line ("HTTP/...") starts a new answer: the headers
  // of a redirect or an interim answer are forgotten. True when the line is the empty line ending a block.
  bool Take(std::string_view line);
  // The status of the latest status line: 0 when none came or it held no three-digit code.
  long Status() const { return FStatus; }
  // The value of a header of the latest answer (name in lower case), trimmed; empty when absent.
  std::string Get(const std::string& lowerName) const;
  bool Has(const std::string& lowerName) const { return FHeaders.count(lowerName) != 0; }

 private:
  long FStatus = 0;
  std::map<std::string, std::string> FHeaders;
};

// "bytes START-END/TOTAL" or "bytes START-END/*" (Total -1). Start <= End, and End < Total when it is known.
struct TContentRange {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Total = -1;
};
// Nullopt for anything else: another unit, a missing or non-decimal number, a number beyond 63 bits, an
// unsatisfied-range answer ("bytes */TOTAL"), an end before the start or past the total.
std::optional<TContentRange> ParseContentRange(std::string_view value);

}  // namespace zel

// The "ANSI" code page on Windows: the system's own (GetACP, 936 on a Chinese terminal) unless the settings name
// another, converted with the system's converters (MultiByteToWideChar / WideCharToMultiByte through UTF-16).
// The converters keep no state, so any thread converts at any time; the chosen page is one atomic number.
#include "platform/uCodePage.h"
#include "platform/uTextCharset.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "platform/windows/uWinText.h"

namespace zel::platform {
namespace {

constinit std::atomic<unsigned> g_codePage{CP_UTF8};

struct TNamedPage {
  const char* Name;
  unsigned Page;
};
// Names as the settings and HTTP replies give them (iconv's and IANA's), upper case; the first of a page is its
// name in AnsiCodePage().
constexpr TNamedPage kPages[] = {
    {"UTF-8", CP_UTF8},        {"UTF8", CP_UTF8},          {"GBK", 936},          {"CP936", 936},
    {"GB2312", 936},           {"EUC-CN", 936},            {"GB18030", 54936},    {"BIG5", 950},
    {"CP950", 950},            {"SHIFT_JIS", 932},         {"SJIS", 932},         {"CP932", 932},
    {"EUC-KR", 949},           {"CP949", 949},             {"ISO-8859-1", 28591}, {"LATIN1", 28591},
    {"US-ASCII", 20127},       {"ASCII", 20127},           {"UTF-16LE", 1200},    {"KOI8-R", 20866},
};

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// The page a name stands for: a name of the table, "CPnnn", "WINDOWS-nnn" or a bare number; 0 when unknown.
unsigned PageOf(const std::string& name) {
  std::string n = Upper(name);
  for (const auto& p : kPages)
    if (n == p.Name) return p.Page;
  std::string digits = n.rfind("CP", 0) == 0 ? n.substr(2) : n.rfind("WINDOWS-", 0) == 0 ? n.substr(8) : n;
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  unsigned page = static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
  return page && IsValidCodePage(page) ? page : 0;
}

std::string NameOf(unsigned page) {
  for (const auto& p : kPages)
    if (p.Page == page) return p.Name;
  return "CP" + std::to_string(page);
}

// Pages where WideCharToMultiByte takes neither a default character nor flags.
bool StrictPage(unsigned page) { return page == CP_UTF8 || page == 54936 || page == CP_UTF7; }

std::string FromWide(unsigned page, std::wstring_view wide) {
  if (wide.empty()) return {};
  DWORD flags = StrictPage(page) ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = StrictPage(page) ? nullptr : "?";
  int len = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(page, flags, wide.data(), len, nullptr, 0, fallback, nullptr);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(page, flags, wide.data(), len, out.data(), n, fallback, nullptr);
  return out;
}

std::wstring ToWide(unsigned page, std::string_view bytes) {
  if (bytes.empty()) return {};
  int len = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(page, 0, bytes.data(), len, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(page, 0, bytes.data(), len, out.data(), n);
  return out;
}

}  // namespace

bool SetAnsiCodePage(const std::string& name) {
  unsigned page = name.empty() ? GetACP() : PageOf(name);
  bool ok = page != 0;
  g_codePage = ok ? page : CP_UTF8;
  return ok;
}

std::string AnsiCodePage() { return NameOf(g_codePage.load()); }

bool AnsiIsUtf8() { return g_codePage.load(std::memory_order_relaxed) == CP_UTF8; }

void ReleaseCodePageState() { g_codePage = CP_UTF8; }

std::string Utf8ToAnsi(std::string_view utf8) {
  unsigned page = g_codePage.load(std::memory_order_relaxed);
  if (page == CP_UTF8) return std::string(utf8);
  return FromWide(page, windows_detail::Widen(utf8));
}

std::string AnsiToUtf8(std::string_view ansi) {
  unsigned page = g_codePage.load(std::memory_order_relaxed);
  if (page == CP_UTF8) return std::string(ansi);
  return windows_detail::Narrow(ToWide(page, ansi));
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset) {
  unsigned page = PageOf(charset);
  if (page == 0) return std::nullopt;
  if (page == CP_UTF8) return windows_detail::Narrow(windows_detail::Widen(bytes));
  if (page == 1200) {
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return windows_detail::Narrow(wide);
  }
  return windows_detail::Narrow(ToWide(page, bytes));
}

}  // namespace zel::platform

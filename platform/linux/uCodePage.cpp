// Code page conversion with iconv (and decoding of texts in a named character set). The chosen name is
// read-mostly; each call borrows a descriptor pair from a small pool so that concurrent callers never share
// iconv state.
#include "platform/uCodePage.h"
#include "platform/uTextCharset.h"

#include <iconv.h>
#include <atomic>
#include <langinfo.h>
#include <clocale>
#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <strings.h>
#include <vector>

namespace zel::platform {
namespace {

// The printer library sets the code page from its load-time constructor, before this unit's namespace-scope
// initialisers may have run: the state is built on first use instead, whatever the load order, and not
// destroyed by an exit handler, since the library's unload-time destructor may still convert after those ran.
// A library that is unloaded gives it back itself, last (ReleaseCodePageState).
struct TCodePageState {
  std::shared_mutex Lock;
  std::string Name = "UTF-8";
  std::atomic<bool> IsUtf8{true};
  unsigned Generation = 1;
};

// Constant-initialised: valid before any initialiser of this unit has run.
constinit std::atomic<TCodePageState*> g_state{nullptr};

// The object behind `slot`, made by the first caller; a thread that loses the race drops its own.
template <class T>
T& Lazy(std::atomic<T*>& slot) {
  T* got = slot.load(std::memory_order_acquire);
  if (got) return *got;
  auto* fresh = new T;
  if (slot.compare_exchange_strong(got, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread was first
  return *got;
}

TCodePageState& State() { return Lazy(g_state); }

bool IsUtf8Name(const std::string& n) {
  return strcasecmp(n.c_str(), "UTF-8") == 0 || strcasecmp(n.c_str(), "UTF8") == 0;
}

std::string LocaleCharset() {
  // Services often start without a locale; the plain C/POSIX locale means UTF-8 here.
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  std::string cur = loc ? loc : "C";
  if (cur == "C" || cur == "POSIX") {
    const char* fromEnv = std::setlocale(LC_CTYPE, "");
    std::string envLoc = fromEnv ? fromEnv : "C";
    std::string cs = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, cur.c_str());
    if (envLoc == "C" || envLoc == "POSIX" || cs.empty() || cs == "ANSI_X3.4-1968") return "UTF-8";
    return cs;
  }
  std::string cs = nl_langinfo(CODESET);
  if (cs.empty() || cs == "ANSI_X3.4-1968") return "UTF-8";
  return cs;
}

struct TConverter {
  unsigned Generation = 0;
  iconv_t To = (iconv_t)-1;    // UTF-8 -> code page
  iconv_t From = (iconv_t)-1;  // code page -> UTF-8
  ~TConverter() { Close(); }
  void Close() {
    if (To != (iconv_t)-1) iconv_close(To);
    if (From != (iconv_t)-1) iconv_close(From);
    To = From = (iconv_t)-1;
  }
};

// Converters of the current code page that no call is using. A converter is never shared by two calls at
// once; the pool is not thread-local because a thread-local object with a destructor pins the printer
// library in memory for good, and the library must unload cleanly.
struct TConverterPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<TConverter>> Free;
};

constinit std::atomic<TConverterPool*> g_pool{nullptr};

TConverterPool& Pool() { return Lazy(g_pool); }

// One converter pair for the length of a call, given back to the pool at its end.
class TConverterLease {
 public:
  TConverterLease() {
    TCodePageState& st = State();
    std::string name;
    {
      std::shared_lock lk(st.Lock);
      FGeneration = st.Generation;
      name = st.Name;
    }
    {
      std::lock_guard lk(Pool().Lock);
      auto& free = Pool().Free;
      while (!free.empty() && !FConv) {
        std::unique_ptr<TConverter> c = std::move(free.back());
        free.pop_back();
        if (c->Generation == FGeneration) FConv = std::move(c);
      }
    }
    if (!FConv) {
      FConv = std::make_unique<TConverter>();
      FConv->To = iconv_open(name.c_str(), "UTF-8");
      FConv->From = iconv_open("UTF-8", name.c_str());
      FConv->Generation = FGeneration;
    }
  }
  ~TConverterLease() {
    constexpr size_t kKept = 8;
    std::lock_guard lk(Pool().Lock);
    if (Pool().Free.size() < kKept) Pool().Free.push_back(std::move(FConv));
  }
  TConverterLease(const TConverterLease&) = delete;
  TConverterLease& operator=(const TConverterLease&) = delete;
  TConverter& operator*() { return *FConv; }

 private:
  unsigned FGeneration = 0;
  std::unique_ptr<TConverter> FConv;
};

// Runs iconv over the whole input; on a character it cannot take, `replace(rest, out)` appends what stands for it
// and answers how many bytes of `rest` it stood for.
template <class Replace>
std::string Convert(iconv_t cd, std::string_view in, Replace replace) {
  std::string out;
  if (cd == (iconv_t)-1) return std::string(in);
  out.reserve(in.size() * 2 + 8);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r == (size_t)-1) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: replace one character and go on.
      size_t n = replace(std::string_view(src, srcLeft), out);
      src += n;
      srcLeft -= n;
    }
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  return out;
}

// Bytes the code page cannot take become U+FFFD, one byte at a time.
size_t ReplaceByte(std::string_view, std::string& out) {
  out.append("\xEF\xBF\xBD");
  return 1;
}

size_t Utf8CharLen(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (n > s.size()) n = s.size();
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  return n;
}

}  // namespace

bool SetAnsiCodePage(const std::string& name) {
  std::string wanted = name.empty() ? LocaleCharset() : name;
  bool ok = true;
  iconv_t probe = iconv_open(wanted.c_str(), "UTF-8");
  if (probe == (iconv_t)-1) {
    wanted = "UTF-8";
    ok = false;
  } else {
    iconv_close(probe);
  }
  TCodePageState& st = State();
  std::unique_lock lk(st.Lock);
  st.Name = wanted;
  st.IsUtf8 = IsUtf8Name(wanted);
  ++st.Generation;
  return ok;
}

std::string AnsiCodePage() {
  TCodePageState& st = State();
  std::shared_lock lk(st.Lock);
  return st.Name;
}

bool AnsiIsUtf8() { return State().IsUtf8.load(std::memory_order_relaxed); }

void ReleaseCodePageState() {
  delete g_pool.exchange(nullptr, std::memory_order_acq_rel);
  delete g_state.exchange(nullptr, std::memory_order_acq_rel);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (AnsiIsUtf8()) return std::string(utf8);
  TConverterLease conv;
  // A character the code page lacks becomes one '?' for each UTF-16 unit it takes, as the system's converter on
  // Windows answers: two for a character beyond the 16-bit plane (four UTF-8 bytes).
  return Convert((*conv).To, utf8, [](std::string_view rest, std::string& out) {
    size_t n = Utf8CharLen(rest);
    out.append(n == 4 ? "??" : "?");
    return n;
  });
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (AnsiIsUtf8()) return std::string(ansi);
  TConverterLease conv;
  return Convert((*conv).From, ansi, ReplaceByte);
}

// One descriptor per call, so callers on any thread never share state.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == (iconv_t)-1) return std::nullopt;
  std::string out = Convert(cd, bytes, ReplaceByte);
  iconv_close(cd);
  return out;
}

}  // namespace zel::platform

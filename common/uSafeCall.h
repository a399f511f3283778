// The one place where an operation's errors stop: log "Class.Operation: " + message, answer a neutral value.
#pragma once
#include <exception>
#include <string>
#include <type_traits>

#include "common/uLogClass.h"

namespace zel {

// Runs `body`; any exception is logged as `prefix` + its message and `neutral` is answered instead.
// `prefix` is the operation's own error prefix, e.g. "THttpOpenAPI.KeepLive: ".
template <class R, class F>
R SafeCall(const std::string& prefix, R neutral, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    TLogClass::WriteLogln(prefix + e.what());
  } catch (...) {
    TLogClass::WriteLogln(prefix + "unknown error");
  }
  return neutral;
}

// The same for operations without a result.
template <class F>
void SafeRun(const std::string& prefix, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    TLogClass::WriteLogln(prefix + e.what());
  } catch (...) {
    TLogClass::WriteLogln(prefix + "unknown error");
  }
}

}  // namespace zel

// The library's one TPrinterSdk and the guard that keeps every error inside the export that met it.
#pragma once
#include <exception>
#include <string>

#include "printersdk/uPrinterSdk.h"

namespace zel::printersdk::dll {

// The instance made at load time; nullptr when the load-time sequence failed (every export then answers
// its failure value).
TPrinterSdk* Sdk();

// Runs `body` with the instance; an exception (or a missing instance) gives `neutral`, logged as
// `name` + ": " + message.
template <class R, class F>
R Guard(const char* name, R neutral, F&& body) noexcept {
  TPrinterSdk* sdk = Sdk();
  if (!sdk) return neutral;
  try {
    return body(*sdk);
  } catch (const std::exception& e) {
    try {
      sdk->Log().Write(std::string(name) + ": " + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  return neutral;
}

// ANSI argument of the caller; empty for nullptr.
inline std::string Ansi(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace zel::printersdk::dll

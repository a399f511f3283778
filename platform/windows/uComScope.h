// COM on the calling thread for the length of one call, and the COM interface pointers it hands out.
#pragma once
#include <objbase.h>

#include <stdexcept>
#include <string>

#include "platform/windows/uWinHelpers.h"

namespace zel::platform::win {

// Initialises COM (multi-threaded) on the thread and undoes it at the end. A thread already in another
// apartment keeps it: COM is usable there all the same, and nothing is undone.
class TComScope {
 public:
  TComScope() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE) return;
    if (FAILED(hr)) throw std::runtime_error("COM cannot be initialised: " + ErrorText(static_cast<DWORD>(hr)));
    FInitialised = true;
  }
  ~TComScope() {
    if (FInitialised) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FInitialised = false;
};

// Owns one reference of a COM interface.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() { Reset(); }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  T* operator->() const { return FPtr; }
  T* Get() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // The place a call stores a new reference in; the old one is released first.
  T** Put() {
    Reset();
    return &FPtr;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (FPtr) FPtr->Release();
    FPtr = nullptr;
  }

 private:
  T* FPtr = nullptr;
};

// Throws with `what` and the system's text when `hr` is a failure.
inline void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error(what + ": " + ErrorText(static_cast<DWORD>(hr)));
}

}  // namespace zel::platform::win

// Shared libraries loaded at run time (the scale library lives beside the program and may be missing).
#pragma once
#include <string>

namespace zel::platform {

// The file name this system gives the shared library `stem`: "lib<stem>.so", or "<stem>.dll" on Windows.
std::string SharedLibraryFile(const std::string& stem);

// One load of a shared library; the operating system counts loads, so several objects may hold the same
// file. Not thread-safe: one owner loads, looks up and unloads.
class TDynLib {
 public:
  TDynLib() = default;
  ~TDynLib() { Unload(); }
  TDynLib(const TDynLib&) = delete;
  TDynLib& operator=(const TDynLib&) = delete;

  // Loads `path` (a file path, not searched on the library path). False when it cannot be loaded; Error()
  // then says why. Loading again first unloads the previous file.
  bool Load(const std::string& path);
  // Loads the file `name` (no folder) from the program's library path: its run path, then the system's.
  bool LoadFromLibraryPath(const std::string& name);
  // The address of an exported name; null when not loaded or not exported.
  void* Symbol(const std::string& name) const;
  void Unload();
  bool Loaded() const { return FHandle != nullptr; }
  const std::string& Error() const { return FError; }
  // True when `path` is currently loaded in this process (by anyone).
  static bool IsResident(const std::string& path);
  // The file of the loaded program or library that holds `address`; empty when none does. A library uses it
  // to find files beside itself.
  static std::string FileOf(const void* address);

 private:
  bool Open(const std::string& file);
  void* FHandle = nullptr;
  std::string FError;
};

}  // namespace zel::platform

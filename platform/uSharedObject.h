// A shared library loaded at run time, with its symbols looked up by name.
#pragma once
#include <string>

namespace zel::platform {

class TSharedObject {
 public:
  TSharedObject() = default;
  ~TSharedObject();  // unloads
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  // Loads `path` with all its symbols resolved now; false (and Error()) on failure.
  bool Load(const std::string& path);
  void Unload();
  bool IsLoaded() const { return FHandle != nullptr; }
  // Address of `name`, or nullptr.
  void* Symbol(const std::string& name) const;
  const std::string& Error() const { return FError; }
  // True when `path` is currently loaded in this process (by anyone).
  static bool IsResident(const std::string& path);

 private:
  void* FHandle = nullptr;
  std::string FError;
};

}  // namespace zel::platform

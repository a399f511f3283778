// Profile (INI) files in the ANSI code page, written through at once like the platform's profile files.
// Key order inside a section is the order in which keys were first written.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace zel {

class TIniFile {
 public:
  // Reads `fileName` when it exists; a missing file is an empty profile. Nothing is created until a write.
  // A file that is there but cannot be read reads as empty, and every write to it throws.
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names in file order
  // Sets the key and saves the file; throws std::runtime_error when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Created files get this mode (default 0644); existing files keep theirs.
  void SetCreateMode(unsigned mode) { FCreateMode = mode; }

 private:
  void Save();
  std::string FFileName;
  unsigned FCreateMode = 0644;
  std::string FUnreadable;  // why the file, which is there, could not be read; writes then throw
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zel

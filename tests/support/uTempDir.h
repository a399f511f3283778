// The one private folder of a test: made fresh below the system's temporary folder, removed with the object.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::test {

class TTempDir {
 public:
  // `tag` starts the folder's name, so that a folder left by a crash says whose it was.
  explicit TTempDir(const std::string& tag = "zeltest") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
    FDir = buf.data();
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder as text, ending with '/'.
  std::string Path() const { return FDir.string() + "/"; }
  // The folder as a path, and as text without the final '/'.
  const std::filesystem::path& Dir() const { return FDir; }
  std::string Str() const { return FDir.string(); }
  std::filesystem::path operator/(const std::string& name) const { return FDir / name; }
  // Writes `text` to `name` below the folder (creating what lies between) and answers the file's path.
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    auto p = FDir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(FDir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path FDir;
};

}  // namespace zel::test

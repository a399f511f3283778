// A private folder for one test, removed with it.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zel::test {

class TTempFolder {
 public:
  TTempFolder() {
    std::random_device rd;
    FPath = std::filesystem::temp_directory_path() /
            ("zeltest-" + std::to_string(rd()) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  const std::filesystem::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }
  // Writes `text` to `name` below the folder (creating what lies between) and answers the file's path.
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    auto p = FPath / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(FPath / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path FPath;
};

}  // namespace zel::test

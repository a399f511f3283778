// A private folder with the library's settings file and log folder, the library loaded there, and the
// helpers the printer tests share (images, expected bytes, the log's text).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "uSdkApi.h"
#include "tests/support/uTempDir.h"

namespace zel::test {

using TBytes = std::vector<uint8_t>;

inline TBytes B(std::initializer_list<int> v) {
  TBytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
inline TBytes B(const std::string& s) { return TBytes(s.begin(), s.end()); }
inline TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes a PNG of `w` × `h` pixels, black where `black(x, y)` holds.
void WritePng(const std::filesystem::path& file, int w, int h, bool (*black)(int x, int y));

class TSdkFixture : public ::testing::Test {
 protected:
  // Writes the settings file (plus an empty USB tree and the UTF-8 code page), makes the folder current
  // and loads the library, which runs its load-time sequence there.
  void Load(const std::string& ini);
  void TearDown() override;
  // Text of every day file in ZELTempLog.
  std::string LogText() const;
  std::string SysfsRoot() const { return (Tmp / "sys").string(); }

  TTempDir Tmp;
  TSdkApi Api;

 private:
  std::filesystem::path FOldCwd = std::filesystem::current_path();
  platform::TDynLib FLib;
};

}  // namespace zel::test

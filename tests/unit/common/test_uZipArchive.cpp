// Zip unit: archives written from files, and hostile archives refused before anything is unpacked.
#include "common/uZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

struct TEntry {
  std::string Name;
  std::string Bytes;
  bool Link = false;
};

// Builds an archive in memory order with libzip; a link entry carries Unix link bits in its attributes.
void BuildZip(const std::string& path, const std::vector<TEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // libzip keeps the buffer until zip_close; the entries vector outlives it.
    zip_source_t* src = zip_source_buffer(z, e.Bytes.data(), e.Bytes.size(), 0);
    zip_int64_t idx = zip_file_add(z, e.Name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << e.Name;
    zip_set_file_compression(z, idx, ZIP_CM_DEFLATE, 0);
    if (e.Link) zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Replaces every occurrence of `from` by `to` (same length) in the file: local and central names alike.
void PatchBytes(const std::string& path, const std::string& from, const std::string& to) {
  std::string b = test::ReadFile(path);
  for (std::size_t p; (p = b.find(from)) != std::string::npos;) b.replace(p, from.size(), to);
  test::WriteFile(path, b);
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path().string());
  return out;
}

}  // namespace

TEST(ZipArchive, WritesEntriesFromFilesAndAnEmptyArchiveForNoEntries) {
  test::TTempDir dir;
  test::WriteFile(dir.Path() + "src/a.txt", "alpha");
  test::WriteFile(dir.Path() + "src/b.bin", std::string(100000, 'b'));
  std::string zip = dir.Path() + "out.zip";
  WriteZipArchive(zip, {{"a.txt", dir.Path() + "src/a.txt"}, {"sub/b.bin", dir.Path() + "src/b.bin"}});
  ASSERT_TRUE(IsZipArchive(zip));
  fs::create_directories(dir.Path() + "x");
  ExtractZipChecked(zip, dir.Path() + "x");
  EXPECT_EQ(test::ReadFile(dir.Path() + "x/a.txt"), "alpha");
  EXPECT_EQ(test::ReadFile(dir.Path() + "x/sub/b.bin"), std::string(100000, 'b'));

  AddToZipArchive(zip, {{"c.txt", dir.Path() + "src/a.txt"}});
  EXPECT_EQ(std::system(("unzip -tq '" + zip + "' >/dev/null").c_str()), 0);

  std::string empty = dir.Path() + "empty.zip";
  test::WriteFile(empty, "stale");
  WriteZipArchive(empty, {});
  EXPECT_EQ(fs::file_size(empty), 22u);
  EXPECT_TRUE(IsZipArchive(empty));
  EXPECT_THROW(WriteZipArchive(dir.Path() + "m.zip", {{"m", dir.Path() + "missing"}}), std::runtime_error);
  test::WriteFile(dir.Path() + "text.zip", "not a zip at all");
  EXPECT_FALSE(IsZipArchive(dir.Path() + "text.zip"));
}

TEST(ZipArchive, EntryNameFaults) {
  struct TCase {
    std::string Name;
    bool Refused;
  } cases[] = {
      {"AIFeature/a/b.dat", false}, {"zelAIFeature", false}, {"a/", false}, {"a..b/c..", false},
      {"../x", true}, {"AIFeature/../../x", true}, {"a/..", true}, {"/etc/x", true}, {"..\\x", true},
      {"C:\\x", true}, {"C:x", true}, {std::string("a\0b", 3), true}, {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(!ZipEntryNameFault(c.Name).empty(), c.Refused) << c.Name;
}

TEST(ZipArchive, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const std::string good = std::string(5000, 'g');
  struct TCase {
    std::string Label;
    std::vector<TEntry> Entries;
    std::function<void(const std::string&)> Damage;
    TZipLimits Limits;
    std::string Why;
  } cases[] = {
      {"parent", {{"zelAIFeature", good}, {"../x", "evil"}}, nullptr, {}, "climbs"},
      {"nested parent", {{"zelAIFeature", good}, {"AIFeature/../../x", "evil"}}, nullptr, {}, "climbs"},
      {"absolute", {{"zelAIFeature", good}, {"/tmp/zel-absolute-x", "evil"}}, nullptr, {}, "absolute"},
      {"backslash parent", {{"zelAIFeature", good}, {"..\\x", "evil"}}, nullptr, {}, "backslash"},
      {"drive", {{"zelAIFeature", good}, {"C:\\x", "evil"}}, nullptr, {}, "backslash"},
      {"link", {{"zelAIFeature", good}, {"AIFeature/l", "/etc/passwd", true}}, nullptr, {}, "link"},
      {"duplicate", {{"zelAIFeature", good}, {"AIFeature/dupB", "1"}, {"AIFeature/dupA", "2"}},
       [](const std::string& p) { PatchBytes(p, "dupB", "dupA"); }, {}, "duplicate"},
      {"NUL", {{"zelAIFeature", good}, {"AIFeature/a_b", "1"}},
       [](const std::string& p) { PatchBytes(p, "a_b", std::string("a\0b", 3)); }, {}, "NUL"},
      {"truncated directory", {{"zelAIFeature", good}, {"AIFeature/x", good}},
       [](const std::string& p) {
         std::string b = test::ReadFile(p);
         test::WriteFile(p, b.substr(0, b.size() - 30));
       }, {}, "central directory"},
      {"directory cut inside", {{"zelAIFeature", good}, {"AIFeature/x", good}},
       [](const std::string& p) {
         std::string b = test::ReadFile(p);
         std::size_t cd = b.find("PK\x01\x02");
         test::WriteFile(p, b.substr(0, cd + 20) + b.substr(b.size() - 22));
       }, {}, "central directory"},
      {"ratio bomb", {{"zelAIFeature", good}, {"AIFeature/zeros", std::string(20u << 20, '\0')}}, nullptr, {}, "times its size"},
      {"size limit", {{"zelAIFeature", good}, {"AIFeature/big", std::string(3u << 20, 'x')}}, nullptr,
       TZipLimits{1u << 20, 1000000, 0}, "expands beyond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    test::TTempDir dir;
    std::string zip = dir.Path() + "pkg.zip";
    BuildZip(zip, c.Entries);
    if (c.Damage) c.Damage(zip);
    std::string stage = dir.Path() + "lib/stage/";
    fs::create_directories(stage);
    test::WriteFile(dir.Path() + "lib/keep", "old");
    try {
      ExtractZipChecked(zip, stage, c.Limits);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Why), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(stage));
    auto files = FilesBelow(dir.Path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{dir.Path() + "lib", dir.Path() + "lib/keep", dir.Path() + "lib/stage",
                                               dir.Path() + "pkg.zip"}));
    EXPECT_EQ(test::ReadFile(dir.Path() + "lib/keep"), "old");
    EXPECT_FALSE(fs::exists("/tmp/zel-absolute-x"));
  }
}

TEST(ZipArchive, CentralDirectoryReaderRefusesDamage) {
  test::TTempDir dir;
  std::string zip = dir.Path() + "a.zip";
  BuildZip(zip, {{"one", "1"}, {"two/", ""}});
  std::string b = test::ReadFile(zip);
  auto entries = ReadCentralDirectory(b, 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "one");
  EXPECT_EQ(entries[1].Name, "two/");
  EXPECT_THROW(ReadCentralDirectory(b.substr(0, b.size() - 1), 0), std::runtime_error);
  EXPECT_THROW(ReadCentralDirectory(b.substr(b.size() - 22), b.size() - 22), std::runtime_error);
  EXPECT_THROW(ReadCentralDirectory("", 0), std::runtime_error);

  // A Zip64 locator whose record offset is so large that offset + record size wraps around to a small number:
  // read as a place inside the tail, it sent the reader before the bytes (caught by the sanitizer pass).
  std::string eocd("PK\x05\x06", 4);
  eocd += std::string(18, '\0');
  for (std::uint64_t rec : {~std::uint64_t{0}, ~std::uint64_t{0} - 40, std::uint64_t{1} << 63}) {
    std::string locator("PK\x06\x07", 4);
    locator += std::string(4, '\0');
    for (int i = 0; i < 8; ++i) locator += static_cast<char>(rec >> (8 * i));
    locator += std::string("\x01\0\0\0", 4);
    const std::string tail = std::string(100, '\xff') + locator + eocd;
    try {
      ReadCentralDirectory(tail, 0);
      ADD_FAILURE() << "accepted a Zip64 record at " << rec;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "damaged Zip64 end record");
    }
  }
}

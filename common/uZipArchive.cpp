// Zip archives over libzip: entries are streamed from and to files; outside archives are checked first.
#include "common/uZipArchive.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/uOsFiles.h"
#include "platform/uOsSystem.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

struct TZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

TZipPtr OpenZip(const std::string& path, int flags) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), flags, &err);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string msg = zip_error_strerror(&e);
    zip_error_fini(&e);
    Fail("cannot open " + path + ": " + msg);
  }
  return TZipPtr(z);
}

// Deflate level 6, zip's own default: libzip's "default" (0) means level 9, which costs about four times the
// time for an archive a hundredth smaller.
constexpr zip_uint32_t kDeflateLevel = 6;

// libzip opens each source file only while it copies it, so thousands of entries need no open descriptors.
void AddEntries(zip_t* z, const std::string& zip, const std::vector<TZipEntrySource>& entries) {
  // libzip gives every entry a deflate stream of its own (about 400 KiB of zlib state, allocated and freed per
  // entry); kept in the heap, a folder of small files packs at zip's speed.
  platform::THeapBurst burst;
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_file(z, e.File.c_str(), 0, -1);
    if (!src) Fail("cannot read " + e.File + ": " + zip_strerror(z));
    // Two entries of one name would leave only the last: refused (ZIP_ER_EXISTS) rather than overwritten.
    zip_int64_t idx = zip_file_add(z, e.Name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      Fail("cannot add " + e.File + " to " + zip + ": " + zip_strerror(z));
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, kDeflateLevel) != 0)
      Fail("cannot compress " + e.File + ": " + zip_strerror(z));
  }
}

// libzip writes no file for an archive without entries; the end record alone is a valid empty archive.
void WriteEmptyArchive(const std::string& zip) {
  static const unsigned char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};
  std::FILE* f = std::fopen(zip.c_str(), "wb");
  if (!f) Fail("cannot create " + zip);
  bool ok = std::fwrite(kEmptyZip, 1, sizeof kEmptyZip, f) == sizeof kEmptyZip;
  if (std::fclose(f) != 0 || !ok) Fail("cannot write " + zip);
}

void CloseZip(TZipPtr z, const std::string& zip) {
  bool empty = zip_get_num_entries(z.get(), 0) == 0;
  if (zip_close(z.get()) != 0) Fail("cannot write " + zip + ": " + zip_strerror(z.get()));
  z.release();
  if (empty) WriteEmptyArchive(zip);
}

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16; }
std::uint64_t U64(const std::string& b, std::size_t at) { return U32(b, at) | static_cast<std::uint64_t>(U32(b, at + 4)) << 32; }

struct TDirectoryPlace {
  std::uint64_t Offset = 0, Size = 0, Count = 0;
};

// Finds the end record (and the Zip64 one when the classic fields overflow) in the file's tail.
TDirectoryPlace LocateDirectory(const std::string& tail, std::uint64_t tailOffset) {
  if (tail.size() < 22) Fail("not a zip archive");
  std::size_t at = std::string::npos;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0 && tail.size() - i <= 22 + 0xFFFF;) {
    if (U32(tail, i) == 0x06054b50 && i + 22 + U16(tail, i + 20) == tail.size()) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) Fail("no end of central directory");
  TDirectoryPlace p{U32(tail, at + 16), U32(tail, at + 12), U16(tail, at + 10)};
  if (U16(tail, at + 4) != 0 || U16(tail, at + 6) != 0 || U16(tail, at + 8) != p.Count)
    Fail("multi-part archives are not supported");
  if (at >= 20 && U32(tail, at - 20) == 0x07064b50) {
    std::uint64_t rec = U64(tail, at - 20 + 8);
    // The 56-byte record must end before its locator; the locator's offset is outside input, so no sum of it
    // may wrap around.
    if (rec < tailOffset || rec - tailOffset > at - 20 || at - 20 - (rec - tailOffset) < 56)
      Fail("damaged Zip64 end record");
    std::size_t r = static_cast<std::size_t>(rec - tailOffset);
    if (U32(tail, r) != 0x06064b50) Fail("damaged Zip64 end record");
    p = TDirectoryPlace{U64(tail, r + 48), U64(tail, r + 40), U64(tail, r + 32)};
  }
  if (p.Offset > tailOffset + at || p.Size > tailOffset + at - p.Offset) Fail("central directory out of place");
  return p;
}

std::string ReadRange(const std::string& path, std::uint64_t offset, std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) Fail("cannot read " + path);
  return bytes;
}

bool IsLink(const TZipCentralEntry& e) {
  constexpr std::uint32_t kTypeMask = 0170000, kLink = 0120000;
  return e.MadeByHost == 3 && ((e.ExternalAttributes >> 16) & kTypeMask) == kLink;
}

void CopyEntry(zip_t* z, zip_uint64_t index, std::uint64_t declared, const fs::path& file) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(z, index, 0), zip_fclose);
  if (!in) Fail("cannot read entry " + file.filename().string() + ": " + zip_strerror(z));
  // Never write through something that is already there.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(platform::CreateNewFile(file.string()), std::fclose);
  if (!out) throw EZipWriteError("cannot create " + file.string());
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
    if (n < 0) Fail("damaged entry " + file.filename().string() + ": " + zip_file_strerror(in.get()));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > declared) Fail("entry expands beyond its declared size: " + file.filename().string());
    if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n))
      throw EZipWriteError("cannot write " + file.string());
  }
  if (std::fclose(out.release()) != 0) throw EZipWriteError("cannot write " + file.string());
}

}  // namespace

void WriteZipArchive(const std::string& zip, const std::vector<TZipEntrySource>& entries) {
  TZipPtr z = OpenZip(zip, ZIP_CREATE | ZIP_TRUNCATE);
  AddEntries(z.get(), zip, entries);
  CloseZip(std::move(z), zip);
}

void AddToZipArchive(const std::string& zip, const std::vector<TZipEntrySource>& entries) {
  TZipPtr z = OpenZip(zip, ZIP_CREATE);
  AddEntries(z.get(), zip, entries);
  CloseZip(std::move(z), zip);
}

bool IsZipArchive(const std::string& zip) {
  int err = 0;
  zip_t* z = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return false;
  zip_discard(z);
  return true;
}

std::string ZipEntryNameFault(const std::string& name) {
  if (name.empty()) return "empty entry name";
  if (name.find('\0') != std::string::npos) return "entry name holds a NUL";
  if (name.find('\\') != std::string::npos) return "entry name holds a backslash";
  if (name.find(':') != std::string::npos) return "entry name holds a drive or stream form";
  if (name.front() == '/') return "absolute entry name";
  std::size_t b = 0;
  while (b <= name.size()) {
    std::size_t e = name.find('/', b);
    if (e == std::string::npos) e = name.size();
    if (name.compare(b, e - b, "..") == 0) return "entry name climbs out with \"..\"";
    b = e + 1;
  }
  return "";
}

std::vector<TZipCentralEntry> ReadCentralDirectory(const std::string& tail, std::uint64_t tailOffset) {
  TDirectoryPlace p = LocateDirectory(tail, tailOffset);
  if (p.Offset < tailOffset) Fail("central directory outside the bytes read");
  std::size_t at = static_cast<std::size_t>(p.Offset - tailOffset);
  std::size_t end = at + static_cast<std::size_t>(p.Size);
  std::vector<TZipCentralEntry> out;
  for (std::uint64_t i = 0; i < p.Count; ++i) {
    if (end - at < 46 || U32(tail, at) != 0x02014b50) Fail("damaged central directory");
    std::size_t nameLen = U16(tail, at + 28), extra = U16(tail, at + 30), comment = U16(tail, at + 32);
    if (end - at - 46 < nameLen + extra + comment) Fail("damaged central directory");
    out.push_back({tail.substr(at + 46, nameLen), static_cast<std::uint8_t>(U16(tail, at + 4) >> 8), U32(tail, at + 38)});
    at += 46 + nameLen + extra + comment;
  }
  if (at != end) Fail("damaged central directory");
  return out;
}

void ExtractZipChecked(const std::string& zip, const std::string& target, const TZipLimits& limits) {
  std::uint64_t fileSize = fs::file_size(zip);
  // The tail holds the end record with the longest comment and a Zip64 end record with its locator.
  std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 22 + 0xFFFF + 20 + 56);
  TDirectoryPlace place = LocateDirectory(ReadRange(zip, fileSize - tailSize, tailSize), fileSize - tailSize);
  if (place.Size > (64u << 20)) Fail("central directory too large");
  std::string directory = ReadRange(zip, place.Offset, fileSize - place.Offset);
  std::vector<TZipCentralEntry> entries = ReadCentralDirectory(directory, place.Offset);

  std::set<std::string> seen;
  for (const auto& e : entries) {
    if (std::string fault = ZipEntryNameFault(e.Name); !fault.empty()) Fail(fault + ": " + e.Name);
    if (IsLink(e)) Fail("link entry: " + e.Name);
    std::string key = e.Name.back() == '/' ? e.Name.substr(0, e.Name.size() - 1) : e.Name;
    if (!seen.insert(key).second) Fail("duplicate entry: " + e.Name);
  }

  // libzip must see the very entries checked above.
  TZipPtr z = OpenZip(zip, ZIP_RDONLY | ZIP_CHECKCONS);
  if (static_cast<std::uint64_t>(zip_get_num_entries(z.get(), 0)) != entries.size())
    Fail("central directory entries disagree");
  std::vector<std::uint64_t> sizes(entries.size());
  std::uint64_t expanded = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].Name;
    const char* libName = zip_get_name(z.get(), i, ZIP_FL_ENC_RAW);
    if (!libName || name != libName) Fail("central directory entries disagree: " + name);
    zip_stat_t st;
    if (zip_stat_index(z.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) Fail("damaged entry: " + name);
    sizes[i] = st.size;
    expanded += st.size;
    if (expanded > limits.MaxExpandedBytes) Fail("archive expands beyond " + std::to_string(limits.MaxExpandedBytes) + " bytes");
  }
  if (expanded > limits.RatioFloorBytes && expanded / limits.MaxRatio > fileSize)
    Fail("archive expands more than " + std::to_string(limits.MaxRatio) + " times its size");

  fs::path root(target);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].Name;
    fs::path dest = root / name;
    if (name.back() == '/') {
      fs::create_directories(dest);
      continue;
    }
    fs::create_directories(dest.parent_path());
    CopyEntry(z.get(), i, sizes[i], dest);
  }
}

}  // namespace zel

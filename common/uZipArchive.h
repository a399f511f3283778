// The one zip unit of both programs: writing archives from files and unpacking outside archives safely.
// Every operation throws std::runtime_error on failure; callers report it at their own boundary.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel {

// Unpacking failed on this machine's side (a file that cannot be created or written: a full disk), not
// because of the archive.
struct EZipWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One archive entry taken from a file on disk.
struct TZipEntrySource {
  std::string Name;  // entry name, '/' as separator
  std::string File;  // file whose bytes become the entry
};

// Writes `zip` anew (an existing file is replaced) with every source as a Deflate entry. File bytes are
// streamed while the archive is written, never held whole. With no entries a valid empty archive is
// still written, so that "packed" always means "an archive exists".
void WriteZipArchive(const std::string& zip, const std::vector<TZipEntrySource>& entries);

// Adds `entries` to the existing archive `zip` (created when missing); an entry of the same name is replaced.
void AddToZipArchive(const std::string& zip, const std::vector<TZipEntrySource>& entries);

// True when `zip` opens as a consistent zip archive.
bool IsZipArchive(const std::string& zip);

// Limits for unpacking an archive from outside.
struct TZipLimits {
  std::uint64_t MaxExpandedBytes = 4ull << 30;  // the sum of all entries' expanded sizes
  std::uint64_t MaxRatio = 200;                 // expanded bytes per byte of the archive file...
  std::uint64_t RatioFloorBytes = 1u << 20;     // ...checked once the expansion passes this (small text packs well)
};

// Why `name` may not be unpacked ("" when it may): absolute, "..", backslash, drive or stream form, NUL, empty.
std::string ZipEntryNameFault(const std::string& name);

// One entry as the archive's central directory stores it.
struct TZipCentralEntry {
  std::string Name;                   // raw bytes, a NUL included
  std::uint8_t MadeByHost = 0;        // 3 = Unix
  std::uint32_t ExternalAttributes = 0;
};

// Reads the central directory of an archive image's tail (`tail` holds the last bytes of the file, at least
// the end record and, for the directory, `tailOffset` is where `tail` starts in the file). Throws when the
// directory is damaged or not wholly inside `tail`. Pure, so that it can be fuzzed.
std::vector<TZipCentralEntry> ReadCentralDirectory(const std::string& tail, std::uint64_t tailOffset);

// Unpacks `zip` below the existing folder `target`. Every entry is checked before anything is written: a
// bad name, a link, a duplicate, a damaged directory or sizes beyond `limits` refuse the whole archive.
// While writing, an entry that expands beyond its declared size also fails. On failure files already
// written below `target` stay there: the caller unpacks into a staging folder and removes it.
void ExtractZipChecked(const std::string& zip, const std::string& target, const TZipLimits& limits = {});

}  // namespace zel

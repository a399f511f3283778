// File operations that need more than the standard library: modes, durable writes.
#pragma once
#include <cstdio>
#include <string>

namespace zel::platform {

// Writes `bytes` to `path` (created or truncated) and syncs it. The file gets the mode of `modeFrom` when
// that file exists, else `mode`. False on any failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode, const std::string& modeFrom = {});
// Makes the entries of `folder` durable: a file renamed into it or removed from it before the call stays so
// after a power loss. False on failure.
bool SyncFolder(const std::string& folder);
// Sets the permission bits of `path`; false on failure.
bool SetFileMode(const std::string& path, unsigned mode);
// Swaps two existing paths in one atomic step: any observer, and a crash at any moment, sees either both
// before or both after. False (nothing changed) on failure, e.g. when one of them is missing.
bool ExchangePaths(const std::string& a, const std::string& b);

// Creates `path` for writing in binary mode, refusing when anything is there already (a file, a folder, a link:
// nothing is ever written through something that exists). The caller closes it with fclose; null on failure.
std::FILE* CreateNewFile(const std::string& path);

}  // namespace zel::platform

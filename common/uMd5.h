// MD5 digests as hexadecimal text, of bytes in memory and of files.
#pragma once
#include <string>

namespace zel {

// 32 hexadecimal digits of the MD5 of `bytes`, in upper or lower case.
std::string Md5Hex(const std::string& bytes, bool upper);
// The same of the file `path`, read in pieces. Throws std::runtime_error when the file cannot be read.
std::string Md5HexOfFile(const std::string& path, bool upper);

}  // namespace zel

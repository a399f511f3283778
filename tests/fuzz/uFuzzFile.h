// Scratch files of the fuzz targets whose parser reads a file: one per process, in memory (tmpfs) where there
// is one, since ext4 flushes a truncated and rewritten file on close (about 20 ms per input).
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace zel::fuzz {

inline std::string ScratchPath(const std::string& name) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  return dir + name + "." + std::to_string(getpid());
}

// Replaces the content of `path` with the input.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace zel::fuzz

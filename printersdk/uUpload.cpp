// Helpers shared by the two upload protocols.
#include "printersdk/uUpload.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace zel::printersdk {

int ReadUploadFile(const std::string& nativePath, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::error_code ec;
  if (nativePath.empty() || !std::filesystem::exists(nativePath, ec)) return -2;
  if (std::filesystem::is_directory(nativePath, ec)) return -3;
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return -3;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return -3;
  return 0;
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zel::printersdk

// Debian packages recognised by their archive header.
#include "agent/commands/uPackageFile.h"

#include <fstream>
#include <string_view>

namespace zel {

bool IsDebianPackage(const std::string& path) {
  // The global header, then the first member's header: name (16), date (12), owner (6), group (6),
  // mode (8), size (10), and the two bytes that close every member header.
  constexpr std::string_view kMagic = "!<arch>\n";
  constexpr size_t kMemberHeader = 60;
  char head[kMagic.size() + kMemberHeader];
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(head, sizeof head)) return false;
  const std::string_view bytes(head, sizeof head);
  if (bytes.substr(0, kMagic.size()) != kMagic) return false;
  const std::string_view member = bytes.substr(kMagic.size());
  if (member.substr(58, 2) != "`\n") return false;
  std::string_view name = member.substr(0, 16);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // GNU ar ends a short name with '/'; the packaging tool's own archiver does not.
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name == "debian-binary";
}

}  // namespace zel

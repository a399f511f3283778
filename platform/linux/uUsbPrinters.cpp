// sysfs walk for USB printers: resolve each usbmisc lp* entry and climb to the USB device that carries
// idVendor/idProduct/serial. The root is a parameter so that tests can build a fake tree. Each entry's node is
// "/dev/" + DEVNAME of its uevent file (else /dev/usb/<name>); an entry without idVendor above it is left out.
#include "platform/uUsbPrinters.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/uText.h"

namespace zel::platform {
namespace fs = std::filesystem;
namespace {

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  return TrimEnd(line, "\n\r ");
}

bool ReadHex16(const fs::path& file, uint16_t& out) {
  std::string t = ReadLine(file);
  auto v = TryStrToInt<uint16_t>(t, 16);
  if (!v) return false;
  out = *v;
  return true;
}

std::string DevName(const fs::path& entry) {
  std::ifstream in(entry / "uevent");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DEVNAME=", 0) == 0) return line.substr(8);
  return {};
}

// lp2 < lp10: compare the trailing numbers when the prefixes agree.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    const long n = s.size() - i < 10 ? TryStrToInt<long>(std::string_view(s).substr(i)).value_or(-1L) : -1L;
    return std::make_pair(s.substr(0, i), n);
  };
  auto pa = split(a), pb = split(b);
  if (pa.first != pb.first || pa.second < 0 || pb.second < 0) return a < b;
  return pa.second < pb.second;
}

}  // namespace

std::vector<TUsbPrinter> FindUsbPrinters(const std::string& sysfsRoot, int* seen) {
  std::vector<TUsbPrinter> out;
  if (seen) *seen = 0;
  try {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(sysfsRoot.empty() ? "/sys" : sysfsRoot), ec);
    fs::path cls = root / "class" / "usbmisc";
    std::vector<std::string> names;
    for (fs::directory_iterator it(cls, ec), end; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (n.rfind("lp", 0) == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const auto& n : names) {
      if (seen) ++*seen;
      fs::path entry = cls / n;
      fs::path real = fs::canonical(entry, ec);
      if (ec) continue;
      TUsbPrinter p;
      p.Name = n;
      std::string dev = DevName(real);
      p.Path = dev.empty() ? "/dev/usb/" + n : "/dev/" + dev;
      // Climb from the class entry to the first folder with idVendor, staying inside the root.
      for (fs::path up = real.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        auto rel = up.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") break;
        if (fs::exists(up / "idVendor", ec) && ReadHex16(up / "idVendor", p.VendorId) &&
            ReadHex16(up / "idProduct", p.ProductId)) {
          p.UsbDevice = up.string();
          p.Serial = ReadLine(up / "serial");
          out.push_back(p);
          break;
        }
      }
    }
  } catch (...) {
    // An unreadable tree simply has no printers.
  }
  return out;
}

}  // namespace zel::platform

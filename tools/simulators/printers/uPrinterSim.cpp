// Simulator core: read loop, record, loader and fake sysfs entries.
#include "tools/simulators/printers/uPrinterSim.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zel::sim {
namespace fs = std::filesystem;
namespace {

std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v);
  return b;
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

TPrinterSim::~TPrinterSim() { Stop(); }

bool TPrinterSim::Start(const TUsbIdentity& usb) {
  Stop();
  if (!FPty.CreatePseudo()) return false;
  FUsb = usb;
  FStop = false;
  if (!FUsb.SysfsRoot.empty() && !RegisterUsb(FUsb.Name, FUsb.ProductId, FPty.PeerPath())) {
    FPty.Close();
    return false;
  }
  FThread = std::thread([this] { Run(FPty, false); });
  return true;
}

void TPrinterSim::Stop() {
  FStop = true;
  FPty.Interrupt();
  if (FLoaderPty) FLoaderPty->Interrupt();
  if (FThread.joinable()) FThread.join();
  if (FLoaderThread.joinable()) FLoaderThread.join();
  if (!FUsb.SysfsRoot.empty()) {
    UnregisterUsb(FUsb.Name);
    UnregisterUsb(FUsb.Name + "l");
  }
  FLoaderPty.reset();
  FPty.Close();
  FUsb = {};
}

std::string TPrinterSim::Path() const { return FPty.PeerPath(); }

TBytes TPrinterSim::Received() const {
  std::lock_guard lk(FLock);
  return FReceived;
}

void TPrinterSim::ClearReceived() {
  std::lock_guard lk(FLock);
  FReceived.clear();
}

bool TPrinterSim::WaitReceived(size_t count, int timeoutMs) const {
  std::unique_lock lk(FLock);
  return FChanged.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return FReceived.size() >= count; });
}

void TPrinterSim::SetRecordFile(const std::string& file) {
  std::lock_guard lk(FLock);
  FRecordFile = file;
}

TBytes TPrinterSim::Firmware() const {
  std::lock_guard lk(FLock);
  return FFirmware;
}

std::string TPrinterSim::FirmwareName() const {
  std::lock_guard lk(FLock);
  return FFirmwareName;
}

void TPrinterSim::SetFirmwareFolder(const std::string& folder) {
  std::lock_guard lk(FLock);
  FFirmwareFolder = folder;
}

void TPrinterSim::Record(const uint8_t* data, size_t length) {
  {
    std::lock_guard lk(FLock);
    FReceived.insert(FReceived.end(), data, data + length);
    if (!FRecordFile.empty()) {
      std::ofstream out(FRecordFile, std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    }
  }
  FChanged.notify_all();
}

void TPrinterSim::EnterLoader() {
  FLoader = TYmodemReceiver{};
  FInLoader = true;
  if (FUsb.SysfsRoot.empty()) return;  // a serial loader talks on the same port
  // On USB the loader is a device of its own that appears next to the printer.
  if (FLoaderThread.joinable()) FLoaderThread.join();
  FLoaderPty = std::make_unique<platform::TTtyPort>();
  if (!FLoaderPty->CreatePseudo() || !RegisterUsb(FUsb.Name + "l", FUsb.LoaderProductId, FLoaderPty->PeerPath())) {
    FInLoader = false;
    return;
  }
  FLoaderThread = std::thread([this] { Run(*FLoaderPty, true); });
}

void TPrinterSim::FinishLoader() {
  std::string folder;
  {
    std::lock_guard lk(FLock);
    FFirmware = FLoader.File();
    FFirmwareName = FLoader.FileName();
    folder = FFirmwareFolder;
  }
  if (!folder.empty() && !FFirmwareName.empty() && FFirmwareName.find('/') == std::string::npos &&
      FFirmwareName != "." && FFirmwareName != "..") {
    std::ofstream out(fs::path(folder) / FFirmwareName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(FFirmware.data()), static_cast<std::streamsize>(FFirmware.size()));
  }
  ++FFirmwareCount;
  FInLoader = false;
  FChanged.notify_all();
}

void TPrinterSim::Run(platform::TTtyPort& pty, bool loaderOnly) {
  uint8_t buf[4096];
  std::vector<uint8_t> pending;
  while (!FStop) {
    int n = pty.Read(buf, sizeof buf, 200);
    if (n < 0) break;
    if (n == 0) continue;
    Record(buf, static_cast<size_t>(n));
    std::string reply;
    if (loaderOnly) {
      FLoader.Feed(buf, static_cast<size_t>(n), reply);
      if (!FSilent && !reply.empty()) pty.Write(reply);
      if (FLoader.Done()) {
        FinishLoader();
        return;
      }
      continue;
    }
    pending.insert(pending.end(), buf, buf + n);
    size_t pos = 0;
    while (pos < pending.size()) {
      if (FInLoader && FUsb.SysfsRoot.empty()) {
        FLoader.Feed(pending.data() + pos, pending.size() - pos, reply);
        pos = pending.size();
        if (FLoader.Done()) FinishLoader();
        break;
      }
      size_t used = Consume(pending.data() + pos, pending.size() - pos, reply);
      if (used == 0) break;
      pos += used;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(pos));
    if (!FSilent && !reply.empty()) pty.Write(reply);
  }
}

bool TPrinterSim::RegisterUsb(const std::string& name, uint16_t product, const std::string& ptyPath) {
  try {
    fs::path root = fs::absolute(FUsb.SysfsRoot);
    fs::path dev = root / "devices" / ("zelsim-" + name);
    fs::path node = dev / (name + ":1.0") / "usbmisc" / name;
    fs::create_directories(node);
    fs::create_directories(root / "class" / "usbmisc");
    WriteText(dev / "idVendor", Hex4(FUsb.VendorId) + "\n");
    WriteText(dev / "idProduct", Hex4(product) + "\n");
    WriteText(dev / "serial", FUsb.Serial + "\n");
    std::string devName = ptyPath.rfind("/dev/", 0) == 0 ? ptyPath.substr(5) : ptyPath;
    WriteText(node / "uevent", "MAJOR=180\nMINOR=0\nDEVNAME=" + devName + "\n");
    fs::path link = root / "class" / "usbmisc" / name;
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_directory_symlink(node, link);
    return true;
  } catch (...) {
    return false;
  }
}

void TPrinterSim::UnregisterUsb(const std::string& name) {
  std::error_code ec;
  fs::path root = fs::absolute(FUsb.SysfsRoot, ec);
  fs::remove(root / "class" / "usbmisc" / name, ec);
  fs::remove_all(root / "devices" / ("zelsim-" + name), ec);
}

}  // namespace zel::sim

// Drive letters of the Windows paths the system uses (and the cloud sends) mapped to folders of this machine.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace zel::platform {

class TDriveMap {
 public:
  // Letters are upper case; folders are absolute and end with '/'.
  void Set(char letter, std::string folder);
  // The folder of a letter; empty when the letter is not mapped.
  std::string Folder(char letter) const;
  // Mapped letters in ascending order (the "fixed drives" of this machine).
  std::vector<char> Letters() const;
  // "D:\a\b.txt" -> "<folder of D>a/b.txt". Paths without a mapped drive letter are returned with
  // backslashes turned into '/'. Refuses (returns empty) a path with a ".." segment.
  std::string Translate(const std::string& windowsPath) const;

 private:
  std::map<char, std::string> FFolders;
};

// Serial port names ("COM3") mapped to device paths; default COMn = SerialPortDevice(n).
class TPortMap {
 public:
  void Set(const std::string& port, std::string device);
  // The device path of `port`; a name that is not COMn and has no entry is returned unchanged.
  std::string Device(const std::string& port) const;

 private:
  std::map<std::string, std::string> FDevices;  // upper-case port name -> device
};

// The system's own device path of serial port n (n from 1).
std::string SerialPortDevice(int n);

}  // namespace zel::platform

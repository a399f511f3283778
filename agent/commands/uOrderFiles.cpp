// File transfer commands: the path tree of a folder or of the drives, and the upload of terminal files
// zipped into one archive through the outside upload library.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

#include "agent/base/uSysHelpers.h"
#include "agent/cloud_api/uTrel_JSON.h"
#include "agent/commands/uOrderExecute.h"
#include "agent/commands/uZelmiraUpload.h"
#include "common/uGloFldDef.h"
#include "common/uGloType.h"
#include "common/uSafeCall.h"
#include "common/uZipArchive.h"
#include "platform/uDriveMap.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

using TJson = nlohmann::ordered_json;

bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The message sign comes from the cloud; in a local file name it may not reach another folder.
std::string SafeFileName(const std::string& sign) {
  std::string out = sign;
  for (char& c : out)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (out == "." || out == "..") out = "_";
  return out;
}

// What an archive of device files takes: a listed path that names a regular file (a link to one included).
bool Uploadable(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool Inside(const fs::path& path, const fs::path& root) {
  auto r = root.lexically_normal().string();
  auto p = path.lexically_normal().string();
  if (!r.empty() && r.back() != '/') r += '/';
  return (p + "/").rfind(r, 0) == 0;
}

}  // namespace

std::string TOrdExutClass::ExtractWindowsPath(const std::string& AEntry) {
  std::string s = AEntry.size() > 12 ? AEntry.substr(12) : std::string();
  auto replaceAll = [&s](const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  };
  replaceAll("\\/", "\\");
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  replaceAll("\\\\\\", "\\");
  return s;
}

void TOrdExutClass::GetPathTree(const TOrderMeg& AOrderMsg) {
  int status = 2;
  std::string message;
  TJson answer = {{"currentPath", AOrderMsg.StrValue}, {"fileList", TJson::array()}, {"folderList", TJson::array()}};
  try {
    static const platform::TDriveMap kNoDrives;
    const platform::TDriveMap& drives = FPorts.Drives ? *FPorts.Drives : kNoDrives;
    if (SameTextNoCase(AOrderMsg.StrValue, "/windows")) {
      std::vector<std::string> letters;
      GetFixedDrives(letters, drives);
      for (const auto& l : letters) answer["folderList"].push_back(l + ":\\");
      status = 1;
      message = JsonToText(answer);
    } else {
      // Everything after "/windows/"; a shorter text names no folder.
      std::string windowsPath = AOrderMsg.StrValue.size() > 9 ? AOrderMsg.StrValue.substr(9) : std::string();
      std::string local = drives.Translate(windowsPath);
      // A folder reached through a link that leaves its drive is not listed, nor is anything it links out to.
      std::string driveRoot = windowsPath.size() >= 2 && windowsPath[1] == ':'
                                  ? drives.Folder(static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0]))))
                                  : std::string();
      std::error_code ec;
      fs::path root = driveRoot.empty() ? fs::path() : fs::canonical(driveRoot, ec);
      fs::path folder = local.empty() || root.empty() ? fs::path() : fs::canonical(local, ec);
      if (!folder.empty() && !ec && fs::is_directory(folder) && Inside(folder, root)) {
        // Listed in name order, as the terminal's file system lists them.
        std::vector<fs::directory_entry> list(fs::directory_iterator(folder), fs::directory_iterator{});
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
        for (const auto& e : list) {
          if (e.is_symlink()) {
            fs::path target = fs::canonical(e.path(), ec);
            if (ec || !Inside(target, root)) continue;
          }
          std::string name = e.path().filename().string();
          if (e.is_regular_file())
            answer["fileList"].push_back({{"name", name}, {"size", static_cast<std::uint64_t>(e.file_size())}});
          else if (e.is_directory())
            answer["folderList"].push_back(name);
        }
        status = 1;
        message = JsonToText(answer);
        Log("云端获取路径树：获取成功");
      } else {
        Log("云端获取路径树：指定路径树不存在" + AOrderMsg.StrValue);
      }
    }
  } catch (const std::exception& e) {
    status = 2;
    message.clear();
    Log(std::string("云端获取路径树：异常: ") + e.what());
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
}

void TOrdExutClass::ZippingFiles(const std::string& AZipFile, const std::vector<std::string>& AFiles) {
  SafeRun("OrdExut-> TOrdExutClass.ZippingFiles: ", [&] {
    std::vector<TZipEntrySource> entries;
    std::set<std::string> taken;
    for (const auto& f : AFiles) {
      if (!Uploadable(f)) continue;
      // Entries are named by the file name alone; files of one name from several folders (the log's "zelLog"
      // of several days) are all kept, the later ones as "name (2).ext", "name (3).ext" and so on.
      const fs::path name = fs::path(f).filename();
      std::string entry = name.string();
      for (int n = 2; !taken.insert(entry).second; ++n)
        entry = name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string();
      entries.push_back({entry, f});
    }
    WriteZipArchive(AZipFile, entries);
  });
}

int TOrdExutClass::UpLoadFileToQiniu(const std::string& AFile, const std::string& AKey, const std::string& AToken) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(AFile, ec)) {
      Log("七牛云文件上传：指定文件不存在 " + AFile);
      return 0;
    }
    std::uintmax_t size = fs::file_size(AFile);
    // The library takes one block with a 32-bit count: a larger archive is refused rather than cut.
    if (size > std::numeric_limits<std::uint32_t>::max())
      throw std::runtime_error("文件过大 (" + std::to_string(size) + " bytes)");
    // One exact allocation for the block the library's contract asks for; nothing else is held.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(AFile.c_str(), "rb"), std::fclose);
    if (!in || std::fread(bytes.get(), 1, size, in.get()) != size) throw std::runtime_error("cannot read " + AFile);
    in.reset();
    int code = FUpload->UpLoadToQiniu(AKey, bytes.get(), static_cast<std::uint32_t>(size), AToken);
    if (code == 200)
      Log("七牛云文件上传：上传成功");
    else
      Log("七牛云文件上传：上传失败  ErrorCode " + std::to_string(code));
    return code;
  } catch (const std::exception& e) {
    Log(std::string("七牛云文件上传：异常：") + e.what());
    return 0;
  }
}

void TOrdExutClass::UpLoadDeviceFiles(const TOrderMeg& AOrderMsg) {
  int status = 2;
  std::string message;
  std::string date = LocalDateText();
  std::string key = "iot_device_file/" + DeviceData.SN + "/" + date + "/" + AOrderMsg.MsgSign + "/" + AOrderMsg.MsgSign + ".zip";
  std::string archive = UpZipPath + date + "-" + SafeFileName(AOrderMsg.MsgSign) + ".zip";
  try {
    static const platform::TDriveMap kNoDrives;
    const platform::TDriveMap& drives = FPorts.Drives ? *FPorts.Drives : kNoDrives;
    std::vector<std::string> files;
    for (const auto& entry : AOrderMsg.StrList) {
      files.push_back(drives.Translate(ExtractWindowsPath(entry)));
      Log("七牛云文件上传：待上传的文件路径为：" + entry);
    }
    if (std::none_of(files.begin(), files.end(), Uploadable)) {
      // No list, or nothing in it that can be read: an empty archive would tell the cloud the files were sent.
      message = "七牛云文件上传：没有可上传的文件，未上传任何文件";
      Log(message);
    } else {
      fs::create_directories(UpZipPath);
      ZippingFiles(archive, files);
      Log("七牛云文件上传：压缩文件路径为：" + archive);
      TQiniuInfo token;
      if (!FPorts.Cloud.GetQiniuTmpToken(token)) {
        message = "七牛云文件上传：请求七牛云临时Token交互失败,终止文件上传";
        Log(message);
      } else {
        int code = UpLoadFileToQiniu(archive, key, token.toekn);
        if (code == 200) {
          status = 1;
          std::error_code ec;
          std::uint64_t size = fs::file_size(archive, ec);
          message = JsonToText(TJson{{"url", token.url + key}, {"size", ec ? 0 : size}});
        }
        Log("七牛云文件上传：文件上传结果:" + std::to_string(code) + "\r" + "URl：" + token.url + key + "\r");
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("七牛云文件上传：异常：") + e.what());
  }
  std::error_code ec;
  fs::remove(archive, ec);
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
}

}  // namespace zel

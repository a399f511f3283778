// Files brought to the terminal by command: an application installed silently (`installApp`) and a list of
// files delivered into the distribution folder (`filesDistribute`).
#include <cctype>
#include <filesystem>
#include <sstream>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The silent switches of the common Windows installer families, given to an installer that is no package.
const std::vector<std::string> kSilentArgs = {"/verysilent", "/silent", "/norestart", "/S",       "/s",
                                              "/quiet",      "/q:a",    "/r:n",       "/U",       "/N",
                                              "/Z",          "/passive", "/norestart", "/qn", "REBOOT=Suppress"};

bool SameHex(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += a + " ";
  return s;
}

}  // namespace

void TOrdExutClass::InstallApp(const TOrderMeg& AOrderMsg) {
  const auto& info = AOrderMsg.InstallerInfo;
  int status = 2;
  std::string message;
  std::lock_guard lock(InstallLock);
  std::string file;
  try {
    fs::create_directories(AppPackagesPath);
    file = SetFilePathByUrl(info.filesUrl, AppPackagesPath);
    Log("云端应用安装：正在下载应用安装包文件:" + info.filesUrl + "\r" + "到：" + file);
    if (file.empty() || !DownloadFile(info.filesUrl, file, 5)) {
      message = "云端应用安装：安装包下载失败";
      Log(message);
    } else {
      Log("云端应用安装：应用安装包下载成功");
      if (!SameHex(FileMD5(file, false), info.md5)) {
        fs::remove(file);
        message = "云端应用安装：安装包文件不完整，md5校验失败，文件已删除";
        Log(message);
      } else {
        const bool package = fs::path(file).extension() == ".deb";
        Log("云端应用安装：应用安装包md5校验完毕, 正在安装, 安装指令：" +
            (package ? Joined(Settings.PackageCommand) : Joined(kSilentArgs)));
        RunCmdLine(file, kSilentArgs);
        status = 1;
        message = "云端应用安装：应用安装包静默安装完毕";
        Log(message);
      }
    }
  } catch (const std::exception& e) {
    Log(std::string("云端应用安装：应用安装出现异常: ") + e.what());
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
  std::error_code ec;
  if (!file.empty() && fs::exists(file, ec)) {
    fs::remove(file, ec);
    Log("云端应用安装：静默安装执行完成，文件已删除");
  }
}

void TOrdExutClass::DistributeFiles(const TOrderMeg& AOrderMsg) {
  int status = 2;
  std::string message;
  std::lock_guard lock(FileDistributeLock);
  try {
    fs::create_directories(DownLoadFilesPath);
    std::string failed;
    std::stringstream list(AOrderMsg.StrValue);
    std::string address;
    while (std::getline(list, address, ',')) {
      std::string file = SetFilePathByUrl(address, DownLoadFilesPath);
      if (!file.empty() && DownloadFile(address, file, 5)) {
        Log("云端文件下载：文件下载成功!");
      } else {
        Log("云端文件下载：文件下载失败!");
        failed += address + ";";
      }
    }
    status = 1;
    message = failed.empty() ? "云端文件下载：文件下载执行完成！"
                             : "云端文件下载：文件下载执行完成！但以下链接下载失败->" + failed;
    Log(message);
  } catch (const std::exception& e) {
    message = std::string("云端文件下载：异常：") + e.what();
    Log(message);
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
}

}  // namespace zel

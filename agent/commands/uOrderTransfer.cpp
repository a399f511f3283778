// Files brought to the terminal by command: an application installed silently (`installApp`) and a list of
// files delivered into the distribution folder (`filesDistribute`).
#include <cctype>
#include <filesystem>
#include <sstream>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "agent/commands/uPackageFile.h"
#include "common/uGloFldDef.h"
#include "core/uText.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The silent switches of the common Windows installer families, given to an installer that is no package.
const std::vector<std::string> kSilentArgs = {"/verysilent", "/silent", "/norestart", "/S",       "/s",
                                              "/quiet",      "/q:a",    "/r:n",       "/U",       "/N",
                                              "/Z",          "/passive", "/norestart", "/qn", "REBOOT=Suppress"};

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
  // Set once the installer runs: from then on the file belongs to its installing process until that ends.
  bool handedOver = false;
  bool ended = false;
  try {
    fs::create_directories(AppPackagesPath);
    file = SetFilePathByUrl(info.filesUrl, AppPackagesPath);
    Log("云端应用安装：正在下载应用安装包文件:" + info.filesUrl + "\r" + "到：" + file);
    if (DownloadAndCheck(info.filesUrl, file, info.md5,
                         {"云端应用安装：安装包下载失败", "云端应用安装：应用安装包下载成功",
                          "云端应用安装：安装包文件不完整，md5校验失败，文件已删除"},
                         message)) {
      const bool package = IsDebianPackage(file);
      Log("云端应用安装：应用安装包md5校验完毕, 正在安装, 安装指令：" +
          (package ? Joined(Settings.PackageCommand) : Joined(kSilentArgs)));
      handedOver = true;
      ended = RunCmdLine(file, kSilentArgs, TInstallerFile::RemoveWhenEnded);
      status = 1;
      message = "云端应用安装：应用安装包静默安装完毕";
      Log(message);
    }
  } catch (const std::exception& e) {
    Log(std::string("云端应用安装：应用安装出现异常: ") + e.what());
    // An installer that failed has ended (or never started); one whose start failed leaves its file here.
    ended = true;
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
  std::error_code ec;
  if (handedOver && !ended) {
    // Still installing: its wrapper removes the file when the installer ends.
    Log("云端应用安装：安装程序仍在运行，安装结束后删除安装包");
  } else if (!file.empty() && (handedOver || fs::exists(file, ec))) {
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

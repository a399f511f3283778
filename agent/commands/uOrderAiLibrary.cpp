// AI library synchronisation: state report, upload to the object store, and replacement from a package.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uAiLibraryFolder.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "common/uGloType.h"
#include "common/uZipArchive.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

bool Exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

void TOrdExutClass::UpAiIdentifyFile(const TOrderMeg& AOrderMsg) {
  if (AOrderMsg.IntValue == 2) {
    Log("AI库状态同步：正在获取AI识别库状态");
    std::string state, message;
    try {
      if (!Exists(AIFeaturePath)) {
        message = "AI库状态同步：AI特征文件库不存在：" + AIFeaturePath;
      } else if (!Exists(AIFeatureFile)) {
        message = "AI库状态同步：AI特征文件不存在：" + AIFeatureFile;
      } else {
        state = "1";
        message = "AI库状态同步：AI识别库正常";
      }
    } catch (const std::exception& e) {
      message = std::string("AI库状态同步：AI识别库状态获取异常:") + e.what();
    }
    Log(message);
    FPorts.Cloud.UpAiIdentifyFileQiniuUrl("", state);
    FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, 1, message);
    return;
  }
  if (AOrderMsg.IntValue != 1) return;

  Log("AI库上传： 正在进行AI识别库上传");
  int status = 2;
  std::string message;
  std::string key = "ai_file/" + DeviceData.SN + "/" + LocalDateText() + "/" + AOrderMsg.MsgSign + ".zip";
  std::lock_guard lock(AiLibraryLock);
  if (!Exists(AIFeaturePath)) {
    message = "AI库上传： AI特征文件库不存在：" + AIFeaturePath;
    Log(message);
  } else if (!Exists(AIFeatureFile)) {
    message = "AI库上传： AI特征文件不存在：" + AIFeatureFile;
    Log(message);
  } else {
    try {
      bool zipped = false;
      try {
        zipped = ZipDirectory(AIDataUpZip, AIFeaturePath, AIDataPath);
      } catch (const std::exception& e) {
        Log(std::string("AI库上传： AI特征文件库压缩失败: ") + e.what());
      }
      if (!zipped) {
        message = "AI库上传： AI特征文件库压缩失败";
        Log(message);
      } else {
        Log("AI库上传： AI特征文件库压缩成功");
        AddToZipArchive(AIDataUpZip, {{"zelAIFeature", AIFeatureFile}});
        Log("AI库上传： AI特征文件压缩成功");
        TQiniuInfo token;
        if (!FPorts.Cloud.GetQiniuPermanentToken(token)) {
          message = "AI库上传： 请求七牛云永久Token交互失败,终止文件上传";
          Log(message);
        } else {
          int code = UpLoadFileToQiniu(AIDataUpZip, key, token.toekn);
          if (code == 200 && FPorts.Cloud.UpAiIdentifyFileQiniuUrl(token.url + key, "1")) {
            status = 1;
            message = "AI库上传： 文件上传七牛云成功";
            Log(message);
          }
          Log("AI库上传： 文件上传七牛云结果:" + std::to_string(code) + "\r" + "URl：" + token.url + key + "\r");
        }
      }
    } catch (const std::exception& e) {
      message = std::string("AI库上传： 异常: ") + e.what();
      Log(message);
    }
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
  std::error_code ec;
  fs::remove(AIDataUpZip, ec);
}

int TOrdExutClass::ReplaceAiLibrary(const std::string& AZipFile, const std::string& AVersion, std::string& AMessage) {
  if (!IsZipArchive(AZipFile)) {
    std::error_code ec;
    fs::remove(AZipFile, ec);
    AMessage = "AI库下载：压缩包格式错误,文件已删除";
    Log(AMessage);
    return 2;
  }
  TZipLimits limits;
  limits.MaxExpandedBytes = FPorts.AiMaxExpandedBytes;
  try {
    TAiLibraryFolder(AIDataPath, limits).Replace(AZipFile);
  } catch (const EAiLibraryLocal&) {
    throw;  // not the package's fault: reported as any error of the replacement ("AI库下载：异常: ")
  } catch (const std::exception& e) {
    // A refused package changes nothing: the old library is still whole. The cloud gets the message it
    // knows for a bad package; the log says why.
    Log(std::string("AI库下载：异常: ") + e.what());
    std::error_code ec;
    fs::remove(AZipFile, ec);
    AMessage = "AI库下载：压缩包格式错误,文件已删除";
    Log(AMessage);
    return 2;
  }
  if (!Exists(AIResetFile)) {
    if (std::FILE* f = std::fopen(AIResetFile.c_str(), "wb")) std::fclose(f);
  }
  AMessage = "AI库下载：替换完成,当前版本 ：" + AVersion;
  Log(AMessage);
  return 1;
}

void TOrdExutClass::DownloadAiLibrary(const TOrderMeg& AOrderMsg) {
  int status = 2;
  std::string message;
  {
    std::lock_guard lock(AiLibraryLock);
    try {
      fs::create_directories(AiLibraryPath);
      if (!DownloadFile(AOrderMsg.StrValue, AIDataDownZip, 5)) {
        message = "AI库下载：压缩包下载失败";
        Log(message);
      } else {
        status = ReplaceAiLibrary(AIDataDownZip, GetFileNameByUrl(AOrderMsg.StrValue), message);
      }
    } catch (const std::exception& e) {
      Log(std::string("AI库下载：异常: ") + e.what());
    }
    std::error_code ec;
    fs::remove(AIDataDownZip, ec);
  }
  FPorts.Cloud.ReplyMessage(AOrderMsg.MsgSign, status, message);
}

void TOrdExutClass::RecoverAiLibrary() {
  try {
    if (!AIDataPath.empty()) TAiLibraryFolder(AIDataPath, TZipLimits{}).Recover();
  } catch (const std::exception& e) {
    Log(std::string("TOrdExutClass.RecoverAiLibrary: ") + e.what());
  }
}

}  // namespace zel

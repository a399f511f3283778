// The folder tree of both programs.
#include "common/uGloFldDef.h"

#include <filesystem>
#include <stdexcept>

namespace zel {

std::string AppPath, AppFilesPath, AppLogPath, ServiceLogPath, ConfigPath, ConfigFile, AgentSettingsFile, UpZipPath,
    CloudDownLoadPath, ReplyQueuePath, WallpaperPath, DownloadRootPath, DownLoadFilesPath, AppPackagesPath,
    AiLibraryPath, AIDataPath, AIFeaturePath, AIFeatureFile, AIDataDownZip, AIDataUpZip, AIResetFile;

namespace {

void Create(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    throw std::runtime_error("cannot create folder " + folder + (ec ? ": " + ec.message() : std::string()));
}

}  // namespace

void ComposeFolderPaths(const std::string& appPath, const platform::TDriveMap& drives) {
  AppPath = appPath.empty() || appPath.back() == '/' ? appPath : appPath + "/";
  AppFilesPath = AppPath + "AppFiles/";
  AppLogPath = AppFilesPath + "AppLog/";
  ServiceLogPath = AppFilesPath + "ServiceLog/";
  ConfigPath = AppFilesPath + "Config/";
  ConfigFile = ConfigPath + "Config.ini";
  AgentSettingsFile = ConfigPath + "Agent.ini";
  UpZipPath = AppFilesPath + "UpZip/";
  CloudDownLoadPath = AppFilesPath + "CloudDownLoad/";
  ReplyQueuePath = AppFilesPath + "ReplyQueue/";
  WallpaperPath = CloudDownLoadPath + "DesktopWallpaper/";
  DownloadRootPath = drives.Translate("D:\\zelWinCloudDownload\\");
  if (DownloadRootPath.empty()) throw std::runtime_error("drive D is not mapped to a folder");
  DownLoadFilesPath = DownloadRootPath + "DownLoadFiles/";
  AppPackagesPath = DownloadRootPath + "AppPackages/";
  AiLibraryPath = DownloadRootPath + "AiLibrary/";
  AIDataPath = AiLibraryPath + "AIData/";
  AIFeaturePath = AIDataPath + "AIFeature/";
  AIFeatureFile = AIDataPath + "zelAIFeature";
  AIDataDownZip = AiLibraryPath + "AIDataDown.zip";
  AIDataUpZip = AiLibraryPath + "AIDataUp.zip";
  AIResetFile = AiLibraryPath + "Reset";
}

void InitFolderPaths(const std::string& appPath, const platform::TDriveMap& drives) {
  ComposeFolderPaths(appPath, drives);
  for (const std::string* f : {&AppFilesPath, &AppLogPath, &ConfigPath, &UpZipPath, &CloudDownLoadPath, &WallpaperPath,
                               &DownloadRootPath, &DownLoadFilesPath, &AppPackagesPath, &AiLibraryPath})
    Create(*f);
}

void InitCollectorFolderPaths(const std::string& appPath) {
  AppPath = appPath.empty() || appPath.back() == '/' ? appPath : appPath + "/";
  AppFilesPath = AppPath + "AppFiles/";
  ServiceLogPath = AppFilesPath + "ServiceLog/";
  ConfigPath = AppFilesPath + "Config/";
  ConfigFile = ConfigPath + "Config.ini";
  AgentSettingsFile = ConfigPath + "Agent.ini";
  for (const std::string* f : {&AppFilesPath, &ServiceLogPath, &ConfigPath}) Create(*f);
}

}  // namespace zel

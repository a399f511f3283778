// Global path values of the agent and the collector. Every folder value ends with '/'. Built once at start-up
// and read-only afterwards. Windows drive paths are translated through the drive map.
#pragma once
#include <string>

#include "platform/uDriveMap.h"

namespace zel {

extern std::string AppPath;            // folder of the running executable
extern std::string AppFilesPath;       // AppPath + "AppFiles/"
extern std::string AppLogPath;         // AppFilesPath + "AppLog/"  (agent's log root)
extern std::string ServiceLogPath;     // AppFilesPath + "ServiceLog/"  (collector's log root)
extern std::string ConfigPath;         // AppFilesPath + "Config/"
extern std::string ConfigFile;         // ConfigPath + "Config.ini"
extern std::string AgentSettingsFile;  // ConfigPath + "Agent.ini"
extern std::string UpZipPath;          // AppFilesPath + "UpZip/"
extern std::string CloudDownLoadPath;  // AppFilesPath + "CloudDownLoad/"
extern std::string ReplyQueuePath;     // AppFilesPath + "ReplyQueue/"  (created with its first entry)
extern std::string WallpaperPath;      // CloudDownLoadPath + "DesktopWallpaper/"
extern std::string DownloadRootPath;   // "D:\zelWinCloudDownload\" through the drive map
extern std::string DownLoadFilesPath;  // DownloadRootPath + "DownLoadFiles/"
extern std::string AppPackagesPath;    // DownloadRootPath + "AppPackages/"
extern std::string AiLibraryPath;      // DownloadRootPath + "AiLibrary/"
extern std::string AIDataPath;         // AiLibraryPath + "AIData/"
extern std::string AIFeaturePath;      // AIDataPath + "AIFeature/"
extern std::string AIFeatureFile;      // AIDataPath + "zelAIFeature"
extern std::string AIDataDownZip;      // AiLibraryPath + "AIDataDown.zip"
extern std::string AIDataUpZip;        // AiLibraryPath + "AIDataUp.zip"
extern std::string AIResetFile;        // AiLibraryPath + "Reset"

// Composes the values for a program in `appPath` without creating anything (the agent's table).
void ComposeFolderPaths(const std::string& appPath, const platform::TDriveMap& drives);
// Composes and creates the agent's folders in table order. Throws std::runtime_error naming the folder that
// could not be created.
void InitFolderPaths(const std::string& appPath, const platform::TDriveMap& drives);
// The collector's folders: AppFiles, ServiceLog, Config (created).
void InitCollectorFolderPaths(const std::string& appPath);

}  // namespace zel

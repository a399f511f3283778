// The desktop wallpaper: the cloud's picture, checked by its MD5, or the default picture, set through the
// platform layer: by the system's own call, or through the configured wallpaper command ([Desktop]
// WallpaperCommand) run in the desktop user's session (its bus, as its user), since the command changes that
// user's settings; where there is no such session to reach, the change fails rather than succeeding on nobody's
// screen.
#include <cctype>
#include <cstring>
#include <filesystem>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "common/uGloFldDef.h"
#include "core/uText.h"
#include "common/uSafeCall.h"
#include "platform/uDesktopSession.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

constexpr auto kWallpaperToolWait = std::chrono::seconds(30);

// file:// URI of an absolute path: every byte outside the unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Replaced(std::string s, const std::string& what, const std::string& with) {
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) s.replace(p, what.size(), with);
  return s;
}

}  // namespace

bool TOrdExutClass::SetDesktopWallpaper(const std::string& picture) {
  const std::string prefix = "OrdExut-> TOrdExutClass.SetDesktopWallpaper: ";
  return SafeCall(prefix, false, [&] {
    std::error_code ec;
    if (!fs::exists(picture, ec)) Log("TOrdExutClass.SetDesktopWallpaper: 壁纸图片不存在");
    const std::string path = fs::absolute(picture).string();
    std::vector<std::string> argv;
    for (const auto& a : Settings.WallpaperCommand) argv.push_back(Replaced(Replaced(a, "%u", FileUri(path)), "%f", path));
    platform::SetDesktopWallpaper(Settings.DesktopSession, path, argv, kWallpaperToolWait, StopToken());
    return true;
  });
}

void TOrdExutClass::GetAndSetDesktopWallpaper() {
  int status = 2;
  std::string message;
  TWallpaperInfo info;
  try {
    if (!FPorts.Cloud.GetSourAddr("custom_wallpaper", info)) {
      message = "云端壁纸下载：壁纸获取通信交互失败，更新壁纸终止";
      Log(message);
    } else if (!info.filesUrl.empty()) {
      std::lock_guard lock(WallpaperLock);
      fs::create_directories(WallpaperPath);
      const std::string picture = WallpaperPath + "DesktopWallpaper.jpg";
      // The desktop shows the picture from its file, so the current one stays in place until its successor
      // has arrived whole: the download goes to a name of its own and replaces it only after the check.
      const std::string arriving = picture + ".new";
      if (DownloadAndCheck(info.filesUrl, arriving, info.md5,
                           {"云端壁纸下载：壁纸下载失败", "云端壁纸下载：壁纸下载成功",
                            "云端壁纸下载：下载的壁纸不完整，md5校验失败，文件已删除"},
                           message)) {
        Log("云端壁纸下载：下载的壁纸完整，md5校验成功");
        fs::rename(arriving, picture);
        if (SetDesktopWallpaper(picture)) {
          status = 1;
          message = "云端壁纸下载：壁纸替换成功";
        } else {
          message = "云端壁纸下载：壁纸替换失败，壁纸不存在或其他";
        }
        Log(message);
      }
    } else {
      Log("云端壁纸下载：壁纸url路径为空，可能壁纸作废/路径获取失败，替换默认壁纸");
      std::error_code ec;
      if (fs::exists(Settings.DefaultWallpaper, ec)) {
        if (SetDesktopWallpaper(Settings.DefaultWallpaper)) {
          status = 1;
          message = "云端壁纸下载：默认壁纸替换成功";
        } else {
          message = "云端壁纸下载：默认壁纸替换失败: 检查SetDesktopWallpaper的错误";
        }
      } else {
        message = "云端壁纸下载：默认壁纸替换失败 ： 默认壁纸不存在";
      }
      Log(message);
    }
  } catch (const std::exception& e) {
    message = std::string("云端壁纸下载：壁纸替换出现异常") + e.what();
    Log(message);
  }
  FPorts.Cloud.ReplyMessage(info.MsgSign, status, message);
}

void TOrdExutClass::SystemCustomizing(const TOrderMeg& AOrderMsg) {
  SafeRun("OrdExut-> TOrdExutClass.SystemCustomizing: ", [&] {
    if (SameText(AOrderMsg.StrValue, "custom_wallpaper")) GetAndSetDesktopWallpaper();
  });
}

}  // namespace zel

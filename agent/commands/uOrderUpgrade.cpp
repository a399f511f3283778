// The agent's own upgrade (`ota`, the post-connect check, the tray's version row) and the start of every
// installer.
//
// An installer must outlive the agent: a package that upgrades the agent restarts its service, which ends what
// the service started. The platform runs it outside the agent's service; it gets an argument vector, so a name
// from the cloud cannot change the command.
//
// The installer file must stay until its installing process has ended, which may be long after the agent
// stopped waiting, or after the agent itself was restarted by the package. So the process that sees the end
// removes it: a small command around the installer, living in the installer's unit or session (the platform's).
#include <cctype>
#include <filesystem>

#include "agent/base/uSysHelpers.h"
#include "agent/commands/uOrderExecute.h"
#include "agent/commands/uPackageFile.h"
#include "agent/commands/ufrmAppUpdate.h"
#include "common/uAppVersion.h"
#include "common/uGloFldDef.h"
#include "core/uText.h"
#include "platform/uChildProcess.h"
#include "platform/uMainLoop.h"
#include "platform/uOsProcess.h"
#include "platform/uUserInterface.h"

namespace zel {

namespace fs = std::filesystem;

bool TOrdExutClass::StartDetached(const std::vector<std::string>& installer, const std::string& file,
                                  TInstallerFile after) {
  auto r = platform::RunInstallerOutsideService("zel-install-" + NewGuidText(), installer, file,
                                                after == TInstallerFile::RemoveWhenEnded, Settings.InstallerWait,
                                                StopToken());
  if (!r.Failure.empty()) throw std::runtime_error(installer.front() + " cannot be started: " + r.Failure);
  if (!r.Started) throw std::runtime_error(installer.front() + " cannot be started");
  // Still running after the wait is no failure: large installers take long, and the reply must not wait.
  if (r.Exited && r.ExitCode != 0)
    throw std::runtime_error(installer.front() + " ended with exit code " + std::to_string(r.ExitCode));
  return r.Exited;
}

bool TOrdExutClass::RunCmdLine(const std::string& file, const std::vector<std::string>& args, TInstallerFile after) {
  const std::string path = fs::absolute(file).string();
  std::vector<std::string> argv;
  if (IsDebianPackage(path)) {
    argv = Settings.PackageCommand;
    if (argv.empty()) throw std::runtime_error("no package command set");
    argv.push_back(path);
  } else {
    // A downloaded file is not executable until told so.
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
  }
  return StartDetached(argv, path, after);
}

void TOrdExutClass::ShowUserMessageIfNeed(bool show, const std::string& AMessage) {
  if (!show || !Settings.Ui) return;
  FPorts.Loop.Invoke([&] { Settings.Ui->ShowMessage(AMessage); });
}

bool TOrdExutClass::AskUpgrade(const std::string& version, const std::string& notes) {
  bool answer = false;
  if (!Settings.Ui) return answer;
  const std::string text = std::string("当前版本v") + AppVersion + "\r\n升级版本v" + version + "\r\n" + "更新内容：" +
                           "\r\n" + notes + "\r\n";
  // On the main thread, which alone opens and frees the prompt, so the open one is seen there without a lock.
  FPorts.Loop.Invoke([&] {
    if (TfrmAppUpdate::Open()) {
      Log("终端服务更新：升级弹窗重复弹出, 本次弹窗已取消");
      return;
    }
    TfrmAppUpdate dialog(*Settings.Ui);
    dialog.MessageDialog("Zelora终端服务升级提示", text, [&answer](bool yes) { answer = yes; });
  });
  return answer;
}

int TOrdExutClass::SoftwareUpgrade(bool AshowNoUpdateNote) {
  TUpgrdPackInfo info;
  auto fail = [&](const std::string& message) {
    Log(message);
    FPorts.Cloud.ReplyMessage(info.MsgSign, 2, message);
  };
  try {
    if (!FPorts.Cloud.GetUpgradePackMsgFormService(info)) {
      fail("终端服务更新：请求软件更新包交互失败, 终止软件更新");
      ShowUserMessageIfNeed(AshowNoUpdateNote, "更新信息获取失败，请重试。");
      return 0;
    }
    if (info.status != "1000" || SameText(info.version, AppVersion)) {
      fail("终端服务更新：当前版本已最新，没有升级包，状态码status：" + info.status);
      ShowUserMessageIfNeed(AshowNoUpdateNote, "当前版本已最新");
      return 0;
    }
    bool upgrade = false;
    if (info.isforce != 0) {
      Log("终端服务更新：强制更新");
      upgrade = true;
    } else {
      Log("终端服务更新：非强制更新");
      upgrade = AskUpgrade(info.version, info.sNotes);
    }
    if (!upgrade) {
      fail("终端服务更新：用户选择不更新");
      ShowUserMessageIfNeed(AshowNoUpdateNote, "用户取消更新");
      return 0;
    }
    std::string file;
    bool downloaded = false;
    {
      std::lock_guard lock(UpgradeLock);
      fs::create_directories(AppPackagesPath);
      file = SetFilePathByUrl(info.filesUrl, AppPackagesPath);
      downloaded = !file.empty() && DownloadFile(info.filesUrl, file, 5);
    }
    if (!downloaded) {
      fail("终端服务更新：更新包文件下载失败");
      return 0;
    }
    Log("终端服务更新：更新包文件下载成功: " + file);
    FPorts.Cloud.ReplyMessage(info.MsgSign, 1, "");
    bool trayWasVisible = false;
    if (Settings.Ui) FPorts.Loop.Invoke([&] {
      trayWasVisible = Settings.Ui->TrayVisible();
      Settings.Ui->SetTrayVisible(false);
    });
    try {
      // The package stays for another try when its install fails.
      RunCmdLine(file, {"/verysilent"}, TInstallerFile::RemoveWhenInstalled);
    } catch (const std::exception& e) {
      // The reply went already; the failed start is for the log. The agent goes on running, so its icon
      // comes back.
      Log(std::string("终端服务更新：异常: ") + e.what());
      if (trayWasVisible) FPorts.Loop.Invoke([&] { Settings.Ui->SetTrayVisible(true); });
    }
  } catch (const std::exception& e) {
    fail(std::string("终端服务更新：异常: ") + e.what());
  }
  return 0;
}

}  // namespace zel

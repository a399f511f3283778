// The command executor: parses a command text of the cloud into a TOrderMeg, looks its word up in the command
// table and runs the action on a command thread; every command is answered through the Open API.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/commands/uOrderMeg.h"
#include "agent/commands/uOrderPorts.h"
#include "agent/commands/uOrderThreads.h"
#include "platform/uDesktopSession.h"

namespace zel {

namespace platform {
class TMainLoop;
class TDisplay;
class TSoundVolume;
class TDriveMap;
class TUserInterface;
}  // namespace platform

class TZelmiraUpload;

using TOrdExutRevEvent = std::function<void(const std::string& RevStr)>;

// The collaborators of the executor. The references must outlive the executor. `Display` and `Sound` may be
// null on a terminal without a screen or sound server: the brightness and volume commands then fail (status 2).
struct TOrdExutPorts {
  IOrderCloud& Cloud;
  IAppCollector& Apps;
  platform::TMainLoop& Loop;  // the volume change runs on it
  platform::TDisplay* Display = nullptr;
  platform::TSoundVolume* Sound = nullptr;
  // Windows paths of the cloud become local paths through it; null: no drive is mapped.
  const platform::TDriveMap* Drives = nullptr;
  // The outside upload library; empty: uploads fail.
  std::string UploadLibrary = {};
  // An AI library package may not unpack to more than this.
  std::uint64_t AiMaxExpandedBytes = 4ull << 30;
};

// Settings of the file commands (downloads, installs, wallpaper, upgrade); start-up fills them from Agent.ini.
struct TOrdExutSettings {
  std::string CaFile;  // PEM bundle trusted for HTTPS downloads instead of the system roots; empty: system roots
  // A downloaded ".deb" is installed with this program and arguments, the package's absolute path appended.
  std::vector<std::string> PackageCommand;
  // Sets the wallpaper; "%f" in an argument becomes the picture's absolute path, "%u" its file:// URI.
  std::vector<std::string> WallpaperCommand;
  std::string DefaultWallpaper;  // the picture set when the cloud offers none
  // The desktop user's session the wallpaper command runs in; without one the wallpaper cannot be changed.
  platform::TDesktopSession DesktopSession;
  // The pauses between download attempts are 2, 4, 8, 8, 8 units.
  std::chrono::milliseconds RetryPauseUnit{1000};
  // How long an installer is waited for before the command answers.
  std::chrono::milliseconds InstallerWait{60000};
  // A download is refused when what the server announces would leave less than this free on the target drive.
  std::uint64_t DriveReserveBytes = 200ull << 20;
  // The prompt and the notices of the upgrade; null: no prompt can be shown (a non-forced offer is declined).
  platform::TUserInterface* Ui = nullptr;
};

class TOrdExutClass {
 public:
  explicit TOrdExutClass(TOrdExutPorts ports, TOrderThreads::TLimits limits = {});
  // Refuses new commands, asks the running ones to stop and waits for them; then the locks go.
  ~TOrdExutClass();
  TOrdExutClass(const TOrdExutClass&) = delete;
  TOrdExutClass& operator=(const TOrdExutClass&) = delete;

  // Fills `AOrderMeg` from a command text. True when a command word was recognised and its value read.
  // Never throws.
  bool OrderJsonAnalysis(const std::string& AsOrderJson, TOrderMeg& AOrderMeg);
  // Runs the command named by `AOrderMsg.OrderName` (compared without regard to case) and sends its reply.
  // A word outside the table does nothing. Runs on the calling thread; never throws.
  void OrderExecute(const TOrderMeg& AOrderMsg);

  // The command channel's entry: analyses and executes `AsOrderJson` on a command thread and returns at
  // once. False when the command was not started (shutdown begun, or too many commands waiting).
  bool StartOrder(std::string AsOrderJson);
  // Runs `job` on a tracked command thread (post-connect steps, the user's upgrade check). False when refused.
  bool StartTask(std::function<void(std::stop_token)> job);

  // Refuses new commands and asks the running ones to stop (their waits and transfers end early); does not
  // wait. The destructor waits. Safe to call more than once.
  void BeginShutdown();
  // Triggered by BeginShutdown; long operations of the commands watch it.
  std::stop_token StopToken() const { return FThreads.StopToken(); }

  // Settings commands. Each answers 1 (done) or 2 (error).
  int SetBrightness(int32_t level);
  int SetSystemVolume(int32_t step);
  int SetSystemShutDown(int32_t seconds);
  int SetSystemRestar(int32_t seconds);
  int CancelSystemShutDown();
  // Collects the installed applications and uploads them as "checkApp". 1 done, 2 error.
  int ReUploadApp();

  // File transfer commands; each replies itself.
  void GetPathTree(const TOrderMeg& AOrderMsg);
  void UpLoadDeviceFiles(const TOrderMeg& AOrderMsg);
  // Writes `AZipFile` anew with every listed path that is a file, each under its bare file name. Never throws.
  void ZippingFiles(const std::string& AZipFile, const std::vector<std::string>& AFiles);
  // The Windows path inside one `downloadFilePath` element as the cloud writes it (JSON text with quotes).
  static std::string ExtractWindowsPath(const std::string& AEntry);
  // Uploads the file through the upload library; its status (200: stored), 0 for a missing file or an error.
  int UpLoadFileToQiniu(const std::string& AFile, const std::string& AKey, const std::string& AToken);

  // AI library: `IntValue` 2 reports its state, 1 uploads it; other values do nothing. Replies itself.
  void UpAiIdentifyFile(const TOrderMeg& AOrderMsg);
  // Downloads the package at `StrValue` and swaps it in as the library. Replies itself.
  void DownloadAiLibrary(const TOrderMeg& AOrderMsg);
  // Swaps the downloaded package `AZipFile` in as the library (steps 3 to 5 of the replacement); the status
  // (1 replaced, 2 refused) and the message. The old library stays whole on any failure.
  int ReplaceAiLibrary(const std::string& AZipFile, const std::string& AVersion, std::string& AMessage);
  // Clears what an interrupted replacement left; start-up calls it before the first command.
  void RecoverAiLibrary();
  // Downloads `URL` into `FileName` (a full path) with at most `MaxRetries` attempts, resuming where the
  // server accepts ranges and the file has not changed meanwhile. The file appears under its name only when
  // whole and of the size the server announced; a file already there is replaced in one rename only then, so a
  // failed or abandoned download leaves it as it was and adds nothing. Refused when the announced size would
  // not leave Settings.DriveReserveBytes free. Ends early when the executor shuts down. Never throws.
  bool DownloadFile(const std::string& URL, const std::string& FileName, int MaxRetries);
  // What a checked download logs at each outcome; Failed and Mismatch are also the reply's message.
  struct TCheckedDownloadTexts {
    std::string Failed;      // the download failed, or there is no file name
    std::string Downloaded;  // the file arrived
    std::string Mismatch;    // its MD5 is not the announced one: the file is deleted
  };
  // Downloads `URL` into `FileName` (five attempts) and compares the file's MD5 with `Md5` (either case). True
  // on a match, the file kept; otherwise `AMessage` gets the outcome's text (logged), and a file that arrived
  // with another digest is deleted. An empty `FileName` is a failed download.
  bool DownloadAndCheck(const std::string& URL, const std::string& FileName, const std::string& Md5,
                        const TCheckedDownloadTexts& texts, std::string& AMessage);
  // True when a HEAD request answers "Accept-Ranges: bytes". Throws when the server cannot be reached.
  bool IsServerSupportsRangeRequests(const std::string& URL);
  // `folder` (ends with '/') + the last part of the address; empty when either is empty, or when that part is
  // not a plain file name (".", "..", separators, control characters, also once percent-decoded).
  std::string SetFilePathByUrl(const std::string& url, const std::string& folder);
  // The last "/"-separated part of the address, taken unchanged; empty for an empty address.
  std::string GetFileNameByUrl(const std::string& url);
  static std::string FormatFileSize(int64_t bytes);
  // True when `name` can be used as a file name inside a folder, as received and once percent-decoded.
  static bool IsPlainFileName(const std::string& name);
  // What a download does with the answer to its request for the bytes from `offset` on: write the body after
  // the bytes it has, start its file again (the range was ignored and the whole file comes), or refuse the
  // answer (a partial answer that does not start where it asked, or whose Content-Range is unreadable).
  enum class TRangeAnswer { Append, Restart, Refuse };
  static TRangeAnswer JudgeRangeAnswer(int64_t offset, long status, const std::string& contentRange);

  // Installs the application of `installApp` and replies.
  void InstallApp(const TOrderMeg& AOrderMsg);
  // Downloads every address of `filesDistribute` into the distribution folder and replies.
  void DistributeFiles(const TOrderMeg& AOrderMsg);
  // When an installer file goes, always only once its installing process has ended (whoever sees the end,
  // the agent or the installer's own wrapper, removes it): after any end, or only after a successful install.
  enum class TInstallerFile { RemoveWhenEnded, RemoveWhenInstalled };
  // Starts an installer outside the agent's process group and service, so that it survives the agent's
  // restart, and waits for it at most InstallerWait. A Debian package (recognised by its content) goes through
  // PackageCommand; any other file is run with `args`. True when the installer ended within the wait (its file
  // is then dealt with); false while it still runs. Throws when it cannot start or ended with a failure.
  bool RunCmdLine(const std::string& file, const std::vector<std::string>& args,
                  TInstallerFile after = TInstallerFile::RemoveWhenEnded);

  // Asks the cloud for an upgrade offer, lets the user decide unless it is forced, downloads and starts the
  // installer; every outcome is replied under the offer's sign. Always 0.
  int SoftwareUpgrade(bool AshowNoUpdateNote);
  void ShowUserMessageIfNeed(bool show, const std::string& AMessage);

  // Wallpaper: sets the picture through WallpaperCommand; fetches the cloud's wallpaper and replies.
  bool SetDesktopWallpaper(const std::string& picture);
  void GetAndSetDesktopWallpaper();
  void SystemCustomizing(const TOrderMeg& AOrderMsg);

  // File command settings; set before the first command arrives.
  TOrdExutSettings Settings;

  // Optional observer of the executor's log lines; set before the first command arrives.
  TOrdExutRevEvent OnOrdExutRevEvent;

  // The process-wide locks of the commands that touch the same files or system state.
  std::mutex AiLibraryLock;
  std::mutex InstallLock;
  std::mutex UpgradeLock;
  std::mutex FileDistributeLock;
  std::mutex WallpaperLock;

  // The threads of the commands; exposed for tests and for the shutdown sequence.
  TOrderThreads& Threads() { return FThreads; }

 private:
  // "OrdExut-> " + text to the log and to the observer.
  void Log(const std::string& text);
  // OrderJsonAnalysis; when a value fails to read, `AError` (if given) gets the error, which names the value.
  bool Analyse(const std::string& AsOrderJson, TOrderMeg& AOrderMeg, std::string* AError);
  int ScheduleSystemStop(int32_t seconds, const char* action, const std::string& errPrefix);
  // One attempt of DownloadFile and what the attempts of one call share; see uOrderDownload.cpp.
  enum class TAttempt { Done, Final, Retry };
  struct TTransfer {
    std::string Validator;  // If-Range value from the answer that started the partial file; empty: none usable
    int64_t Total = -1;     // the file's size as the server last announced it; -1: not announced
  };
  TAttempt DownloadAttempt(const std::string& url, const std::string& fileName, const std::string& part,
                           TTransfer& transfer);
  // The HEAD probe behind IsServerSupportsRangeRequests; also gives the announced length (-1: none).
  bool ProbeRanges(const std::string& URL, int64_t& length);
  // Runs `installer` detached from the agent, `file` removed after its end as `after` says, and waits at most
  // InstallerWait; true when it ended meanwhile.
  bool StartDetached(const std::vector<std::string>& installer, const std::string& file, TInstallerFile after);
  // The upgrade prompt (on the main loop); false when declined or when one is open already.
  bool AskUpgrade(const std::string& version, const std::string& notes);

  TOrdExutPorts FPorts;
  std::unique_ptr<TZelmiraUpload> FUpload;
  TOrderThreads FThreads;
};

}  // namespace zel

// The upgrade prompt TfrmAppUpdate: the offered version and its notes, "是" or "否". On a desktop a 436 x 372
// tool window centred on the screen; without one, the interface's headless answer to the "Upgrade" question.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/uUserInterface.h"

namespace zel {

// The upgrade picture, beside the executable.
inline constexpr const char* kUpgradeIconFile = "AppUpdate.png";

using TUpgradeCallback = std::function<void(bool)>;

class TfrmAppUpdate {
 public:
  static constexpr int kClientWidth = 436;
  static constexpr int kClientHeight = 372;

  // `iconFile`: the upgrade picture (PNG); empty: kUpgradeIconFile beside the executable.
  // Create, use and free on the main loop's thread.
  explicit TfrmAppUpdate(platform::TUserInterface& ui, std::string iconFile = {});
  ~TfrmAppUpdate();

  // Sets the caption and the message, keeps the callback and shows the form modally; returns when it has
  // closed. Closing by the frame calls no callback.
  void MessageDialog(const std::string& AsTitle, const std::string& AsMsg, TUpgradeCallback AUpgradeCallback);
  void btn1Click();
  void btn2Click();

  platform::TForm* Form() { return FForm.get(); }
  static platform::TFormSpec Design(const std::string& iconFile, TfrmAppUpdate* events);

  // The dialog that is open, null when none is (one process-wide; main loop thread only).
  static TfrmAppUpdate* Open();

 private:
  platform::TUserInterface& FUi;
  std::string FIconFile;
  std::unique_ptr<platform::TForm> FForm;
  TUpgradeCallback UpgradeCallback;
};

}  // namespace zel

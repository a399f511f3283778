// The tray menu TfrmMemu: a borderless form over the whole screen whose small panel shows the serial number and
// the version and offers the upgrade check and the exit. Lives and acts on the main loop's thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/uUserInterface.h"

namespace zel {

class TfrmMemu {
 public:
  struct TEvents {
    std::function<void()> OnUpgradeCheck;  // the version row: starts SoftwareUpgrade(true) on its own thread
    std::function<void()> OnExit;          // the exit confirmed: ends the program
  };
  static constexpr int kPanelWidth = 175;
  static constexpr int kPanelHeight = 101;

  TfrmMemu(platform::TUserInterface& ui, TEvents events);

  // Sizes the form to the screen and sets the two texts from DeviceData and AppVersion.
  void FormCreate();
  // The tray handler's part: shows the form in front with the panel's lower-right corner at (x, y).
  void Open(int x, int y);
  bool Visible() const;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  platform::TForm* Form() { return FForm.get(); }

  void rctnglClick();
  void txtMsgClick();
  void txtUpLoadClick();
  void txtExitClick();

  static platform::TFormSpec Design(int screenWidth, int screenHeight, const std::string& sn, TfrmMemu* events);

 private:
  void ToggleVisible();
  platform::TUserInterface& FUi;
  TEvents FEvents;
  std::unique_ptr<platform::TForm> FForm;
  int FWidth = 0;
  int FHeight = 0;
};

}  // namespace zel

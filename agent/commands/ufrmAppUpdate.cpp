// The upgrade prompt's design and events.
#include "agent/commands/ufrmAppUpdate.h"

#include "platform/uOsProcess.h"

namespace zel {
namespace {

TfrmAppUpdate* GOpenDialog = nullptr;

platform::TControlSpec Control(const char* name, platform::TControlKind kind, platform::TRect bounds) {
  platform::TControlSpec c;
  c.Name = name;
  c.Kind = kind;
  c.Bounds = bounds;
  return c;
}

}  // namespace

TfrmAppUpdate::TfrmAppUpdate(platform::TUserInterface& ui, std::string iconFile)
    : FUi(ui), FIconFile(iconFile.empty() ? platform::ExecutableFolder() + kUpgradeIconFile : std::move(iconFile)) {}

TfrmAppUpdate::~TfrmAppUpdate() {
  if (GOpenDialog == this) GOpenDialog = nullptr;
}

TfrmAppUpdate* TfrmAppUpdate::Open() { return GOpenDialog; }

platform::TFormSpec TfrmAppUpdate::Design(const std::string& iconFile, TfrmAppUpdate* self) {
  using platform::TControlKind;
  platform::TFormSpec f;
  f.Kind = platform::TFormKind::Dialog;
  f.Caption = "程序升级";
  f.Width = kClientWidth;
  f.Height = kClientHeight;
  f.Background = {1, 1, 1, 1};
  auto image = Control("image", TControlKind::Image, {183, 8, 74, 74});
  image.ImageFile = iconFile;
  f.Controls.push_back(image);
  auto lbl1 = Control("lbl1", TControlKind::Text, {8, 114, 420, 0});
  lbl1.FontSize = 15;
  lbl1.Centred = true;
  lbl1.FitHeight = true;
  f.Controls.push_back(lbl1);
  auto lbl2 = Control("lbl2", TControlKind::Text, {90, 256, 268, 48});
  lbl2.FontSize = 15;
  lbl2.Centred = true;
  lbl2.Text = "是否更新应用？";
  f.Controls.push_back(lbl2);
  auto btn1 = Control("btn1", TControlKind::Button, {90, 312, 104, 32});
  btn1.Text = "是";
  btn1.OnClick = [self] { self->btn1Click(); };
  f.Controls.push_back(btn1);
  auto btn2 = Control("btn2", TControlKind::Button, {254, 312, 104, 32});
  btn2.Text = "否";
  btn2.OnClick = [self] { self->btn2Click(); };
  f.Controls.push_back(btn2);
  return f;
}

void TfrmAppUpdate::MessageDialog(const std::string& AsTitle, const std::string& AsMsg,
                                  TUpgradeCallback AUpgradeCallback) {
  UpgradeCallback = std::move(AUpgradeCallback);
  GOpenDialog = this;
  if (!FUi.Desktop()) {
    // No screen to show the form on: the interface answers the question from its settings.
    bool yes = FUi.Confirm("Upgrade", AsMsg, false);
    if (UpgradeCallback) UpgradeCallback(yes);
  } else {
    FForm = FUi.CreateForm(Design(FIconFile, this));
    FForm->SetCaption(AsTitle);
    FForm->SetText("lbl1", AsMsg);
    FForm->ShowModal();
  }
  GOpenDialog = nullptr;
}

void TfrmAppUpdate::btn1Click() {
  if (UpgradeCallback) UpgradeCallback(true);
  if (FForm) FForm->Close();
}

void TfrmAppUpdate::btn2Click() {
  if (UpgradeCallback) UpgradeCallback(false);
  if (FForm) FForm->Close();
}

}  // namespace zel

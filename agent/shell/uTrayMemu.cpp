// The tray menu's design and events.
#include "agent/shell/uTrayMemu.h"

#include <chrono>
#include <thread>

#include "common/uAppVersion.h"
#include "common/uGloType.h"

namespace zel {
namespace {

constexpr platform::TColour kWhite{1, 1, 1, 1};
constexpr platform::TColour kGainsboro{0xDC / 255.0, 0xDC / 255.0, 0xDC / 255.0, 1};
constexpr platform::TColour kLightgray{0xD3 / 255.0, 0xD3 / 255.0, 0xD3 / 255.0, 1};
constexpr double kFontSize = 13;

platform::TControlSpec Row(const char* name, int top, int height) {
  platform::TControlSpec r;
  r.Name = name;
  r.Parent = "rtMain";
  r.Bounds = {0, top, TfrmMemu::kPanelWidth, height};
  r.Fill = kWhite;
  r.Stroke = kLightgray;
  return r;
}

platform::TControlSpec RowText(const char* name, const char* row, int margin, int height, std::string text,
                               std::function<void()> click) {
  platform::TControlSpec t;
  t.Name = name;
  t.Parent = row;
  t.Kind = platform::TControlKind::Text;
  t.Bounds = {margin, 0, TfrmMemu::kPanelWidth - margin, height};
  t.Text = std::move(text);
  t.FontSize = kFontSize;
  t.OnClick = std::move(click);
  return t;
}

}  // namespace

TfrmMemu::TfrmMemu(platform::TUserInterface& ui, TEvents events) : FUi(ui), FEvents(std::move(events)) {}

platform::TFormSpec TfrmMemu::Design(int screenWidth, int screenHeight, const std::string& sn, TfrmMemu* self) {
  platform::TFormSpec f;
  f.Kind = platform::TFormKind::Overlay;
  f.Caption = "Form2";
  f.Width = screenWidth;
  f.Height = screenHeight;
  f.Background = {0, 0, 0, 0};
  f.Backdrop = "rctngl";
  f.Panel = "rtMain";
  platform::TControlSpec back;
  back.Name = "rctngl";
  back.Bounds = {0, 0, screenWidth, screenHeight};
  back.Fill = platform::TColour{1, 1, 1, 0.01};
  back.OnClick = [self] { self->rctnglClick(); };
  f.Controls.push_back(back);
  platform::TControlSpec panel;
  panel.Name = "rtMain";
  panel.Bounds = {screenWidth - kPanelWidth, screenHeight - kPanelHeight, kPanelWidth, kPanelHeight};
  panel.Stroke = kGainsboro;
  panel.Radius = 2;
  f.Controls.push_back(panel);
  f.Controls.push_back(Row("rtMsg", 0, 33));
  f.Controls.push_back(RowText("txtMsg", "rtMsg", 8, 33, "SN:" + sn, [self] { self->txtMsgClick(); }));
  f.Controls.push_back(Row("rtUpLoad", 33, 33));
  f.Controls.push_back(RowText("txtUpLoad", "rtUpLoad", 8, 33, std::string("当前版本:") + AppVersion,
                               [self] { self->txtUpLoadClick(); }));
  f.Controls.push_back(Row("rtlExit", 66, 35));
  f.Controls.push_back(RowText("txtExit", "rtlExit", 9, 35, "退出程序", [self] { self->txtExitClick(); }));
  return f;
}

void TfrmMemu::FormCreate() {
  auto screen = FUi.ScreenSize();
  FWidth = screen.X;
  FHeight = screen.Y;
  FForm = FUi.CreateForm(Design(FWidth, FHeight, DeviceData.SN, this));
}

void TfrmMemu::Open(int x, int y) {
  if (!FForm) return;
  FForm->Show();
  FForm->MoveControl("rtMain", x - kPanelWidth, y - kPanelHeight);
}

bool TfrmMemu::Visible() const { return FForm && FForm->Visible(); }

void TfrmMemu::ToggleVisible() {
  if (!FForm) return;
  if (FForm->Visible())
    FForm->Hide();
  else
    FForm->Show();
}

void TfrmMemu::rctnglClick() { ToggleVisible(); }

void TfrmMemu::txtMsgClick() { ToggleVisible(); }

void TfrmMemu::txtUpLoadClick() {
  ToggleVisible();
  if (FEvents.OnUpgradeCheck) FEvents.OnUpgradeCheck();
  // The menu's own pause after starting the check, kept from the design: the UI thread rests for half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void TfrmMemu::txtExitClick() {
  ToggleVisible();
  if (!FUi.Confirm("Exit", "退出将无法使用智能终端功能，是否确定退出？", true)) return;
  if (FEvents.OnExit) FEvents.OnExit();
}

}  // namespace zel

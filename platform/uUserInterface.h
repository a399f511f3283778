// What the user would see: message boxes, confirmations, the tray icon and its balloon, and the forms.
// The headless backend writes texts to stderr and to a log sink and answers questions from settings; the
// desktop backend (linux/desktop/, GTK) shows them on the screen and shares the main loop's thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::platform {

class TMainLoop;

struct TColour {
  double R = 0, G = 0, B = 0, A = 1;  // 0..1
};

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  int X = 0, Y = 0;
};

enum class TControlKind { Rectangle, Text, Button, Image };

// One control of a form, placed at fixed pixels as the form's designer put it.
struct TControlSpec {
  std::string Name;
  std::string Parent;  // a control listed earlier; empty: the form. Bounds are relative to the parent.
  TControlKind Kind = TControlKind::Rectangle;
  TRect Bounds;
  std::optional<TColour> Fill;    // Rectangle
  std::optional<TColour> Stroke;  // Rectangle outline, one pixel
  double Radius = 0;              // Rectangle corners
  std::string Text;               // Text, Button
  double FontSize = 0;            // pixels; 0: the toolkit's default
  bool Centred = false;           // Text: centred, else left-aligned (always centred vertically)
  bool FitHeight = false;         // Text: the height follows the text (wrapped at the width)
  std::string ImageFile;          // Image: a PNG drawn into the bounds
  std::function<void()> OnClick;  // runs on the main loop's thread
};

enum class TFormKind {
  // Borderless, on top, covering the screen: a backdrop catches clicks outside the panel.
  Overlay,
  // A tool window with a frame and a caption, centred on the screen.
  Dialog,
};

struct TFormSpec {
  TFormKind Kind = TFormKind::Dialog;
  std::string Caption;
  int Width = 0, Height = 0;  // client area (an overlay covers the screen whatever these say)
  TColour Background{1, 1, 1, 1};
  std::vector<TControlSpec> Controls;  // in stacking order, the first lowest
  std::string Backdrop, Panel;         // Overlay: the control over the whole form and the menu panel
};

// A form on the screen. Every call on the main loop's thread.
class TForm {
 public:
  virtual ~TForm() = default;
  // Shows the form and raises it above the others.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  virtual void MoveControl(const std::string& name, int left, int top) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetText(const std::string& name, const std::string& text) = 0;
  // Shows the form modally and runs the main loop until Close is called (answers false) or the user closes
  // the form by its frame (answers true). Returns at once with false when the loop is quitting.
  virtual bool ShowModal() = 0;
  virtual void Close() = 0;
  // Where the toolkit has put a control, relative to the form's client area; nullopt for an unknown name or
  // a form not shown.
  virtual std::optional<TRect> Allocation(const std::string& name) const = 0;
  // The client area on the screen (for an overlay shown as a popup: the panel's window).
  virtual std::optional<TRect> ScreenFrame() const = 0;
  // What the frame's close box does (the window manager's close request).
  virtual void CloseByFrame() = 0;
};

class TUserInterface {
 public:
  using TSink = std::function<void(const std::string&)>;
  virtual ~TUserInterface() = default;
  // A message box with an OK button; returns when dismissed (headless: at once).
  virtual void ShowMessage(const std::string& text) = 0;
  // A Yes/No question; `topic` names the question for the headless answers (e.g. "Upgrade").
  virtual bool Confirm(const std::string& topic, const std::string& text, bool defaultYes) = 0;
  virtual void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
  virtual void SetTrayHint(const std::string& hint) = 0;
  virtual void SetTrayVisible(bool visible) = 0;
  virtual bool TrayVisible() const = 0;

  // The desktop's own facilities; the headless interface has none of them.
  virtual bool Desktop() const { return false; }
  // A form built from `spec`; null without a desktop. Main loop thread only.
  virtual std::unique_ptr<TForm> CreateForm(const TFormSpec& /*spec*/) { return nullptr; }
  // Called on the main loop's thread when the tray icon is pressed with any button, with the place of the press
  // on the screen: the cursor (XEmbed tray), or where the tray host says it was (StatusNotifierItem).
  virtual void SetTrayMouseDown(std::function<void(TPoint)> /*handler*/) {}
  virtual TPoint CursorPos() const { return {}; }
  virtual TPoint ScreenSize() const { return {}; }
};

class THeadlessUserInterface final : public TUserInterface {
 public:
  // `answers`: topic -> answer for Confirm; `log`: where texts are also written (may be empty).
  THeadlessUserInterface(std::map<std::string, bool> answers, TSink log);
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& topic, const std::string& text, bool defaultYes) override;
  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override;
  void SetTrayHint(const std::string& hint) override;
  void SetTrayVisible(bool visible) override;
  bool TrayVisible() const override;
  void SetLogSink(TSink log);

 private:
  void Say(const std::string& text);
  mutable std::mutex FLock;
  std::map<std::string, bool> FAnswers;
  TSink FLog;
  std::string FHint;
  bool FTrayVisible = false;
};

struct TDesktopOptions {
  std::string AppName;   // the notification's application name
  std::string IconFile;  // the tray icon and notification picture (PNG)
  TUserInterface::TSink Log = nullptr;
};

// The GTK desktop on the display named by the environment, sharing `loop`'s thread (GLib's sources are run
// from the loop). Null when no display opens, or when the desktop module cannot be loaded (the reason goes to
// options.Log). Call on the thread that will run `loop`; one per process.
std::unique_ptr<TUserInterface> CreateDesktopUserInterface(TMainLoop& loop, TDesktopOptions options);

}  // namespace zel::platform

// The desktop user interface on GTK 3: tray icon (XEmbed system tray, or a StatusNotifierItem where the desktop
// hosts only those), notifications through libnotify, modal message boxes and the forms. Everything runs on the main loop's thread; calls from other threads are carried
// over with Invoke, so "on the main thread, synchronously" holds for them.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <langinfo.h>
#include <libnotify/notify.h>

#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/linux/desktop/uDesktopParts.h"
#include "platform/linux/desktop/uGlibPump.h"
#include "platform/linux/desktop/uStatusNotifierItem.h"
#include "platform/uDisplay.h"
#include "platform/uMainLoop.h"
#include "platform/uUserInterface.h"

namespace zel::platform {
namespace {

// The frame's text, "\r\n" line ends as the forms write them.
std::string Lines(std::string s) {
  for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
  return s;
}

void SetFontPixels(GtkWidget* label, double px) {
  if (px <= 0) return;
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(px * PANGO_SCALE)));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

void AddCss(GtkWidget* w, const std::string& css) {
  GtkCssProvider* p = gtk_css_provider_new();
  gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(p),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(p);
}

std::string CssColour(const TColour& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", static_cast<int>(c.R * 255), static_cast<int>(c.G * 255),
                static_cast<int>(c.B * 255), c.A);
  return buf;
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// True when an XEmbed tray manager owns the system tray selection of our screen: the XEmbed icon will dock.
bool XEmbedTrayPresent() {
  GdkDisplay* d = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(d)) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(d));
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(d), gdk_x11_get_xatom_by_name_for_display(d, selection.c_str())) !=
         None;
}

// The session bus named by the environment; null without one (GLib would otherwise try to start one for us).
GDBusConnection* SessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// Runs the main loop, GLib included, until `done`: the nested loop of everything modal.
void RunModal(TMainLoop& loop, const bool& done) {
  TGlibPump pump(loop);
  loop.RunUntil([&] { return done; });
}

class TGtkForm final : public TForm {
 public:
  // `onPopup`: told when an overlay's panel opens (true) and closes (false).
  TGtkForm(TMainLoop& loop, const TFormSpec& spec, std::function<void(bool)> onPopup)
      : FLoop(loop), FSpec(spec), FOnPopup(std::move(onPopup)) {
    for (auto& c : FSpec.Controls) {
      TRect r = c.Bounds;
      if (auto p = FAbs.find(c.Parent); !c.Parent.empty() && p != FAbs.end()) {
        r.Left += p->second.Left;
        r.Top += p->second.Top;
      }
      FAbs[c.Name] = r;
    }
    FPopup = FSpec.Kind == TFormKind::Overlay;
    if (FPopup) {
      // No compositor is assumed: the panel is its own popup window and a pointer grab finds the clicks
      // outside it, which the full-screen backdrop would otherwise have caught.
      FWindow = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_window_set_type_hint(GTK_WINDOW(FWindow), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
      gtk_window_set_keep_above(GTK_WINDOW(FWindow), TRUE);
      FOrigin = FAbs[FSpec.Panel];
      gtk_window_set_default_size(GTK_WINDOW(FWindow), FOrigin.Width, FOrigin.Height);
      AddCss(FWindow, "window { background-color: transparent; }");
    } else {
      FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_type_hint(GTK_WINDOW(FWindow), GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_window_set_resizable(GTK_WINDOW(FWindow), FALSE);
      gtk_window_set_position(GTK_WINDOW(FWindow), GTK_WIN_POS_CENTER_ALWAYS);
      gtk_window_set_keep_above(GTK_WINDOW(FWindow), TRUE);
      gtk_window_set_default_size(GTK_WINDOW(FWindow), FSpec.Width, FSpec.Height);
      AddCss(FWindow, "window { background-color: " + CssColour(FSpec.Background) + "; }");
    }
    gtk_window_set_title(GTK_WINDOW(FWindow), FSpec.Caption.c_str());
    FFixed = gtk_fixed_new();
    gtk_widget_set_size_request(FFixed, FPopup ? FOrigin.Width : FSpec.Width, FPopup ? FOrigin.Height : FSpec.Height);
    gtk_container_add(GTK_CONTAINER(FWindow), FFixed);
    for (auto& c : FSpec.Controls) AddControl(c);
    gtk_widget_add_events(FWindow, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(FWindow, "button-press-event", G_CALLBACK(&TGtkForm::OnPress), this);
    g_signal_connect(FWindow, "delete-event", G_CALLBACK(&TGtkForm::OnDelete), this);
    gtk_widget_show_all(FFixed);
  }

  ~TGtkForm() override {
    Ungrab();
    gtk_widget_destroy(FWindow);
    Flush();
  }

  void Show() override {
    if (FPopup) {
      gtk_window_move(GTK_WINDOW(FWindow), FOrigin.Left, FOrigin.Top);
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      gtk_widget_realize(FWindow);
      gdk_seat_grab(seat, gtk_widget_get_window(FWindow), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                    &TGtkForm::PrepareGrab, this);
      FGrabbed = true;
      if (FOnPopup) FOnPopup(true);
    }
    gtk_widget_show(FWindow);
    gtk_window_present(GTK_WINDOW(FWindow));
  }

  void Hide() override {
    bool wasOpen = FPopup && gtk_widget_get_visible(FWindow);
    Ungrab();
    gtk_widget_hide(FWindow);
    if (wasOpen && FOnPopup) FOnPopup(false);
    Flush();
  }

  // What the user sees changes now, not at the loop's next turn (which may be after a long wait or never).
  static void Flush() { gdk_display_flush(gdk_display_get_default()); }

  bool Visible() const override { return gtk_widget_get_visible(FWindow); }

  // The control moves with everything inside it, in form coordinates (where clicks are looked up). The popup's
  // panel is its window: the window moves, and the widgets keep their places in it.
  void MoveControl(const std::string& name, int left, int top) override {
    auto it = FAbs.find(name);
    if (it == FAbs.end()) return;
    int dx = left - it->second.Left, dy = top - it->second.Top;
    std::set<std::string> moved{name};
    for (auto& c : FSpec.Controls) {  // parents are listed before their children
      if (c.Name != name && !moved.count(c.Parent)) continue;
      moved.insert(c.Name);
      FAbs[c.Name].Left += dx;
      FAbs[c.Name].Top += dy;
    }
    if (FPopup && name == FSpec.Panel) {
      FOrigin.Left = left;
      FOrigin.Top = top;
      gtk_window_move(GTK_WINDOW(FWindow), left, top);
      return;
    }
    for (auto& n : moved)
      if (auto w = FWidgets.find(n); w != FWidgets.end())
        gtk_fixed_move(GTK_FIXED(FFixed), w->second, FAbs[n].Left - FOrigin.Left, FAbs[n].Top - FOrigin.Top);
  }

  void SetCaption(const std::string& caption) override { gtk_window_set_title(GTK_WINDOW(FWindow), caption.c_str()); }

  void SetText(const std::string& name, const std::string& text) override {
    auto w = FWidgets.find(name);
    if (w == FWidgets.end()) return;
    if (GTK_IS_LABEL(w->second)) gtk_label_set_text(GTK_LABEL(w->second), Lines(text).c_str());
    if (GTK_IS_BUTTON(w->second)) gtk_button_set_label(GTK_BUTTON(w->second), text.c_str());
  }

  bool ShowModal() override {
    if (FLoop.Quitting()) return false;
    FDone = false;
    FByFrame = false;
    gtk_window_set_modal(GTK_WINDOW(FWindow), TRUE);
    Show();
    RunModal(FLoop, FDone);
    Hide();
    return FByFrame;
  }

  void Close() override {
    FDone = true;
    Hide();
  }

  void CloseByFrame() override { gtk_window_close(GTK_WINDOW(FWindow)); }

  std::optional<TRect> Allocation(const std::string& name) const override {
    auto w = FWidgets.find(name);
    if (w == FWidgets.end() || !gtk_widget_get_mapped(w->second)) return std::nullopt;
    GtkAllocation a;
    gtk_widget_get_allocation(w->second, &a);
    return TRect{a.x, a.y, a.width, a.height};
  }

  std::optional<TRect> ScreenFrame() const override {
    GdkWindow* g = gtk_widget_get_window(FWindow);
    if (!g || !gtk_widget_get_mapped(FWindow)) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    return TRect{x, y, gdk_window_get_width(g), gdk_window_get_height(g)};
  }

 private:
  void AddControl(const TControlSpec& c) {
    if (FPopup && c.Name == FSpec.Backdrop) return;
    TRect r = FAbs[c.Name];
    GtkWidget* w = nullptr;
    switch (c.Kind) {
      case TControlKind::Rectangle:
        w = gtk_drawing_area_new();
        g_signal_connect(w, "draw", G_CALLBACK(&TGtkForm::OnDrawRect), const_cast<TControlSpec*>(&c));
        break;
      case TControlKind::Text:
        w = gtk_label_new(Lines(c.Text).c_str());
        SetFontPixels(w, c.FontSize);
        gtk_label_set_xalign(GTK_LABEL(w), c.Centred ? 0.5f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(w), 0.5f);
        gtk_label_set_justify(GTK_LABEL(w), c.Centred ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
        if (c.FitHeight) {
          gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
          gtk_label_set_line_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
        } else {
          gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);
        }
        AddCss(w, "label { color: black; }");
        break;
      case TControlKind::Button:
        w = gtk_button_new_with_label(c.Text.c_str());
        AddCss(w, "button { min-height: 0; min-width: 0; padding: 0; }");
        if (c.FontSize > 0) SetFontPixels(gtk_bin_get_child(GTK_BIN(w)), c.FontSize);
        g_signal_connect(w, "clicked", G_CALLBACK(&TGtkForm::OnButton), const_cast<TControlSpec*>(&c));
        g_object_set_data(G_OBJECT(w), "zel-form", this);
        break;
      case TControlKind::Image: {
        GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_scale(c.ImageFile.c_str(), r.Width, r.Height, FALSE, nullptr);
        w = pb ? gtk_image_new_from_pixbuf(pb) : gtk_image_new();
        if (pb) g_object_unref(pb);
        break;
      }
    }
    gtk_widget_set_size_request(w, r.Width, c.FitHeight ? -1 : r.Height);
    gtk_fixed_put(GTK_FIXED(FFixed), w, r.Left - FOrigin.Left, r.Top - FOrigin.Top);
    FWidgets[c.Name] = w;
  }

  static gboolean OnDrawRect(GtkWidget* w, cairo_t* cr, gpointer data) {
    auto* c = static_cast<const TControlSpec*>(data);
    double wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
    RoundedRect(cr, 0.5, 0.5, wd - 1, ht - 1, c->Radius);
    if (c->Fill) {
      cairo_set_source_rgba(cr, c->Fill->R, c->Fill->G, c->Fill->B, c->Fill->A);
      cairo_fill_preserve(cr);
    }
    if (c->Stroke) {
      cairo_set_source_rgba(cr, c->Stroke->R, c->Stroke->G, c->Stroke->B, c->Stroke->A);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
    return FALSE;
  }

  // The form's events run as loop handlers of their own, after GTK's event handling has returned.
  void Fire(const TControlSpec* c) {
    if (c && c->OnClick) FLoop.Post(c->OnClick);
  }

  static void OnButton(GtkWidget* w, gpointer data) {
    auto* self = static_cast<TGtkForm*>(g_object_get_data(G_OBJECT(w), "zel-form"));
    self->Fire(static_cast<const TControlSpec*>(data));
  }

  // The topmost control under the pointer takes the click, with or without a handler, as in the designer.
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<TGtkForm*>(data);
    int x = static_cast<int>(e->x_root), y = static_cast<int>(e->y_root);
    GdkWindow* g = gtk_widget_get_window(self->FWindow);
    int ox = 0, oy = 0;
    gdk_window_get_origin(g, &ox, &oy);
    int lx = x - ox, ly = y - oy;
    bool inside = lx >= 0 && ly >= 0 && lx < gdk_window_get_width(g) && ly < gdk_window_get_height(g);
    if (!inside) {
      for (auto& c : self->FSpec.Controls)
        if (c.Name == self->FSpec.Backdrop) self->Fire(&c);
      return TRUE;
    }
    for (auto it = self->FSpec.Controls.rbegin(); it != self->FSpec.Controls.rend(); ++it) {
      if (self->FPopup && it->Name == self->FSpec.Backdrop) continue;
      TRect r = self->FAbs[it->Name];
      int fx = lx + self->FOrigin.Left, fy = ly + self->FOrigin.Top;
      if (fx >= r.Left && fy >= r.Top && fx < r.Left + r.Width && fy < r.Top + r.Height) {
        self->Fire(&*it);
        return TRUE;
      }
    }
    return TRUE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<TGtkForm*>(data);
    self->FByFrame = true;
    self->FDone = true;
    return TRUE;  // the form stays; its owner frees it
  }

  static void PrepareGrab(GdkSeat*, GdkWindow*, gpointer data) {
    gtk_widget_show(static_cast<TGtkForm*>(data)->FWindow);
  }

  void Ungrab() {
    if (!FGrabbed) return;
    FGrabbed = false;
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  }

  TMainLoop& FLoop;
  TFormSpec FSpec;
  std::function<void(bool)> FOnPopup;
  std::map<std::string, TRect> FAbs;  // every control in form coordinates
  std::map<std::string, GtkWidget*> FWidgets;
  GtkWidget* FWindow = nullptr;
  GtkWidget* FFixed = nullptr;
  bool FPopup = false;
  TRect FOrigin;  // popup: the panel's place on the screen; the window shows the form from there
  bool FGrabbed = false;
  bool FDone = false;
  bool FByFrame = false;
};

class TGtkUserInterface final : public TUserInterface {
 public:
  TGtkUserInterface(TMainLoop& loop, TDesktopOptions options)
      : FLoop(loop), FOptions(std::move(options)), FPump(loop), FBus(SessionBus()) {
    if (FBus) {
      FSni = std::make_unique<TStatusNotifierItem>(
          FBus, std::filesystem::path(FOptions.IconFile).stem().string(), FOptions.IconFile,
          [this](int x, int y) { TrayDown({x, y}); }, [this](bool present) { OnWatcher(present); });
    }
    // The balloon falls back to the log without a session bus.
    FNotify = FBus && notify_init(FOptions.AppName.c_str());
  }

  ~TGtkUserInterface() override {
    ShowXEmbedIcon(false);
    FSni.reset();
    if (FNotify) notify_uninit();
    if (FBus) g_object_unref(FBus);
    // What the display still has to do with our windows is done before the process goes on.
    gdk_display_flush(gdk_display_get_default());
  }

  void ShowMessage(const std::string& text) override {
    OnMain([&] {
      Say("[message] " + text);
      GtkWidget* d = MessageBox(GTK_MESSAGE_INFO, text);
      gtk_dialog_add_button(GTK_DIALOG(d), "确定", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      RunDialog(d);
    });
  }

  bool Confirm(const std::string& /*topic*/, const std::string& text, bool defaultYes) override {
    bool yes = false;
    OnMain([&] {
      GtkWidget* d = MessageBox(GTK_MESSAGE_QUESTION, text);
      gtk_dialog_add_button(GTK_DIALOG(d), "是(_Y)", GTK_RESPONSE_YES);
      gtk_dialog_add_button(GTK_DIALOG(d), "否(_N)", GTK_RESPONSE_NO);
      gtk_dialog_set_default_response(GTK_DIALOG(d), defaultYes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
      Say("[confirm] " + text);
      yes = RunDialog(d) == GTK_RESPONSE_YES;
      Say("[confirm] " + text + (yes ? " -> yes" : " -> no"));
    });
    return yes;
  }

  void ShowBalloon(const std::string& title, const std::string& text, int timeoutMs) override {
    OnMain([&] {
      bool shown = false;
      if (FNotify) {
        NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), FOptions.IconFile.c_str());
        notify_notification_set_timeout(n, timeoutMs);
        GError* err = nullptr;
        shown = notify_notification_show(n, &err);
        if (err) g_error_free(err);
        g_object_unref(n);
      }
      if (!shown) Say("[balloon] " + title + ": " + text + " (" + std::to_string(timeoutMs) + " ms)");
    });
  }

  void SetTrayHint(const std::string& hint) override {
    OnMain([&] {
      FHint = hint;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (FTray) gtk_status_icon_set_tooltip_text(FTray, hint.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
      if (FSni) FSni->SetHint(hint);
    });
  }

  void SetTrayVisible(bool visible) override {
    OnMain([&] {
      FTrayWanted = visible;
      if (!visible)
        UseTray(TTrayKind::Hidden);
      else if (FTrayKind == TTrayKind::Hidden)
        UseTray(ChooseTray());
      // Hidden means gone from the panel now, not at the next iteration (the process may end right after).
      gdk_display_flush(gdk_display_get_default());
    });
  }

  bool TrayVisible() const override {
    bool v = false;
    const_cast<TGtkUserInterface*>(this)->OnMain([&] { v = FTrayWanted; });
    return v;
  }

  bool Desktop() const override { return true; }

  std::unique_ptr<TForm> CreateForm(const TFormSpec& spec) override {
    // The icon's tooltip, shown while the pointer rested on it, would otherwise stay over the menu it opened.
    return std::make_unique<TGtkForm>(FLoop, spec, [this](bool open) {
      FMenuOpen = open;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (FTray) gtk_status_icon_set_has_tooltip(FTray, !open);
      G_GNUC_END_IGNORE_DEPRECATIONS
    });
  }

  void SetTrayMouseDown(std::function<void(TPoint)> handler) override { FTrayDown = std::move(handler); }

  TPoint CursorPos() const override {
    GdkDevice* p = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    TPoint pt;
    gdk_device_get_position(p, nullptr, &pt.X, &pt.Y);
    return pt;
  }

  TPoint ScreenSize() const override {
    GdkWindow* root = gdk_get_default_root_window();
    return {gdk_window_get_width(root), gdk_window_get_height(root)};
  }

 private:
  template <class F>
  void OnMain(F&& fn) {
    FLoop.Invoke(std::function<void()>(std::forward<F>(fn)));
  }

  void Say(const std::string& text) {
    if (FOptions.Log) FOptions.Log(text);
  }

  GtkWidget* MessageBox(GtkMessageType type, const std::string& text) {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", Lines(text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), FOptions.AppName.c_str());
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    // GTK 3 message dialogs show no picture of their own any more; the desktop's icon of the kind is put back.
    GtkWidget* image = gtk_image_new_from_icon_name(
        type == GTK_MESSAGE_QUESTION ? "dialog-question-symbolic" : "dialog-information-symbolic", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), 48);
    AddCss(image, "image { color: #1e6fd9; }");
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(d), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
    return d;
  }

  // Shows a dialog until it answers; the main loop (GLib included) runs meanwhile.
  int RunDialog(GtkWidget* d) {
    struct TWait {
      bool Done = false;
      int Response = GTK_RESPONSE_NONE;
    } wait;
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog*, gint r, gpointer p) {
                       auto* w = static_cast<TWait*>(p);
                       w->Response = r;
                       w->Done = true;
                     }),
                     &wait);
    gtk_widget_show_all(d);
    gtk_window_present(GTK_WINDOW(d));
    if (!FLoop.Quitting()) RunModal(FLoop, wait.Done);
    gtk_widget_destroy(d);
    return wait.Response;
  }

  enum class TTrayKind { Hidden, XEmbed, StatusNotifier };

  // The XEmbed tray where a manager holds the tray selection; else a StatusNotifierItem where a watcher is on the
  // bus; with neither yet, the XEmbed icon waits for a tray, and a watcher that comes first takes the icon.
  TTrayKind ChooseTray() const {
    if (XEmbedTrayPresent() || !FSni) return TTrayKind::XEmbed;
    return FSni->WatcherPresent() ? TTrayKind::StatusNotifier : TTrayKind::XEmbed;
  }

  void UseTray(TTrayKind kind) {
    FTrayKind = kind;
    ShowXEmbedIcon(kind == TTrayKind::XEmbed);
    if (!FSni) return;
    if (kind == TTrayKind::StatusNotifier)
      FSni->Show();
    else
      FSni->Hide();
  }

  // The XEmbed icon exists only while it is shown: GTK's icon, hidden and then shown again, is mapped by the tray
  // without GDK having held back its updates, which GDK reports as a critical error. Made anew, it docks cleanly.
  void ShowXEmbedIcon(bool show) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (show && !FTray) {
      FTray = gtk_status_icon_new_from_file(FOptions.IconFile.c_str());
      g_signal_connect(FTray, "button-press-event", G_CALLBACK(&TGtkUserInterface::OnTrayPress), this);
      if (!FHint.empty()) gtk_status_icon_set_tooltip_text(FTray, FHint.c_str());
      if (FMenuOpen) gtk_status_icon_set_has_tooltip(FTray, FALSE);
    } else if (!show && FTray) {
      gtk_status_icon_set_visible(FTray, FALSE);
      g_object_unref(FTray);
      FTray = nullptr;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void OnWatcher(bool present) {
    if (!present || !FTrayWanted || FTrayKind != TTrayKind::XEmbed) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    bool docked = FTray && gtk_status_icon_is_embedded(FTray);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!docked && !XEmbedTrayPresent()) UseTray(TTrayKind::StatusNotifier);
  }

  // The tray's click reaches the form as a loop handler of its own, after GTK's or GDBus's handling has returned.
  void TrayDown(TPoint at) {
    if (FTrayDown) FLoop.Post([handler = FTrayDown, at] { handler(at); });
  }

  static gboolean OnTrayPress(GtkStatusIcon*, GdkEventButton*, gpointer data) {
    auto* self = static_cast<TGtkUserInterface*>(data);
    self->TrayDown(self->CursorPos());
    return TRUE;
  }

  TMainLoop& FLoop;
  TDesktopOptions FOptions;
  TGlibPump FPump;
  GDBusConnection* FBus = nullptr;
  GtkStatusIcon* FTray = nullptr;  // while the XEmbed icon is shown
  std::string FHint;               // the icon's tooltip, kept for an icon made later
  bool FMenuOpen = false;
  std::unique_ptr<TStatusNotifierItem> FSni;
  TTrayKind FTrayKind = TTrayKind::Hidden;
  bool FTrayWanted = false;
  bool FNotify = false;
  std::function<void(TPoint)> FTrayDown;
};

}  // namespace

std::unique_ptr<TUserInterface> StartGtkDesktop(TMainLoop& loop, TDesktopOptions options) {
  // The tray icon speaks the XEmbed tray protocol, which needs X11 (XWayland on a Wayland desktop).
  gdk_set_allowed_backends("x11,*");
  // GTK takes the locale of the environment, and a service often starts with none: in the plain C locale the
  // Chinese window titles and texts would reach the X server mangled. Characters are always UTF-8 here, and
  // numbers keep the C form that the reports are written in.
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  std::setlocale(LC_NUMERIC, "C");
  // Nothing here draws with OpenGL, but GDK opens GLX at start-up to choose its visuals, and on a terminal
  // without a GPU that loads Mesa's software renderer with LLVM: about 48 MB resident for nothing. GDK reads
  // GDK_GL once, while GTK starts; a GDK_GL the user set is kept, and the programs the agent starts later get
  // the environment it was given.
  const bool glChosenHere = std::getenv("GDK_GL") == nullptr;
  if (glChosenHere) setenv("GDK_GL", "disable", 1);
  PrepareX11();
  const bool started = gtk_init_check(nullptr, nullptr);
  if (glChosenHere) unsetenv("GDK_GL");
  if (!started) return nullptr;
  return std::make_unique<TGtkUserInterface>(loop, std::move(options));
}

}  // namespace zel::platform

// The tray icon as a StatusNotifierItem (the D-Bus tray of desktops that host no XEmbed icons), exported with
// GDBus on the session bus. The host asks for the picture and the hint and calls back when the icon is clicked.
#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace zel::platform {

class TStatusNotifierItem {
 public:
  // Where the host says the icon was clicked, in screen pixels (Activate, SecondaryActivate, ContextMenu).
  using TClick = std::function<void(int x, int y)>;
  // Told when a watcher comes (true) or goes (false) on the bus.
  using TWatcherChange = std::function<void(bool present)>;

  // `bus`: the session bus (kept referenced); `id`: the item's stable name; `iconFile`: the picture (PNG).
  // The item is exported at once but takes no bus name until Show. Callbacks run in GLib's default context.
  TStatusNotifierItem(GDBusConnection* bus, std::string id, const std::string& iconFile, TClick onClick,
                      TWatcherChange onWatcher);
  ~TStatusNotifierItem();
  TStatusNotifierItem(const TStatusNotifierItem&) = delete;
  TStatusNotifierItem& operator=(const TStatusNotifierItem&) = delete;

  // Takes the item's bus name and registers with the watcher, now and whenever a watcher (re)appears.
  void Show();
  // Drops the bus name, which is what takes the icon out of the host; the release is on the bus on return.
  void Hide();
  bool Shown() const { return FOwnerId != 0; }
  // The hint: Title and ToolTip, hosts told of the change.
  void SetHint(const std::string& hint);
  // True when a StatusNotifierWatcher owns its name on the bus now (asked synchronously).
  bool WatcherPresent() const;
  // The item's well-known bus name.
  const std::string& BusName() const { return FBusName; }

 private:
  static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* call, gpointer self);
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer self);
  static void OnNameAcquired(GDBusConnection*, const gchar*, gpointer self);
  static void OnNameLost(GDBusConnection*, const gchar*, gpointer self);
  static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
  static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
  static void OnRegistered(GObject*, GAsyncResult*, gpointer self);
  static gboolean OnRetry(gpointer self);
  void Register();
  void ForgetRegistration();
  void StopRetrying();
  void Emit(const char* signal);
  GVariant* Pixmaps() const;

  struct TPixmap {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Argb;  // ARGB32, network byte order
  };

  GDBusConnection* FBus = nullptr;
  std::string FId, FBusName, FHint;
  std::vector<TPixmap> FPixmaps;
  TClick FOnClick;
  TWatcherChange FOnWatcher;
  GDBusNodeInfo* FNode = nullptr;
  guint FObjectId = 0, FOwnerId = 0, FWatchId = 0;
  bool FNameOwned = false;
  std::string FWatcherOwner;    // unique name of the watcher now on the bus, empty when none
  std::string FRegistering;     // the watcher a registration is on its way to
  std::string FRegisteredWith;  // the watcher instance our name was last registered with
  GCancellable* FCancel = nullptr;
  guint FRetrySource = 0;
  guint FRetryMs = 0;
};

}  // namespace zel::platform

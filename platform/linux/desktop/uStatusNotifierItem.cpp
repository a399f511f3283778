// StatusNotifierItem over GDBus: the object /StatusNotifierItem, the name org.kde.StatusNotifierItem-PID-1, and
// the registration with org.kde.StatusNotifierWatcher, repeated for every watcher that appears.
#include "platform/linux/desktop/uStatusNotifierItem.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

namespace zel::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";

// What hosts read and call. No Menu: a click asks us (Activate, ContextMenu) and we show our own panel.
constexpr const char* kIntrospection =
    "<node>"
    " <interface name='org.kde.StatusNotifierItem'>"
    "  <property name='Category' type='s' access='read'/>"
    "  <property name='Id' type='s' access='read'/>"
    "  <property name='Title' type='s' access='read'/>"
    "  <property name='Status' type='s' access='read'/>"
    "  <property name='WindowId' type='i' access='read'/>"
    "  <property name='IconName' type='s' access='read'/>"
    "  <property name='IconThemePath' type='s' access='read'/>"
    "  <property name='IconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='OverlayIconName' type='s' access='read'/>"
    "  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionIconName' type='s' access='read'/>"
    "  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionMovieName' type='s' access='read'/>"
    "  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "  <property name='ItemIsMenu' type='b' access='read'/>"
    "  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/>"
    "  </method>"
    "  <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/>"
    "  </method>"
    "  <signal name='NewTitle'/>"
    "  <signal name='NewIcon'/>"
    "  <signal name='NewAttentionIcon'/>"
    "  <signal name='NewOverlayIcon'/>"
    "  <signal name='NewToolTip'/>"
    "  <signal name='NewStatus'><arg name='status' type='s'/></signal>"
    " </interface>"
    "</node>";

// Repeated registrations after a failed one: 50 ms, doubling, the last after 3.2 s.
constexpr guint kFirstRetryMs = 50;
constexpr guint kLastRetryMs = 3200;

// Hosts pick the size nearest their panel; the picture is offered at the usual panel sizes and its own.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48};

GVariant* EmptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

TStatusNotifierItem::TStatusNotifierItem(GDBusConnection* bus, std::string id, const std::string& iconFile,
                                         TClick onClick, TWatcherChange onWatcher)
    : FBus(G_DBUS_CONNECTION(g_object_ref(bus))),
      FId(std::move(id)),
      FBusName("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      FOnClick(std::move(onClick)),
      FOnWatcher(std::move(onWatcher)),
      FCancel(g_cancellable_new()),
      FRetryMs(kFirstRetryMs) {
  if (GdkPixbuf* original = gdk_pixbuf_new_from_file(iconFile.c_str(), nullptr)) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(original, FALSE, 0, 0, 0);
    std::vector<int> sizes(std::begin(kPixmapSizes), std::end(kPixmapSizes));
    if (gdk_pixbuf_get_width(rgba) > sizes.back()) sizes.push_back(gdk_pixbuf_get_width(rgba));
    for (int size : sizes) {
      int h = gdk_pixbuf_get_height(rgba) * size / gdk_pixbuf_get_width(rgba);
      GdkPixbuf* scaled = gdk_pixbuf_scale_simple(rgba, size, h, GDK_INTERP_HYPER);
      if (!scaled) continue;
      TPixmap p{size, h, {}};
      const guchar* px = gdk_pixbuf_read_pixels(scaled);
      int stride = gdk_pixbuf_get_rowstride(scaled);
      p.Argb.reserve(static_cast<size_t>(size) * h * 4);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < size; ++x) {
          const guchar* q = px + y * stride + x * 4;  // R G B A, not premultiplied
          p.Argb.insert(p.Argb.end(), {q[3], q[0], q[1], q[2]});
        }
      FPixmaps.push_back(std::move(p));
      g_object_unref(scaled);
    }
    g_object_unref(rgba);
    g_object_unref(original);
  }
  FNode = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&TStatusNotifierItem::OnMethod, &TStatusNotifierItem::OnProperty,
                                              nullptr, {}};
  FObjectId = g_dbus_connection_register_object(FBus, kItemPath, g_dbus_node_info_lookup_interface(FNode, kItemInterface),
                                                &vtable, this, nullptr, nullptr);
  FWatchId = g_bus_watch_name_on_connection(FBus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &TStatusNotifierItem::OnWatcherAppeared,
                                            &TStatusNotifierItem::OnWatcherVanished, this, nullptr);
}

TStatusNotifierItem::~TStatusNotifierItem() {
  Hide();
  g_cancellable_cancel(FCancel);
  g_object_unref(FCancel);
  g_bus_unwatch_name(FWatchId);
  if (FObjectId) g_dbus_connection_unregister_object(FBus, FObjectId);
  g_dbus_node_info_unref(FNode);
  g_dbus_connection_flush_sync(FBus, nullptr, nullptr);
  g_object_unref(FBus);
}

void TStatusNotifierItem::Show() {
  if (FOwnerId) return;
  FOwnerId = g_bus_own_name_on_connection(FBus, FBusName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &TStatusNotifierItem::OnNameAcquired, &TStatusNotifierItem::OnNameLost,
                                          this, nullptr);
}

void TStatusNotifierItem::Hide() {
  if (!FOwnerId) return;
  g_bus_unown_name(FOwnerId);
  FOwnerId = 0;
  FNameOwned = false;
  ForgetRegistration();
  // The process may end right after: the release goes out now, and the watcher drops the item when it sees it.
  g_dbus_connection_flush_sync(FBus, nullptr, nullptr);
}

void TStatusNotifierItem::SetHint(const std::string& hint) {
  FHint = hint;
  Emit("NewTitle");
  Emit("NewToolTip");
}

bool TStatusNotifierItem::WatcherPresent() const {
  GVariant* r = g_dbus_connection_call_sync(FBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  gboolean has = FALSE;
  g_variant_get(r, "(b)", &has);
  g_variant_unref(r);
  return has;
}

void TStatusNotifierItem::Register() {
  if (!FNameOwned || FWatcherOwner.empty() || FRegisteredWith == FWatcherOwner || !FRegistering.empty() ||
      FRetrySource)
    return;
  FRegistering = FWatcherOwner;
  g_dbus_connection_call(FBus, FWatcherOwner.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", FBusName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, FCancel,
                         &TStatusNotifierItem::OnRegistered, this);
}

void TStatusNotifierItem::OnRegistered(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &err)) g_variant_unref(r);
  bool cancelled = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  bool failed = err != nullptr;
  if (err) g_error_free(err);
  if (cancelled) return;  // the item is gone
  auto* self = static_cast<TStatusNotifierItem*>(data);
  std::string with = std::move(self->FRegistering);
  self->FRegistering.clear();
  if (!failed) {
    self->FRegisteredWith = with;
  } else if (with == self->FWatcherOwner && self->FRetryMs <= kLastRetryMs) {
    // A watcher takes its name before it exports its object: a registration right after it appeared can find no
    // one to answer. Asked again a little later, a few times.
    self->FRetrySource = g_timeout_add(self->FRetryMs, &TStatusNotifierItem::OnRetry, self);
    self->FRetryMs *= 2;
    return;
  }
  self->Register();  // the name or the watcher may have changed meanwhile
}

gboolean TStatusNotifierItem::OnRetry(gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  self->FRetrySource = 0;
  self->Register();
  return G_SOURCE_REMOVE;
}

void TStatusNotifierItem::ForgetRegistration() {
  FRegisteredWith.clear();
  if (!FRegistering.empty()) {
    g_cancellable_cancel(FCancel);
    g_object_unref(FCancel);
    FCancel = g_cancellable_new();
    FRegistering.clear();
  }
  StopRetrying();
}

void TStatusNotifierItem::StopRetrying() {
  if (FRetrySource) g_source_remove(FRetrySource);
  FRetrySource = 0;
  FRetryMs = kFirstRetryMs;
}

void TStatusNotifierItem::Emit(const char* signal) {
  if (!FNameOwned) return;
  g_dbus_connection_emit_signal(FBus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

GVariant* TStatusNotifierItem::Pixmaps() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (auto& p : FPixmaps)
    g_variant_builder_add(&b, "(ii@ay)", p.Width, p.Height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.Argb.data(), p.Argb.size(), 1));
  return g_variant_builder_end(&b);
}

void TStatusNotifierItem::OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  std::string m = method;
  if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
    gint x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    if (self->FOnClick) self->FOnClick(x, y);
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* TStatusNotifierItem::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(self->FId.c_str());
  if (p == "Title") return g_variant_new_string(self->FHint.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconPixmap") return self->Pixmaps();
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return EmptyPixmaps();
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", EmptyPixmaps(), self->FHint.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  return g_variant_new_string("");  // the icon names and the theme path: the picture comes as pixmaps
}

void TStatusNotifierItem::OnNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  self->FNameOwned = true;
  self->Register();
}

void TStatusNotifierItem::OnNameLost(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  self->FNameOwned = false;
  self->ForgetRegistration();
}

void TStatusNotifierItem::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  self->FWatcherOwner = owner;
  self->StopRetrying();
  self->Register();
  if (self->FOnWatcher) self->FOnWatcher(true);
}

void TStatusNotifierItem::OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<TStatusNotifierItem*>(data);
  bool was = !self->FWatcherOwner.empty();
  self->FWatcherOwner.clear();
  self->StopRetrying();
  if (was && self->FOnWatcher) self->FOnWatcher(false);
}

}  // namespace zel::platform

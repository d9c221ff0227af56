/*
 * Answers with two blocking checks: the watcher's property over the session bus, then the owner of
 * the X11 tray selection. Nothing is kept between calls, so the answer holds only for the moment
 * it was asked.
 */
#include "shell/gtk/tray_host.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

#include "shell/gtk/glib_ptr.hpp"

namespace quarn::shell::gtk {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// Bounds the property call below, not the connecting to the bus before it.
constexpr int bus_timeout_ms = 2000;

bool status_notifier_host_registered() {
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return false;
  auto owned = adopt(bus);
  // Asking the well-known name fails at once when nobody owns it; no activation is started.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, watcher_name, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, bus_timeout_ms, nullptr,
      error.out());
  // No owner, a timeout and an error reply all count as no host.
  if (!reply) return false;
  VariantPtr answer(reply);
  GVariant* value = nullptr;
  // Unpacking "(v)" gives a new reference to the inner value, which is released separately from
  // the reply.
  g_variant_get(reply, "(v)", &value);
  VariantPtr held(value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
}

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  // Screen 0 gives _NET_SYSTEM_TRAY_S0.
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x_display));
  Atom atom = XInternAtom(x_display, selection.c_str(), False);
  return XGetSelectionOwner(x_display, atom) != None;
}

}  // namespace

// The X server is asked only when the bus check says no.
bool tray_host_available() { return status_notifier_host_registered() || xembed_tray_present(); }

}  // namespace quarn::shell::gtk

/*
 * Acts as a tray host's client on the session bus: it lists the registered items, reads their
 * properties and menus, and clicks entries. An entry from registered_items goes through parse_item
 * to become the address the other calls take; the ids that menu returns are what click sends. Each
 * request goes through TrayBus::call, and one that fails or times out yields an empty result or
 * false, while a failed connection throws from the constructor.
 */
#include "support/dbus_menu.hpp"

#include <memory>
#include <stdexcept>

namespace quarn::gui_test {
namespace {

constexpr const char* watcher = "org.kde.StatusNotifierWatcher";
constexpr int timeout_ms = 5000;

struct Unref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, Unref>;

// Strings come back bare, since g_variant_print would put quotes round them; an int32 of 5 becomes
// "5".
std::string text_of(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value, nullptr);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    return g_variant_get_boolean(value) ? "true" : "false";
  }
  gchar* printed = g_variant_print(value, FALSE);
  std::string text = printed;
  g_free(printed);
  return text;
}

}  // namespace

TrayItemAddress parse_item(const std::string& entry) {
  // ":1.52/org/item" splits into ":1.52" and "/org/item", the slash staying with the path; ":1.52"
  // alone gets the default path.
  auto slash = entry.find('/');
  if (slash == std::string::npos) return {entry, "/StatusNotifierItem"};
  return {entry.substr(0, slash), entry.substr(slash)};
}

TrayBus::TrayBus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    // A connection of its own, not GLib's shared one, so the destructor can close it without
    // cutting off other users in the process.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!bus_) {
    std::string message = error ? error->message : "no session bus";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
}

TrayBus::~TrayBus() {
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

GVariant* TrayBus::call(const std::string& service, const std::string& path, const char* interface,
                        const char* method, GVariant* arguments, const char* reply_type) {
  // Takes over the floating `arguments`; the caller owns the reply. Null stands for any failure,
  // including a reply of another type.
  return g_dbus_connection_call_sync(bus_, service.c_str(), path.c_str(), interface, method,
                                     arguments, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, nullptr);
}

std::optional<std::vector<std::string>> TrayBus::registered_items() {
  Variant reply(call(watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", watcher, "RegisteredStatusNotifierItems"), "(v)"));
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  // Unpacking "(v)" hands out a new reference, which must be released apart from the reply's.
  Variant held(value);
  std::vector<std::string> items;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const gchar* entry = nullptr;
  while (g_variant_iter_next(&iter, "&s", &entry)) items.emplace_back(entry);
  return items;
}

std::optional<std::string> TrayBus::item_property(const TrayItemAddress& item,
                                                  const std::string& name) {
  Variant reply(call(item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)"));
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  Variant held(value);
  return text_of(value);
}

std::optional<std::vector<MenuEntry>> TrayBus::menu(const TrayItemAddress& item,
                                                    const std::string& menu_path) {
  // Asks from the root (0) to unlimited depth (-1), with an empty name list for all properties.
  // The reply holds a revision, then the root as id, properties and children; only the root's
  // direct children are returned.
  Variant reply(call(item.service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                     "(u(ia{sv}av))"));
  if (!reply) return std::nullopt;
  Variant root(g_variant_get_child_value(reply.get(), 1));
  Variant children(g_variant_get_child_value(root.get(), 2));
  std::vector<MenuEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    Variant boxed(g_variant_get_child_value(children.get(), i));
    Variant child(g_variant_get_variant(boxed.get()));
    MenuEntry entry;
    Variant id(g_variant_get_child_value(child.get(), 0));
    entry.id = g_variant_get_int32(id.get());
    Variant properties(g_variant_get_child_value(child.get(), 1));
    const gchar* label = nullptr;
    if (g_variant_lookup(properties.get(), "label", "&s", &label)) entry.label = label;
    // Stays TRUE when the property is left out, as dbusmenu's default is enabled. "b" writes a
    // gboolean, which is wider than bool.
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties.get(), "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
  }
  return entries;
}

bool TrayBus::click(const TrayItemAddress& item, const std::string& menu_path, int id) {
  // The event time is in seconds, hence the division of microseconds. True means the call was
  // answered, not that the click had an effect.
  Variant reply(call(item.service, menu_path, "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0),
                                   static_cast<guint32>(g_get_real_time() / 1000000)),
                     "()"));
  return reply != nullptr;
}

}  // namespace quarn::gui_test

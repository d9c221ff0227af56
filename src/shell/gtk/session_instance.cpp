#include "shell/gtk/session_instance.hpp"

#include "shell/gtk/session_bus.hpp"

namespace quarn::shell::gtk {
namespace {

// RequestName: fail at once when the name is taken, rather than wait in the queue for it.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

// What a running GApplication answers on its object path, as far as a later launch asks: the
// desktop's and GApplication's own "come forward", and the list of actions a GApplication-based
// later launch fetches before it asks (we offer none).
constexpr const char* served_xml = R"(<node>
  <interface name='org.freedesktop.Application'>
    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>
  </interface>
  <interface name='org.gtk.Application'>
    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>
  </interface>
  <interface name='org.gtk.Actions'>
    <method name='DescribeAll'>
      <arg type='a{s(bgav)}' name='descriptions' direction='out'/>
    </method>
  </interface>
</node>)";

GDBusNodeInfo* served_node() {
  // Parsed once and kept for the process: registrations refer to its interfaces.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(served_xml, nullptr);
  return node;
}

// A cancelled call's callback may run after its SessionInstance is gone: touch nothing then.
bool cancelled(const ErrorSlot& error) { return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

std::string SessionInstance::object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

SessionInstance::SessionInstance(const std::string& identifier, std::function<void()> on_activate,
                                 std::function<void(Role)> on_decided,
                                 std::chrono::milliseconds limit)
    : identifier_(identifier),
      object_path_(object_path(identifier)),
      on_activate_(std::move(on_activate)),
      on_decided_(std::move(on_decided)),
      limit_(limit),
      cancellable_(adopt(g_cancellable_new())) {}

std::unique_ptr<SessionInstance> SessionInstance::claim(const std::string& identifier,
                                                        std::function<void()> on_activate,
                                                        std::function<void(Role)> on_decided,
                                                        std::chrono::milliseconds limit) {
  std::unique_ptr<SessionInstance> instance(
      new SessionInstance(identifier, std::move(on_activate), std::move(on_decided), limit));
  const auto address = session_bus_address();
  if (g_application_id_is_valid(identifier.c_str()) && address && served_node()) {
    instance->start(*address);
  } else {
    // Decided from the loop all the same, so the caller sees one way of being told.
    instance->pending_source_ =
        g_idle_add_full(G_PRIORITY_HIGH, &SessionInstance::on_no_bus, instance.get(), nullptr);
  }
  return instance;
}

SessionInstance::~SessionInstance() {
  if (pending_source_) g_source_remove(pending_source_);
  g_cancellable_cancel(cancellable_.get());
  stop_serving();
  if (!connection_) return;
  if (owns_name_) {
    // Given back explicitly, and again by the bus when the connection closes; neither waits.
    g_dbus_connection_call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", identifier_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  // Sent messages leave before the connection closes, from GDBus's own thread.
  g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

void SessionInstance::start(const std::string& address) {
  pending_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit_.count()),
                                       &SessionInstance::on_limit, this, nullptr);
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(), &SessionInstance::on_connected, this);
}

void SessionInstance::decide(Role role) {
  if (role_) return;
  role_ = role;
  if (pending_source_) g_source_remove(pending_source_);
  pending_source_ = 0;
  if (role != Role::owner) {
    g_cancellable_cancel(cancellable_.get());
    stop_serving();
  }
  if (!on_decided_) return;
  try {
    on_decided_(role);  // last: the caller may end this object from here
  } catch (...) {
    // The decision stands; the caller was told as far as it listened.
  }
}

gboolean SessionInstance::on_no_bus(gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  instance->pending_source_ = 0;
  instance->decide(Role::alone);
  return G_SOURCE_REMOVE;
}

gboolean SessionInstance::on_limit(gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  instance->pending_source_ = 0;
  // Once the owner has been asked, the request is out: this launch has done its part.
  instance->decide(instance->asked_owner_ ? Role::forwarded : Role::alone);
  return G_SOURCE_REMOVE;
}

void SessionInstance::on_connected(GObject*, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  auto connection = adopt(g_dbus_connection_new_for_address_finish(result, error.out()));
  if (cancelled(error)) return;
  auto* instance = static_cast<SessionInstance*>(self);
  if (!connection) return instance->decide(Role::alone);
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  instance->connection_ = std::move(connection);
  // Served before the name is ours, so a later launch never finds the name without the object.
  if (!instance->serve()) return instance->decide(Role::alone);
  g_dbus_connection_call(instance->connection_.get(), "org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", instance->identifier_.c_str(), do_not_queue),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         instance->cancellable_.get(), &SessionInstance::on_name_requested, self);
}

void SessionInstance::on_name_requested(GObject* source, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (cancelled(error)) return;
  auto* instance = static_cast<SessionInstance*>(self);
  if (!reply) return instance->decide(Role::alone);
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == primary_owner || answer == already_owner) {
    instance->owns_name_ = true;
    return instance->decide(Role::owner);
  }
  instance->stop_serving();
  instance->ask_owner();
}

// As GApplication's own later launch does; the owner answers once it has taken the request.
void SessionInstance::ask_owner() {
  asked_owner_ = true;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN"); token && *token) {
    g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(token));
  }
  if (const char* id = g_getenv("DESKTOP_STARTUP_ID"); id && *id) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(id));
  }
  g_dbus_connection_call(connection_.get(), identifier_.c_str(), object_path_.c_str(),
                         "org.freedesktop.Application", "Activate",
                         g_variant_new("(a{sv})", &platform_data), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
                         &SessionInstance::on_owner_answered, this);
}

void SessionInstance::on_owner_answered(GObject* source, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (cancelled(error)) return;
  // An owner that answers with an error (gone in the meantime, say) left nobody to come forward.
  static_cast<SessionInstance*>(self)->decide(reply ? Role::forwarded : Role::alone);
}

bool SessionInstance::serve() {
  static const GDBusInterfaceVTable vtable{&SessionInstance::on_method_call, nullptr, nullptr, {}};
  for (GDBusInterfaceInfo** interface = served_node()->interfaces; *interface; ++interface) {
    const guint id = g_dbus_connection_register_object(connection_.get(), object_path_.c_str(),
                                                       *interface, &vtable, this, nullptr, nullptr);
    if (id == 0) return false;
    registrations_.push_back(id);
  }
  return true;
}

void SessionInstance::stop_serving() {
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_.get(), id);
  registrations_.clear();
}

void SessionInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*,
                                     const gchar* interface_name, const gchar*, GVariant*,
                                     GDBusMethodInvocation* invocation, gpointer self) {
  if (g_str_equal(interface_name, "org.gtk.Actions")) {
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE("{s(bgav)}"), nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{s(bgav)})", none));
    return;
  }
  // Activate, the only other method served. Answered first: the asking launch ends on the
  // answer, whatever the windows do.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* instance = static_cast<SessionInstance*>(self);
  if (!instance->on_activate_) return;
  try {
    instance->on_activate_();
  } catch (...) {
    // A later launch cannot be told; the windows stay as they are.
  }
}

}  // namespace quarn::shell::gtk

"""The scenario's session bus, with the few synchronous calls the readers need."""
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TIMEOUT_MS = 5000


class SessionBus:
    def __init__(self, address=None):
        """The session bus of this process's environment, or the bus at `address`."""
        address = address or Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, interface, method, args=None, reply="()"):
        result = self.connection.call_sync(name, path, interface, method, args,
                                           GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                                           TIMEOUT_MS, None)
        return result.unpack()

    def get_property(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), "(v)")[0]

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def can_start(self, name):
        """Whether the bus would start a program for the name on demand."""
        return name in self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "ListActivatableNames", None, "(as)")[0]

    def update_activation_environment(self, values):
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (values,)))

    def close(self):
        self.connection.close_sync(None)

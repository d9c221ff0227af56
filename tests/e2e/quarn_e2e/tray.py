"""The tray as a tray host sees it: the items registered with the StatusNotifierWatcher and their
menus over com.canonical.dbusmenu. Items are matched by label, as a person picks them."""
import time
from dataclasses import dataclass

from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


@dataclass(frozen=True)
class MenuEntry:
    item_id: int
    label: str
    enabled: bool
    visible: bool


class Tray:
    def __init__(self, bus):
        self.bus = bus

    def items(self):
        """(service, object path) of every registered tray item."""
        if not self.bus.has_owner(WATCHER):
            return []
        registered = self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                           "RegisteredStatusNotifierItems")
        found = []
        for entry in registered:
            # Most watchers list "service/path"; GNOME's extension lists "service@path".
            service, at, path = entry.partition("@")
            if not at:
                service, _, path = entry.partition("/")
                path = "/" + path if path else "/StatusNotifierItem"
            found.append((service, path))
        return found

    def only_item(self):
        items = self.items()
        if len(items) != 1:
            raise LookupError(f"{len(items)} tray items registered")
        return items[0]

    def item_property(self, name):
        service, path = self.only_item()
        return self.bus.get_property(service, path, ITEM, name)

    def menu(self):
        """The entries of the only item's menu, in order."""
        service, path = self.only_item()
        menu_path = self.bus.get_property(service, path, ITEM, "Menu")
        _, (_, _, children) = self.bus.call(service, menu_path, MENU, "GetLayout",
                                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [MenuEntry(item_id=child[0], label=child[1].get("label", ""),
                          enabled=child[1].get("enabled", True), visible=child[1].get("visible", True))
                for child in children]

    def labels(self):
        return [entry.label for entry in self.menu()]

    def status_line(self):
        return self.menu()[0].label

    def click(self, label):
        """Sends "clicked" to the entry with that label, as a tray host does when it is picked."""
        service, path = self.only_item()
        menu_path = self.bus.get_property(service, path, ITEM, "Menu")
        entries = [entry for entry in self.menu() if entry.label == label]
        if len(entries) != 1:
            raise LookupError(f"{len(entries)} tray menu entries labelled {label!r}")
        self.bus.call(service, menu_path, MENU, "Event",
                      GLib.Variant("(isvu)", (entries[0].item_id, "clicked", GLib.Variant("i", 0),
                                              int(time.time()))))


class RegistrationWatch:
    """Records every item that registers with the watcher while it is open, so a scenario can
    tell that no tray icon ever appeared, even one that came and went."""

    def __init__(self, bus):
        self.bus = bus
        self.registered = []
        self._subscription = bus.connection.signal_subscribe(
            None, WATCHER, "StatusNotifierItemRegistered", "/StatusNotifierWatcher", None,
            0, self._on_registered)  # Gio.DBusSignalFlags.NONE

    def _on_registered(self, _connection, _sender, _path, _interface, _signal, parameters):
        self.registered.append(parameters.unpack()[0])

    @staticmethod
    def pump():
        """Delivers the signals that have arrived."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def close(self):
        self.pump()
        self.bus.connection.signal_unsubscribe(self._subscription)

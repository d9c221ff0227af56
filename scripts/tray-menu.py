#!/usr/bin/python3
"""Prints the texts of the tray menus registered with the session's StatusNotifierWatcher.

Reads what a tray host would show, over D-Bus: each registered item's Menu property, then the
menu's layout (com.canonical.dbusmenu). One line per item: "label" or "label (disabled)".
With --click LABEL it sends a "clicked" event to the item with that label instead.
"""
import sys
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"


def call(bus, name, path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menus(bus):
    items = call(bus, WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")[0]
    for entry in items:
        service, _, path = entry.partition("/")
        path = "/" + path if path else "/StatusNotifierItem"
        menu = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        yield service, menu


def layout(bus, service, menu):
    _, root = call(bus, service, menu, "com.canonical.dbusmenu", "GetLayout",
                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    for child in root[2]:
        item_id, props, _ = child
        yield item_id, props.get("label", ""), props.get("enabled", True)


def main(argv):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    click = argv[2] if len(argv) > 2 and argv[1] == "--click" else None
    for service, menu in menus(bus):
        for item_id, label, enabled in layout(bus, service, menu):
            if click is None:
                print(label if enabled else f"{label} (disabled)")
            elif label == click:
                call(bus, service, menu, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0),
                                             int(time.time()))), "()")
                return 0
    return 1 if click else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

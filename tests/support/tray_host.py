#!/usr/bin/python3
"""A small tray host for tests: a StatusNotifierWatcher on the session bus, with a host of its own.

It owns org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, records the items that register
(as "<bus name><object path>", or the bus name alone when an item gives a name), forgets them when
their bus name goes away, and registers itself as a host (org.kde.StatusNotifierHost-<pid>), so
IsStatusNotifierHostRegistered is true: what a desktop's tray shows is then readable over D-Bus.

  --no-host           run the watcher without registering a host
  --lying             a watcher apart from its hosts that always says a host is registered and
                      never signals one leaving (as a desktop daemon's watcher may); implies
                      --no-host
  --host-only         only a host, which registers with the watcher already on the bus (a
                      desktop's panel whose watcher runs elsewhere)
  --unique-name       with --host-only: register by the connection's unique name and own no
                      host name, so only the watcher can tell the host went
  --daemon-name NAME  the watcher's connection owns NAME too, before the watcher's name (as KDE's
                      kded owns org.kde.kded5 or org.kde.kded6 beside its watcher)
  --ready-file PATH   create PATH once the watcher (and the host) are registered

Each registration is printed on standard output. Runs until terminated.
Needs Debian's python3-gi (run it with /usr/bin/python3).
"""
import argparse
import os
import signal
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
INTERFACE_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


def say(text):
    print(text, flush=True)


class Watcher:
    def __init__(self, bus, with_host, lying, ready_file, loop):
        self.bus = bus
        self.with_host = with_host
        self.lying = lying
        self.ready_file = ready_file
        self.loop = loop
        self.items = []  # "<bus name><path>" or "<bus name>"
        self.hosts = set()  # bus names of registered hosts
        self.host_name = f"org.kde.StatusNotifierHost-{os.getpid()}"
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
        bus.register_object(WATCHER_PATH, info, self.on_call, self.on_get, None)
        bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                             self.on_owner_changed)

    # Names -----------------------------------------------------------------------------------

    def own_names(self):
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       self.on_watcher_acquired, self.on_name_lost)

    def on_watcher_acquired(self, _bus, _name):
        say(f"watcher: {WATCHER}")
        if not self.with_host:
            self.ready()
            return
        Gio.bus_own_name_on_connection(self.bus, self.host_name,
                                       Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       self.on_host_acquired, self.on_name_lost)

    def on_host_acquired(self, _bus, _name):
        # Registers like any host would: by calling the watcher over the bus.
        self.bus.call(WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierHost",
                      GLib.Variant("(s)", (self.host_name,)), None, Gio.DBusCallFlags.NONE, 5000,
                      None, self.on_host_registered)

    def on_host_registered(self, bus, result):
        bus.call_finish(result)
        self.ready()

    def on_name_lost(self, _bus, name):
        print(f"tray_host: cannot own {name}", file=sys.stderr, flush=True)
        self.loop.quit()

    def ready(self):
        say("ready")
        if self.ready_file:
            with open(self.ready_file, "w", encoding="utf-8") as out:
                out.write("ready\n")

    # The watcher interface ------------------------------------------------------------------

    def on_call(self, _bus, sender, _path, _interface, method, parameters, invocation):
        (service,) = parameters.unpack()
        if method == "RegisterStatusNotifierItem":
            item = sender + service if service.startswith("/") else service
            if item not in self.items:
                self.items.append(item)
                say(f"item registered: {item}")
                self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            first = not self.hosts
            self.hosts.add(sender)
            say(f"host registered: {service}")
            if first:
                self.emit("StatusNotifierHostRegistered", None)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(self, _bus, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", bool(self.hosts) or self.lying)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(self, _bus, _sender, _path, _interface, _signal, parameters):
        name, _old, new = parameters.unpack()
        if new:
            return
        for item in [i for i in self.items if i == name or i.startswith(name + "/")]:
            self.items.remove(item)
            say(f"item unregistered: {item}")
            self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))
        if name in self.hosts and not self.lying:
            self.hosts.discard(name)
            if not self.hosts:
                self.emit("StatusNotifierHostUnregistered", None)

    def emit(self, signal_name, parameters):
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER, signal_name, parameters)


class Host:
    """A host alone: owns its host name (or none) and registers with the watcher on the bus."""

    def __init__(self, bus, by_unique_name, ready_file, loop):
        self.bus = bus
        self.ready_file = ready_file
        self.loop = loop
        self.by_unique_name = by_unique_name
        self.host_name = f"org.kde.StatusNotifierHost-{os.getpid()}"

    def start(self):
        if self.by_unique_name:
            self.register(self.bus.get_unique_name())
            return
        Gio.bus_own_name_on_connection(self.bus, self.host_name,
                                       Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       lambda *_: self.register(self.host_name),
                                       self.on_name_lost)

    def register(self, service):
        self.bus.call(WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierHost",
                      GLib.Variant("(s)", (service,)), None, Gio.DBusCallFlags.NONE, 5000,
                      None, self.on_registered)

    def on_registered(self, bus, result):
        bus.call_finish(result)
        say("ready")
        if self.ready_file:
            with open(self.ready_file, "w", encoding="utf-8") as out:
                out.write("ready\n")

    def on_name_lost(self, _bus, name):
        print(f"tray_host: cannot own {name}", file=sys.stderr, flush=True)
        self.loop.quit()


def main():
    parser = argparse.ArgumentParser(description="A StatusNotifierWatcher with a host, for tests.")
    parser.add_argument("--no-host", action="store_true", help="register no host")
    parser.add_argument("--lying", action="store_true",
                        help="always say a host is registered, never signal one leaving")
    parser.add_argument("--host-only", action="store_true", help="only a host, no watcher")
    parser.add_argument("--unique-name", action="store_true",
                        help="with --host-only: register by the unique name, own no host name")
    parser.add_argument("--daemon-name", help="own this name too, before the watcher's")
    parser.add_argument("--ready-file", help="create this file once registered")
    args = parser.parse_args()

    loop = GLib.MainLoop()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if args.host_only:
        host = Host(bus, args.unique_name, args.ready_file, loop)
        host.start()
    else:
        if args.daemon_name:
            bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (args.daemon_name, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        watcher = Watcher(bus, not (args.no_host or args.lying), args.lying, args.ready_file, loop)
        watcher.own_names()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

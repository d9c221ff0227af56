#!/usr/bin/python3
"""A desktop notification service for tests: org.freedesktop.Notifications on the session bus.

It answers GetCapabilities, GetServerInformation, Notify and CloseNotification as a desktop's
service would, keeps the notices that are open, and appends one JSON line per call to the journal
(--journal PATH), so a test can read exactly what an application asked for. A notice stays open
until CloseNotification (as a resident notice does), so whether the application withdraws it shows.

A test acts as the person through a second interface on the same object,
org.quarn.test.Notifications: InvokeAction(u id, s action_key) emits ActionInvoked from this
service, as a click on the notice's button does.

  --journal PATH      where the calls go (required)
  --no-actions        capabilities without "actions": a service that shows no buttons
  --ready-file PATH   create PATH once the service owns its name

Runs until terminated. Needs Debian's python3-gi (run it with /usr/bin/python3).
"""
import argparse
import json
import signal

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST_INTERFACE = "org.quarn.test.Notifications"
INTERFACES_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.quarn.test.Notifications">
    <method name="InvokeAction">
      <arg name="id" type="u" direction="in"/>
      <arg name="action_key" type="s" direction="in"/>
    </method>
  </interface>
</node>
"""
CLOSED_BY_CALL = 3


class Service:
    def __init__(self, bus, journal, with_actions):
        self.bus = bus
        self.journal = journal
        self.capabilities = ["body"] + (["actions"] if with_actions else [])
        self.open = {}  # id -> the notice's actions
        self.last_id = 0
        for info in Gio.DBusNodeInfo.new_for_xml(INTERFACES_XML).interfaces:
            bus.register_object(PATH, info, self.on_call, None, None)

    def record(self, entry):
        with open(self.journal, "a", encoding="utf-8") as file:
            file.write(json.dumps(entry) + "\n")

    def emit(self, signal_name, signature, values):
        self.bus.emit_signal(None, PATH, NAME, signal_name, GLib.Variant(signature, values))

    def on_call(self, _bus, sender, _path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if interface == TEST_INTERFACE and method == "InvokeAction":
            notice_id, key = args
            self.record({"call": "InvokeAction", "id": notice_id, "action": key})
            if notice_id in self.open and key in self.open[notice_id]:
                self.emit("ActionInvoked", "(us)", (notice_id, key))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            self.record({"call": method, "sender": sender})
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "quarn tests", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = args
            if replaces_id in self.open:
                notice_id = replaces_id
            else:
                self.last_id += 1
                notice_id = self.last_id
            self.open[notice_id] = actions[0::2]
            self.record({"call": method, "sender": sender, "id": notice_id, "replaces_id": replaces_id,
                         "app_name": app_name, "app_icon": app_icon, "summary": summary, "body": body,
                         "actions": actions, "hints": hints, "expire_timeout": expire})
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        elif method == "CloseNotification":
            (notice_id,) = args
            self.record({"call": method, "sender": sender, "id": notice_id,
                         "was_open": notice_id in self.open})
            if self.open.pop(notice_id, None) is not None:
                self.emit("NotificationClosed", "(uu)", (notice_id, CLOSED_BY_CALL))
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--journal", required=True)
    parser.add_argument("--no-actions", action="store_true")
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    open(args.journal, "a", encoding="utf-8").close()

    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = Service(bus, args.journal, not args.no_actions)
    def owned(*_):
        print(f"owns {NAME}", flush=True)
        if args.ready_file:
            with open(args.ready_file, "w", encoding="utf-8") as out:
                out.write("ready\n")

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, owned,
                                   lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del service


if __name__ == "__main__":
    main()

"""The person's session bus under a running app: when it ends, the app keeps running as at a start
without a bus, its window and page working and its pauses landing."""
from gi.repository import Gio, GLib

from quarn_e2e import agent, keys, processes
from quarn_e2e.app import App
from quarn_e2e.private_bus import PrivateBus
from quarn_e2e.session import ACTION_SECONDS, EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.waiting import holds_for, wait_until

# How long the app is watched after its bus ended: the bus's end reaches every connection at once.
KEEPS_RUNNING_SECONDS = 3


def connections_of(address, pid):
    """How many connections process `pid` has on the bus at `address`."""
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        def call(method, arguments=None):
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 method, arguments, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        found = 0
        for name in call("ListNames"):
            if name.startswith(":") and name != bus.get_unique_name():
                try:
                    found += call("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,))) == pid
                except Exception:  # a name that went meanwhile
                    pass
        return found
    finally:
        bus.close_sync(None)


class SessionBusTest(ScenarioCase):
    def test_session_bus_ends_under_running_app(self):
        session = self.open_session(window_manager=True, tray_host=False)
        bus = PrivateBus(session.folders.root, "session-bus")
        self.addCleanup(bus.close)
        app = App(session.stage, {**session.environment(), "DBUS_SESSION_BUS_ADDRESS": bus.address},
                  session.logs)
        session.apps.append(app)
        window = session.control_window(app)
        (agent_pid, _), = wait_until(app.agent_children, lambda found: len(found) == 1, START_SECONDS,
                                     "the app's own agent")
        wait_until(session.world.serving_pid, lambda pid: pid == agent_pid, START_SECONDS,
                   "the app's agent to serve")
        # The one-instance claim's connection, and the shared one of the notices and the tray.
        wait_until(lambda: connections_of(bus.address, app.pid), lambda count: count >= 2, START_SECONDS,
                   "the app's connections to the session bus")
        session.screenshot("on-the-bus", window)  # waits for the painted page

        bus.end()
        holds_for(app.running, bool, KEEPS_RUNNING_SECONDS, "the app running after its bus ended")

        # The page still works, from the keyboard: allow, then pause, each landing at the agent.
        keys.activate(session, window)
        mark = len(session.world.journal_lines())
        for key in ("Tab", "Tab", "space"):  # pause, allow; press allow
            keys.press(session, key)
        session.wait_journal(lambda lines: agent.ALLOW in lines[mark:], "the allow")
        mark = len(session.world.journal_lines())
        for key in ("shift+Tab", "Return"):  # back to pause; press it
            keys.press(session, key)
        session.wait_journal(lambda lines: agent.PAUSE in lines[mark:], "the pause", ACTION_SECONDS)
        session.screenshot("paused-without-bus", window)
        self.assertTrue(app.running())

        # "Pause access and quit controls": the app ends with 0, its agent with it.
        for key in ("Tab", "Tab", "Return"):  # allow (disabled now), quit
            keys.press(session, key)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        wait_until(lambda: processes.is_alive(agent_pid), lambda alive: not alive, EXIT_SECONDS,
                   "the agent to end with its app")

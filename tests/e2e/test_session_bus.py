"""The person's session bus under a running app: when it ends, the app keeps running as at a start
without a bus, its window and page working and its pauses landing; when it answers only after the
start-up probe's limit (a login under load), the tray icon, the notice and the one-instance claim
come as soon as it does, with no restart."""
import os
import time
from gi.repository import Gio, GLib

from quarn_e2e import agent, keys, processes, texts
from quarn_e2e.app import App
from quarn_e2e.dbus import SessionBus
from quarn_e2e.desktop import SYSTEM_PYTHON, TRAY_HOST
from quarn_e2e.held_bus import HeldBus
from quarn_e2e.notices import NotificationService
from quarn_e2e.private_bus import PrivateBus
from quarn_e2e.session import ACTION_SECONDS, EXIT_SECONDS, START_SECONDS, STATUS_SECONDS, ScenarioCase
from quarn_e2e.tray import Tray
from quarn_e2e.waiting import holds_for, wait_until

# How long the app is watched after its bus ended: the bus's end reaches every connection at once.
KEEPS_RUNNING_SECONDS = 3
# How late the slow bus gives its first answer: beyond the start-up probe's 1 s, and far beyond.
FIRST_ANSWER_LATE_SECONDS = (3, 10)
# A cap, not an expectation, from the bus's first answer to the tray icon and the notice: the app
# hears of it at once, and the icon registers within a second or two on a busy machine.
AFTER_ANSWER_SECONDS = 20
# The one line a launch prints when its session bus does not answer in time.
BUS_SILENT_LINE = ("Quarn controls: the session bus does not answer; running without the tray icon, "
                   "notices and the one-instance check")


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

    def test_slow_session_bus_brings_tray_notice_and_claim(self):
        """A bus whose first answer comes 3 s, then 10 s late (a relay in front of a real
        dbus-daemon holds everything the bus says until then): the launch says the bus does not
        answer, and then, as soon as it does, its icon registers with the tray host, the notice of
        the active support reaches the notification service, and a second launch is forwarded to
        it and ends with 0. The tray host and the service were on the bus from the first."""
        session = self.open_session(window_manager=True, tray_host=False)
        session.world.set_switches(session=True)
        session.start_agent()
        for late in FIRST_ANSWER_LATE_SECONDS:
            with self.subTest(late=late):
                self.assertEqual(session.world.change_access(True)["phase"], "active")
                daemon = PrivateBus(session.folders.root, f"bus-{late}")
                self.addCleanup(daemon.close)
                held = HeldBus(session.folders.root, f"held-bus-{late}", daemon.path, late)
                self.addCleanup(held.close)
                bus = SessionBus(daemon.address)
                self.addCleanup(bus.close)
                on_daemon = {**session.environment(), "DBUS_SESSION_BUS_ADDRESS": daemon.address}
                self.start_tray_host(session, on_daemon, late)
                service = NotificationService(bus, on_daemon, session.logs)
                self.addCleanup(service.stop)
                tray = Tray(bus)

                through_relay = {**session.environment(), "DBUS_SESSION_BUS_ADDRESS": held.address}
                app = App(session.stage, through_relay, session.logs, f"app-{late}")
                session.apps.append(app)
                session.control_window(app)
                wait_until(app.stderr_lines, lambda lines: BUS_SILENT_LINE in lines, START_SECONDS,
                           "the line that the bus does not answer")
                self.assertIsNotNone(held.first_connect)

                wait_until(lambda: held.first_answer, bool, late + START_SECONDS, "the bus's first answer")
                wait_until(tray.items, lambda items: len(items) == 1, AFTER_ANSWER_SECONDS,
                           "the tray icon once the bus answered")
                registered = time.monotonic() - held.first_answer
                wait_until(service.notices, bool, AFTER_ANSWER_SECONDS, "the notice once the bus answered")
                noticed = time.monotonic() - held.first_answer
                session.note(f"first answer {late} s late: the icon {registered:.2f} s and the notice "
                             f"{noticed:.2f} s after it")
                wait_until(tray.status_line, lambda line: line == texts.TRAY_ACTIVE, STATUS_SECONDS,
                           "the tray's status line")

                # The one-instance claim: a later launch is forwarded to this one and ends.
                second = App(session.stage, through_relay, session.logs, f"second-{late}")
                session.apps.append(second)
                self.assertEqual(second.wait(EXIT_SECONDS), 0)
                self.assertEqual(len(tray.items()), 1, "a second tray icon")
                self.assertEqual(app.stderr_lines().count(BUS_SILENT_LINE), 1, app.stderr_lines())
                self.assertTrue(app.running())

                # The tray's quit pauses and ends the app with 0.
                mark = len(session.world.journal_lines())
                tray.click(texts.TRAY_QUIT)
                self.assertEqual(app.wait(EXIT_SECONDS), 0)
                self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])

    def start_tray_host(self, session, env, late):
        ready = os.path.join(session.folders.root, f"tray-host-{late}.ready")
        with open(os.path.join(session.logs, f"tray-host-{late}.log"), "wb") as log:
            host = processes.spawn([SYSTEM_PYTHON, TRAY_HOST, "--ready-file", ready], env=env,
                                   stdout=log, stderr=log)
        self.addCleanup(processes.stop, host)
        wait_until(lambda: os.path.exists(ready), bool, 10, "the tray host on the private bus")

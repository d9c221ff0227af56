"""One instance per session: a second launch brings the running window forward and ends; without
a session bus, or with one that never answers, every launch starts as before."""
import os
import signal
import time

from quarn_e2e import agent, keys, processes, texts
from quarn_e2e.app import App
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.silent_listener import SilentListener
from quarn_e2e.tray import RegistrationWatch
from quarn_e2e.waiting import wait_until

# How long a window that must stay behind another is watched after the tray host left: the app
# hears of it within milliseconds.
STAYS_BEHIND_SECONDS = 5

# The one line a launch prints when its session bus does not answer.
BUS_SILENT_LINE = ("Quarn controls: the session bus does not answer; running without the tray icon, "
                   "notices and the one-instance check")
# What the indicator and menu libraries would add, each that it cannot reach the bus: dropped.
LIBRARY_BUS_WARNINGS = ("libayatana-appindicator-WARNING", "LIBDBUSMENU-GLIB-WARNING")


def library_bus_warnings(app):
    return [line for line in app.stderr_lines() if any(warning in line for warning in LIBRARY_BUS_WARNINGS)]


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class SingleInstanceTest(ScenarioCase):
    def test_second_launch_brings_window_forward(self):
        session = self.open_session(window_manager=True, tray_host=True)
        first = session.launch(name="first")
        window = session.control_window(first)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.wait_tray_line(texts.TRAY_PAUSED)
        agents = first.agent_children()
        self.assertEqual(len(agents), 1, "the first launch did not start one agent")
        serving = session.world.serving_pid()

        session.x11.close(window)
        session.wait_window(window, lambda seen: not seen.viewable, "the window to be hidden")
        session.screenshot("hidden", painted=False)

        watch = RegistrationWatch(session.desktop.bus)
        second = session.launch(name="second")
        self.assertEqual(second.wait(EXIT_SECONDS), 0)
        session.wait_window(window, lambda seen: seen.viewable, "the window to be shown again")
        wait_until(session.x11.active_window, lambda active: active == window, 15, "the window to be active")
        session.screenshot("brought-forward")
        watch.close()

        self.assertEqual(watch.registered, [], "a second tray icon registered")
        self.assertEqual(len(session.tray.items()), 1)
        self.assertEqual(first.agent_children(), agents)
        self.assertEqual(session.world.serving_pid(), serving, "another agent serves now")
        self.assertEqual(session.page.state().phase, texts.PAGE_OFF)
        self.assertTrue(first.running())

        # Once the first instance has ended, a launch starts afresh.
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(first.wait(EXIT_SECONDS), 0)
        third = session.launch(name="third")
        session.control_window(third)
        wait_until(third.agent_children, lambda found: len(found) == 1, START_SECONDS, "a new agent")

    def test_brought_forward_window_stays_behind_when_tray_host_leaves(self):
        """A window a second launch brought forward counts as shown: when the tray host leaves
        later, it is not raised again over the application the person went on to."""
        session = self.open_session(window_manager=True, tray_host=True)
        first = session.launch(name="first")
        window = session.control_window(first)
        session.wait_page(is_off, "access off", START_SECONDS)
        session.wait_tray_line(texts.TRAY_PAUSED)
        session.x11.close(window)
        session.wait_window(window, lambda seen: not seen.viewable, "the window to be hidden")
        second = session.launch(name="second")
        self.assertEqual(second.wait(EXIT_SECONDS), 0)
        session.wait_window(window, lambda seen: seen.viewable, "the window to be shown again")

        other = processes.spawn(["xmessage", "-geometry", "1024x768+0+0", "another application"],
                                env=session.environment())
        self.addCleanup(processes.stop, other)
        other_window = wait_until(session.x11.active_window, lambda active: active not in (None, window),
                                  15, "the other window in front")
        session.desktop.stop_tray_host()
        deadline = time.monotonic() + STAYS_BEHIND_SECONDS
        while time.monotonic() < deadline:
            self.assertEqual(session.x11.active_window(), other_window, "the control window took the focus")
            time.sleep(0.1)
        session.screenshot("still-behind")
        self.assertTrue(first.running())

    def test_without_session_bus_starts_alone(self):
        session = self.open_session(window_manager=True, tray_host=False)
        no_bus = {
            # A session bus address where nothing listens, as after the bus went away.
            "address-gone": f"unix:path={os.path.join(session.folders.root, 'no-bus')}",
            # No address and no bus in the runtime folder.
            "no-address": None,
        }
        for index, (case, address) in enumerate(no_bus.items()):
            with self.subTest(case=case):
                env = session.environment()
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                if address is not None:
                    env["DBUS_SESSION_BUS_ADDRESS"] = address
                app = App(session.stage, env, session.logs, f"app-{case}")
                session.apps.append(app)
                window = session.control_window(app)
                session.wait_window(window, lambda seen: seen.viewable, "the window to be shown")
                agents = wait_until(app.agent_children, lambda found: len(found) == 1, START_SECONDS,
                                    "the app's own agent")
                agent_pid = agents[0][0]
                wait_until(session.world.serving_pid, lambda pid: pid == agent_pid, START_SECONDS,
                           "the app's agent to serve")
                self.assertTrue(app.running())
                session.screenshot(f"{index}-{case}")
                # The agent ends with its app; the next case must find none answering.
                app.stop()
                wait_until(lambda: processes.is_alive(agent_pid), lambda alive: not alive, EXIT_SECONDS,
                           "the agent to end with its app")
                self.assertEqual(library_bus_warnings(app), [])

    def test_frozen_session_bus_starts_alone(self):
        """A session bus that takes connections and never answers: every launch gives it a bounded
        wait, says so in one line, and runs as without a bus (its window, its page, an agent; no
        tray icon); the page's quit, from the keyboard, still ends the app.

        As without a bus, the page is not on the accessibility bus here: the engine's sandbox
        reaches both buses through one proxy, which ends when the session bus fails. So the page
        is looked at on screen and operated with keys, as a person would."""
        session = self.open_session(window_manager=True, tray_host=True)
        silent = SilentListener(os.path.join(session.folders.root, "silent-bus"))
        self.addCleanup(silent.close)
        frozen = {
            "stopped-daemon": self.stopped_bus_daemon(session),
            "accepts-never-answers": f"unix:path={os.path.join(session.folders.root, 'silent-bus')}",
        }
        for index, (case, address) in enumerate(frozen.items()):
            with self.subTest(case=case):
                env = {**session.environment(), "DBUS_SESSION_BUS_ADDRESS": address}
                first = App(session.stage, env, session.logs, f"first-{case}")
                session.apps.append(first)
                window = session.control_window(first)
                session.wait_window(window, lambda seen: seen.viewable, "the window to be shown")
                agents = wait_until(first.agent_children, lambda found: len(found) == 1, START_SECONDS,
                                    "the app's own agent")
                wait_until(session.world.serving_pid, lambda pid: pid == agents[0][0], START_SECONDS,
                           "the app's agent to serve")
                session.screenshot(f"{index}-{case}-first", window)  # waits for the painted page
                self.assertEqual(first.stderr_lines().count(BUS_SILENT_LINE), 1, first.stderr_lines())
                self.assertEqual(session.tray.items(), [], "a tray icon registered")

                # A second launch does the same: its own window, no claim to forward it.
                second = App(session.stage, env, session.logs, f"second-{case}")
                session.apps.append(second)
                session.control_window(second)
                self.assertTrue(second.running())
                wait_until(second.stderr_lines, lambda lines: lines.count(BUS_SILENT_LINE) == 1,
                           START_SECONDS, "the second launch's one line")
                second.stop()

                # "Pause access and quit controls" from the keyboard: the agent confirms the pause
                # and the app ends with 0, its agent with it.
                keys.activate(session, window)
                mark = len(session.world.journal_lines())
                for key in ("Tab", "Tab", "Tab", "Return"):  # pause, allow, quit; then press it
                    keys.press(session, key)
                self.assertEqual(first.wait(EXIT_SECONDS), 0)
                self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
                wait_until(lambda: processes.is_alive(agents[0][0]), lambda alive: not alive, EXIT_SECONDS,
                           "the agent to end with its app")
                self.assertEqual(library_bus_warnings(first), [])

    def stopped_bus_daemon(self, session):
        """The address of a private dbus-daemon, stopped with SIGSTOP (continued and ended at
        cleanup)."""
        path = os.path.join(session.folders.root, "stopped-bus")
        daemon = processes.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  f"--address=unix:path={path}"])

        def end():
            daemon.send_signal(signal.SIGCONT)
            processes.stop(daemon)
        self.addCleanup(end)
        wait_until(lambda: os.path.exists(path), bool, 10, "the private bus's socket")
        daemon.send_signal(signal.SIGSTOP)
        return f"unix:path={path}"

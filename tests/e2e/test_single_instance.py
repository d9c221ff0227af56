"""One instance per session: a second launch brings the running window forward and ends; without
a session bus every launch starts as before."""
import os

from quarn_e2e import processes, texts
from quarn_e2e.app import App
from quarn_e2e.session import EXIT_SECONDS, START_SECONDS, ScenarioCase
from quarn_e2e.tray import RegistrationWatch
from quarn_e2e.waiting import wait_until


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

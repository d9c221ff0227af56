"""The environment: the web engine's remote-inspection switches open no port, and the agent
inherits the app's environment with QUARN_SERVICE_ORIGIN changed and nothing else."""
import os

from quarn_e2e import processes, sockets, texts
from quarn_e2e.app import App
from quarn_e2e.session import START_SECONDS, ScenarioCase
from quarn_e2e.waiting import wait_until

SYSTEM_PYTHON = "/usr/bin/python3"
BARE_VIEW = os.path.join(os.path.dirname(os.path.realpath(__file__)), "quarn_e2e", "bare_view.py")
INSPECTOR_SWITCHES = ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER")
ENGINE_SETTING = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"  # the app sets it for itself


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as file:
        entries = [entry.decode() for entry in file.read().split(b"\0") if entry]
    return dict(entry.partition("=")[::2] for entry in entries)


def command_name(pid):
    with open(f"/proc/{pid}/comm", encoding="utf-8") as file:
        return file.read().strip()


def is_off(page):
    return page.phase == texts.PAGE_OFF and page.error == ""


class EnvironmentTest(ScenarioCase):
    def launch_with(self, session, extra):
        """The app, started with the session's environment plus `extra`; returns it and that
        environment."""
        env = {**session.environment(), **extra}
        self.assertNotIn(ENGINE_SETTING, env)
        app = App(session.stage, env, session.logs)
        session.apps.append(app)  # stopped with the session
        return app, env

    def inspector_environment(self):
        return {name: f"127.0.0.1:{sockets.free_port()}" for name in INSPECTOR_SWITCHES}

    def test_inspector_switches_open_no_port(self):
        session = self.open_session(window_manager=False, tray_host=False)
        switches = self.inspector_environment()

        # This engine honours each switch: a bare web view given one listens on its port, and the
        # check below sees it.
        for name, address in switches.items():
            port = int(address.rpartition(":")[2])
            with self.subTest(bare_view=name), open(os.path.join(session.logs, f"bare-{name}.txt"), "wb") as log:
                view = processes.spawn([SYSTEM_PYTHON, BARE_VIEW], env={**session.environment(), name: address},
                                       stderr=log)
                try:
                    held = wait_until(lambda: sockets.listening_ports(sockets.process_tree(view.pid)),
                                      lambda held: any(port in ports for ports in held.values()),
                                      START_SECONDS, f"the bare web view to listen on {port}")
                    session.note(f"bare web view with {name}: listening {held}")
                finally:
                    processes.stop(view)

        # The app given both: once its page shows the agent's answer, neither the app nor any of
        # its engine's processes listens on anything (the agent it started is not looked at).
        app, _ = self.launch_with(session, switches)
        session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        agents = [pid for pid, _ in app.agent_children()]
        self.assertEqual(len(agents), 1)
        tree = sockets.process_tree(app.pid, leave_out=agents)
        names = sorted(command_name(pid) for pid in tree)
        session.note(f"the app's processes: {names}")
        self.assertTrue(any(name.startswith("WebKitWebProces") for name in names), names)
        self.assertTrue(any(name.startswith("WebKitNetworkPr") for name in names), names)
        self.assertEqual(sockets.listening_ports(tree), {})
        # The engine's processes were started without the switches.
        for pid in tree[1:]:
            self.assertEqual([name for name in INSPECTOR_SWITCHES if name in environ_of(pid)], [],
                             command_name(pid))

    def test_agent_inherits_the_apps_environment(self):
        session = self.open_session(window_manager=False, tray_host=False)
        extra = {"QUARN_SERVICE_ORIGIN": "https://elsewhere.example",
                 "QUARN_E2E_MARKER": "a value = with spaces",
                 **self.inspector_environment()}
        app, env = self.launch_with(session, extra)
        children = wait_until(app.agent_children, lambda found: len(found) == 1, START_SECONDS,
                              "the app to start its agent")
        agent = environ_of(children[0][0])

        differing = sorted(name for name in set(env) | set(agent) if env.get(name) != agent.get(name))
        self.assertEqual(differing, ["QUARN_SERVICE_ORIGIN"])
        self.assertTrue(agent["QUARN_SERVICE_ORIGIN"].startswith("https://"), agent["QUARN_SERVICE_ORIGIN"])

        # The engine setting the app made for itself is there for its web process, not the agent.
        session.control_window(app)
        web = wait_until(lambda: [pid for pid in sockets.process_tree(app.pid)
                                  if command_name(pid).startswith("WebKitWebProces")],
                         bool, START_SECONDS, "the app's web process")
        self.assertEqual(environ_of(web[0]).get(ENGINE_SETTING), "1")
        self.assertNotIn(ENGINE_SETTING, agent)

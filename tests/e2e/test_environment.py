"""The environment: the web engine's remote-inspection switches open no port, the engine's web
process runs in its sandbox (namespaces of its own) and keeps nothing on disk, and the agent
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
SANDBOX_SWITCH = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"  # the engine's own off switch
# The namespaces the engine's sandbox gives its web process (the mount namespace among them: it
# sees only the files bubblewrap binds in). On X11 it keeps the IPC namespace, for the display's
# shared memory.
SANDBOX_NAMESPACES = ("pid", "net", "uts", "mnt")


# Runs a program where no new namespace can be made, as for a person on a system without
# unprivileged user namespaces: in a user namespace of its own whose limit on further user
# namespaces is 0, with every capability dropped for good. Each step execs the next: the
# program keeps the wrapper's pid.
WITHOUT_NAMESPACES = (
    "unshare", "--user", "--map-root-user", "sh", "-c",
    "echo 0 > /proc/sys/user/max_user_namespaces && exec setpriv --bounding-set=-all"
    " --inh-caps=-all --securebits=+noroot,+noroot_locked -- \"$@\"", "sh")
SANDBOX_OFF_LINE = ("Quarn controls: the web engine runs without its sandbox here: this system allows "
                    "no new namespaces (no unprivileged user namespaces)")


def namespaces_of(pid):
    return {kind: os.readlink(f"/proc/{pid}/ns/{kind}") for kind in SANDBOX_NAMESPACES}


def engine_folders_in(home):
    """Folders under `home` that the engine keeps for a program of this name (cache, storage)."""
    found = []
    for folder, names, _ in os.walk(home):
        found += [os.path.join(folder, name) for name in names if name == "quarn-control"]
    return found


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

    def test_engine_sandboxed_and_nothing_on_disk(self):
        session = self.open_session(window_manager=False, tray_host=False)
        # The engine's own switch would turn the sandbox off; the app removes it.
        app, _ = self.launch_with(session, {SANDBOX_SWITCH: "1"})
        session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        agents = [pid for pid, _ in app.agent_children()]
        tree = sockets.process_tree(app.pid, leave_out=agents)
        web = [pid for pid in tree if command_name(pid).startswith("WebKitWebProces")]
        self.assertEqual(len(web), 1, sorted(command_name(pid) for pid in tree))

        apps_own = namespaces_of(app.pid)
        web_process = namespaces_of(web[0])
        session.note(f"namespaces of the app: {apps_own}; of its web process: {web_process}")
        shared = [kind for kind in SANDBOX_NAMESPACES if apps_own[kind] == web_process[kind]]
        self.assertEqual(shared, [], "the web process shares these namespaces with the app")
        # This machine runs the sandbox: nothing said about running without it.
        self.assertEqual(app.stderr_lines(), [])

        # With the page shown and the agent's answer on it, the engine has kept nothing on disk.
        self.assertEqual(engine_folders_in(session.folders.home), [])

    def test_engine_unsandboxed_where_no_namespaces(self):
        session = self.open_session(window_manager=False, tray_host=False)
        app = App(session.stage, session.environment(), session.logs, wrapper=WITHOUT_NAMESPACES)
        session.apps.append(app)
        session.control_window(app)
        session.wait_page(is_off, "access off", START_SECONDS)
        self.assertEqual(app.stderr_lines(), [SANDBOX_OFF_LINE])
        # The page works all the same, from a web process in the app's own namespaces.
        agents = [pid for pid, _ in app.agent_children()]
        web = [pid for pid in sockets.process_tree(app.pid, leave_out=agents)
               if command_name(pid).startswith("WebKitWebProces")]
        self.assertEqual(len(web), 1)
        self.assertEqual(namespaces_of(web[0]), namespaces_of(app.pid))
        session.screenshot("without-sandbox")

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

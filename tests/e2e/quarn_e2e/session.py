"""One scenario's world: folders, virtual desktop, agents, the app and the readers, and where its
screenshots and logs go. Everything is torn down in reverse order, whatever happened."""
import os
import shutil
import unittest

from . import texts
from .agent import AgentWorld
from .app import PROGRAM, App
from .desktop import Desktop, Folders
from .page import Page
from .slow_link import SlowLink
from .tray import Tray
from .waiting import wait_until
from .x11 import X11

# Caps, not expectations: generous for a sanitizer build on two busy cores.
START_SECONDS = 90  # exec to the first rendered page
STATUS_SECONDS = 15  # a few status monitor cycles (2 s each) plus slack
ACTION_SECONDS = 15  # a click to its visible result
EXIT_SECONDS = 30  # a confirmed quit to the end of the process


def stage_folder():
    stage = os.environ.get("QUARN_E2E_STAGE")
    if not stage or not os.path.isfile(os.path.join(stage, "bin", PROGRAM)):
        raise unittest.SkipTest("QUARN_E2E_STAGE does not name a staged install (run tests/e2e/run.py)")
    return stage


def artifacts_root():
    default = os.path.join(os.path.dirname(__file__), "..", "..", "..", "build", "e2e-artifacts")
    return os.path.realpath(os.environ.get("QUARN_ARTIFACTS") or default)


class Session:
    def __init__(self, name, *, window_manager=True, tray_host=True):
        self.stage = stage_folder()
        self.artifacts = os.path.join(artifacts_root(), name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.logs = os.path.join(self.artifacts, "logs")
        os.makedirs(self.logs)
        self.folders = Folders()
        self.desktop = None
        self.world = AgentWorld(self.folders.quarn_home, os.path.join(self.logs, "agent-journal.txt"),
                                self.stage, self.logs)
        self.apps = []
        self.links = []
        self.shots = 0
        try:
            self.desktop = Desktop(self.folders, self.logs, window_manager=window_manager,
                                   tray_host=tray_host)
        except BaseException:
            self.close()
            raise
        self.x11 = X11(self.desktop.environment())
        self.tray = Tray(self.desktop.bus)
        self.page = Page(PROGRAM)

    def environment(self):
        env = self.desktop.environment()
        env.update(self.world.environment())
        return env

    def launch(self, stage=None, name="app", env=None):
        """Starts the app; `env` adds to (or changes) the session's environment for it alone."""
        app = App(stage or self.stage, {**self.environment(), **(env or {})}, self.logs, name)
        self.apps.append(app)
        return app

    def start_agent(self):
        return self.world.start(self.environment())

    def slow_link(self, **options):
        """Puts a SlowLink between the app and the agent that serves now."""
        link = SlowLink(self.world.descriptor()["port"], **options)
        self.links.append(link)
        link.point_descriptor_here(os.path.join(self.folders.quarn_home, "local-control.json"))
        return link

    # Waiting for what a person sees.
    def control_window(self, app, timeout=START_SECONDS):
        return wait_until(lambda: self.x11.window_with_title(app.pid, texts.WINDOW_TITLE), bool,
                          timeout, "the control window")

    def wait_window(self, window, accept, what, timeout=ACTION_SECONDS):
        return wait_until(lambda: self.x11.state(window), accept, timeout, what)

    def wait_page(self, accept, what, timeout=STATUS_SECONDS):
        return wait_until(self.page.state, accept, timeout, f"the page to show {what}")

    def wait_tray_line(self, line, timeout=STATUS_SECONDS):
        return wait_until(self.tray.status_line, lambda seen: seen == line, timeout,
                          f"the tray's status line {line!r}")

    def wait_journal(self, accept, what, timeout=ACTION_SECONDS):
        return wait_until(self.world.journal_lines, accept, timeout, f"the agent's journal: {what}")

    def note(self, text):
        """Adds a line to logs/notes.txt: what a scenario saw along the way, for a person."""
        with open(os.path.join(self.logs, "notes.txt"), "a", encoding="utf-8") as notes:
            notes.write(f"{text}\n")

    def screenshot(self, state, window=None, painted=True):
        """Saves the screen (or the window) as <n>-<state>.png for a person to look at."""
        self.shots += 1
        path = os.path.join(self.artifacts, f"{self.shots:02d}-{state}.png")
        return self.desktop.screenshot(path, window, painted)

    def close(self):
        for app in reversed(self.apps):
            app.stop()
        for link in self.links:
            link.close()
        self.world.stop_all()
        if self.desktop is not None:
            self.desktop.stop()
        self.folders.remove()


class ScenarioCase(unittest.TestCase):
    """A scenario opens its session with `self.open_session(...)`; it is closed afterwards."""

    maxDiff = None

    def open_session(self, **options):
        session = Session(self.scenario_name(), **options)
        self.addCleanup(session.close)
        return session

    def scenario_name(self):
        return self._testMethodName.removeprefix("test_")

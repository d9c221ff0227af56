"""Another local account floods the agent's port with real connections, reopening each one the
agent resets at once: the person's pauses through the tray still land, and an agent that was
already running keeps the app even when the app, unable to reach it, launches its own."""
import os
import signal
import statistics
import time

from quarn_e2e import agent, texts
from quarn_e2e.flood import Flood
from quarn_e2e.processes import ended_children
from quarn_e2e.session import ACTION_SECONDS, EXIT_SECONDS, START_SECONDS, STATUS_SECONDS, ScenarioCase
from quarn_e2e.waiting import holds_for, wait_until

PAUSES = 20
# The journal is looked at this often while a tray click's time to it is taken (a note, not a
# limit: the benchmarks under bench/ measure).
JOURNAL_POLL_SECONDS = 0.01
# A cap for the first verified answer once the agent can run again: it first works through the
# connections that the flood piled up meanwhile.
RECOVERY_SECONDS = 60
# What the app may show while it cannot verify the agent: never any agent's access state.
WAITING_LINES = {texts.CHECKING, texts.TRAY_UNVERIFIED}
WAITING_PHASES = {texts.PAGE_CHECKING, texts.PAGE_UNVERIFIED}
# Several of the status monitor's cycles (2 s each).
WATCH_SECONDS = 10
NEEDS_ATTENTION = "NeedsAttention"


class Sightings:
    """Every tray status line and page headline seen, in order, each change once."""

    def __init__(self, session):
        self.session = session
        self.lines = []
        self.phases = []

    def look(self):
        for seen, read in ((self.lines, self.session.tray.status_line),
                           (self.phases, lambda: self.session.page.state().phase)):
            try:
                value = read()
            except Exception:  # noqa: BLE001 - the tray or the page is not there yet
                continue
            if not seen or seen[-1] != value:
                seen.append(value)

    def __repr__(self):
        return f"tray status lines {self.lines}, page headlines {self.phases}"

    def until(self, accept, timeout, what):
        """Looks until accept(self) holds."""
        def read():
            self.look()
            return self
        return wait_until(read, accept, timeout, what)


class FloodTest(ScenarioCase):
    def start_flood(self, session, in_flight):
        flood = Flood(session.world.descriptor()["port"], in_flight,
                      os.path.join(session.logs, f"flood-{in_flight}.log"))
        self.addCleanup(flood.stop)
        return flood

    def test_second_agent_refused_under_flood(self):
        session = self.open_session(window_manager=True, tray_host=True)
        # An agent already serves the person's Quarn folder, with access allowed and an
        # administrator at work. Its journal is its own, apart from any agent the app starts.
        first_journal = os.path.join(session.logs, "first-agent-journal.txt")
        env = session.environment()
        env["QUARN_DEV_AGENT_JOURNAL"] = first_journal
        first = session.world.start(env)
        first_descriptor = session.world.descriptor()
        session.world.set_switches(session=True)
        self.assertEqual(session.world.change_access(True, first_descriptor)["phase"], "active")
        flood = self.start_flood(session, 3000)
        reset_before = flood.closed_so_far()

        # The start-up probe must fail: the running agent cannot answer for a while (stopped, as
        # a starved process would be), and the app launches the packaged agent.
        os.kill(first.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, first.pid, signal.SIGCONT)
        app = session.launch()
        seen = Sightings(session)

        def launched_agent_done(_):
            return ended_children(app.pid, "node") or session.world.serving_pid() != first.pid
        seen.until(launched_agent_done, START_SECONDS, "the launched agent to end or to serve")
        # The launched agent found the folder taken and ended with 1, before it listened or
        # published anything: the descriptor is the running agent's, unchanged.
        self.assertEqual([status for _, status in ended_children(app.pid, "node")], [1])
        self.assertEqual(session.world.descriptor(), first_descriptor)
        seen.until(lambda _: seen.lines and seen.lines[-1] == texts.TRAY_UNVERIFIED, STATUS_SECONDS,
                   "the tray to say unverified")
        session.screenshot("unverified", session.control_window(app))

        # The running agent answers again: the app shows its state, and only then a state.
        os.kill(first.pid, signal.SIGCONT)
        seen.until(lambda _: seen.lines[-1] == texts.TRAY_ACTIVE, RECOVERY_SECONDS,
                   "the tray to show the running agent's state")
        session.note(f"tray status lines: {seen.lines}")
        session.note(f"page headlines: {seen.phases}")
        self.assertLessEqual(set(seen.lines[:-1]), WAITING_LINES, f"tray status lines: {seen.lines}")
        session.wait_page(lambda page: page.phase == texts.PAGE_ACTIVE, "support active", RECOVERY_SECONDS)
        seen.look()
        before_active = seen.phases[:seen.phases.index(texts.PAGE_ACTIVE)]
        self.assertLessEqual(set(before_active), WAITING_PHASES, f"page headlines: {seen.phases}")
        session.screenshot("active", session.control_window(app))

        # "Pause access and quit" pauses the running agent, under the flood, and the app ends.
        mark = len(agent.journal_lines(first_journal))
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        posts = [line for line in agent.journal_lines(first_journal)[mark:] if line.startswith("POST")]
        self.assertEqual(posts, [agent.PAUSE, agent.PAUSE])
        self.assertEqual(session.world.query_status(first_descriptor)["phase"], "paused")
        self.assertIsNone(first.poll(), "the running agent ended with the app")
        self.assertEqual(session.world.journal_lines(), [], "a request reached another agent")
        reset = flood.resets_beyond(reset_before)
        session.note(f"flood connections reset since it began: {reset - reset_before}")
        # Its stop did not cost it the exact owner look-up (a stalled agent once gave it up).
        with open(os.path.join(session.logs, "own-agent-0.log"), encoding="utf-8") as log:
            self.assertNotIn("socket diagnostics are unavailable", log.read())

    def test_tray_pauses_land_under_flood(self):
        session = self.open_session(window_manager=True, tray_host=True)
        app = session.launch()
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", START_SECONDS)
        # Without a flood first, for the notes: the same pauses' times beside the flooded ones.
        for in_flight in (0, 100, 3000):
            with self.subTest(in_flight=in_flight):
                flood = self.start_flood(session, in_flight) if in_flight else None
                reset_before = flood.closed_so_far() if flood else 0
                mark = len(session.world.journal_lines())
                pause_seconds = []
                for round_ in range(PAUSES):
                    # Allowed first, so that every pause changes the state.
                    for label, line in ((texts.TRAY_ALLOW, agent.ALLOW), (texts.TRAY_PAUSE, agent.PAUSE)):
                        clicked = len(session.world.journal_lines())
                        started = time.monotonic()
                        session.tray.click(label)
                        wait_until(session.world.journal_lines, lambda lines: line in lines[clicked:],
                                   ACTION_SECONDS, f"{line} of round {round_} with {in_flight} in flight",
                                   poll=JOURNAL_POLL_SECONDS)
                        if line == agent.PAUSE:
                            pause_seconds.append(time.monotonic() - started)
                posts = [line for line in session.world.journal_lines()[mark:] if line.startswith("POST")]
                self.assertEqual(posts, [agent.ALLOW, agent.PAUSE] * PAUSES)
                session.wait_tray_line(texts.TRAY_PAUSED)
                session.note(f"{in_flight} in flight: tray click to the pause in the journal, median "
                             f"{statistics.median(pause_seconds) * 1000:.0f} ms, slowest "
                             f"{max(pause_seconds) * 1000:.0f} ms")
                if flood:
                    reset = flood.resets_beyond(reset_before + PAUSES)
                    session.note(f"{in_flight} in flight: {reset - reset_before} flood connections reset")
                    flood.stop()
        # An administrator at work while the flood goes on: the tray keeps saying so, and keeps
        # asking for attention; the flood cannot hide that someone is working.
        session.world.set_switches(session=True)
        session.tray.click(texts.TRAY_ALLOW)
        session.wait_tray_line(texts.TRAY_ACTIVE)
        flood = self.start_flood(session, 3000)
        holds_for(lambda: (session.tray.status_line(), session.tray.item_property("Status")),
                  lambda seen: seen == (texts.TRAY_ACTIVE, NEEDS_ATTENTION), WATCH_SECONDS,
                  "the tray showing an administrator at work under the flood")
        flood.stop()

        # The person quits once the floods are over: the pause is confirmed and the app ends.
        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0)
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])

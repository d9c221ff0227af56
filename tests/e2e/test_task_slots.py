"""Another local account takes the last task slots that the app's processes may use (a pids
cgroup of the scenario's own, its limit a little above what the app holds): the person's pause
through the tray still lands, the app runs on, and its quit still ends it with 0."""
import os
import signal

from quarn_e2e import agent, texts
from quarn_e2e.app import App
from quarn_e2e.session import ACTION_SECONDS, EXIT_SECONDS, START_SECONDS, STATUS_SECONDS, ScenarioCase
from quarn_e2e.task_slots import TaskSlots
from quarn_e2e.waiting import holds_for, wait_until
from quarn_e2e.web_process import web_processes

# Slots above what the app holds once it runs, all of them taken by the other user.
SPARE_SLOTS = 8
# Several of the status monitor's cycles (2 s each).
WATCH_SECONDS = 6


class TaskSlotsTest(ScenarioCase):
    def test_tray_pause_lands_without_task_slots(self):
        session = self.open_session(window_manager=True, tray_host=True)
        slots = TaskSlots(self.scenario_name())
        self.addCleanup(slots.remove)
        # The agent runs outside the cgroup: the slots taken are the app's and its engine's.
        session.start_agent()
        app = App(session.stage, session.environment(), session.logs, wrapper=slots.wrapper())
        session.apps.append(app)
        session.wait_page(lambda page: page.phase == texts.PAGE_OFF, "access off", START_SECONDS)
        session.tray.click(texts.TRAY_ALLOW)
        session.wait_journal(lambda lines: agent.ALLOW in lines, "the allow")
        session.wait_tray_line(texts.TRAY_READY)

        app_slots = slots.current()
        refused_before = slots.refusals()
        taken = slots.fill(SPARE_SLOTS, os.path.join(session.logs, "filler.log"))
        session.note(f"the app's processes held {app_slots} task slots; the limit was set to "
                     f"{slots.limit()}, and nobody took the {taken} left (it holds "
                     f"{taken + 1} with itself)")

        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_PAUSE)
        # Until the pause lands, or the app ends (as it did when a click needed a new thread).
        wait_until(lambda: (session.world.journal_lines()[mark:], app.running()),
                   lambda seen: agent.PAUSE in seen[0] or not seen[1], ACTION_SECONDS,
                   "the tray's pause in the agent's journal")
        self.assertTrue(app.running(), f"the app ended with {app.process.poll()}: {app.stderr_lines()}")
        self.assertIn(agent.PAUSE, session.world.journal_lines()[mark:])
        session.wait_tray_line(texts.TRAY_PAUSED, STATUS_SECONDS)
        holds_for(app.running, bool, WATCH_SECONDS, "the app running with no task slot left")

        # Its web process ends (as the OOM killer may end it then): the engine would end the app
        # if it started a new one with no slot to give, so the page waits for room, blank.
        # (It may have ended already, for want of a thread of its own.)
        for pid in web_processes(app):
            os.kill(pid, signal.SIGKILL)
        holds_for(app.running, bool, WATCH_SECONDS,
                  "the app running after its web process ended with no task slot left")
        self.assertEqual(web_processes(app), [], "a new web process started with no room for it")
        session.note(f"new tasks the limit refused meanwhile: {slots.refusals() - refused_before}")

        # The quit's own pause and the exit confirmation's, on threads that were there already.
        mark = len(session.world.journal_lines())
        session.tray.click(texts.TRAY_QUIT)
        self.assertEqual(app.wait(EXIT_SECONDS), 0, app.stderr_lines())
        posts = [line for line in session.world.journal_lines()[mark:] if line.startswith("POST")]
        self.assertEqual(posts, [agent.PAUSE, agent.PAUSE])

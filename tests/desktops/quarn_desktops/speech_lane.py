"""A screen reader's lane: the installed app on a real desktop with Orca listening, its speech
captured (speech.py). Every change of access is heard once, in order, whatever made it: allowing
from the page, an administrator becoming active (the agent's session switch), a pause from the
tray and from the notice's button, a quit the agent does not let through. Showing the window
reads its title and the state, and Tab starts at the first usable button. Run twice: Orca started
before the app, and after it (a screen reader turned on later)."""
import os

from quarn_e2e import processes, texts
from quarn_e2e.tray import Tray
from quarn_e2e.waiting import wait_until

from .lane import ACTION_SECONDS, START_SECONDS, STATUS_SECONDS, Lane
from .speech import SPEECH_DISPATCHER, Speech

# Everything the page says that a change of access may bring, as a screen reader hears it.
HEARD = (texts.PAGE_CHECKING, texts.PAGE_OFF, texts.PAGE_ALLOWED, texts.PAGE_ACTIVE,
         texts.PAGE_STOPPING, texts.PAGE_UNVERIFIED, texts.EXIT_NOT_CONFIRMED,
         texts.STILL_STOPPING)
ELLIPSIS = "\u2026"
DESKTOP_NOTICE = "(the desktop's notice)"
WEB_PROCESS = "WebKitWebProcess"
# How long a web process started before the screen reader is given to be started again (it is
# within a second or two; when it is not, the lane goes on and its Tab step tells).
RESTART_SECONDS = 10
# Long enough that the quit is refused while the lane looks: ended by the agent's stopNow.
STOP_SECONDS = 600


def heard_in(lines):
    """The page's texts in the spoken lines, in the order spoken. Orca speaks a sentence at a
    time (so one text may span lines, and one line hold several) and an ellipsis as three full
    stops. The desktop's own banner for the notice (GNOME Shell's, which Orca reads) says the
    headline too, followed by the notice's body: that is the desktop speaking, not the page."""
    spoken = " ".join(line.strip() for line in lines).replace("...", ELLIPSIS)
    spoken = spoken.replace(f"{texts.NOTICE_TITLE} {texts.NOTICE_BODY}", DESKTOP_NOTICE)
    found = []
    at = 0
    while True:
        hits = [(spoken.find(text, at), text) for text in HEARD if spoken.find(text, at) >= 0]
        if not hits:
            return found
        start, text = min(hits)
        found.append(text)
        at = start + len(text)


class SpeechLane(Lane):
    def __init__(self, desktop_class, stage, artifacts):
        super().__init__(desktop_class, stage, artifacts)
        self.speech = Speech(self.folders, self.logs)
        # The tray's entries picked as the host does, over D-Bus: GNOME Shell's top bar loses
        # track of the pointer in the icon's menu once the screen reader has read it (the menu
        # opens again but its entries never show), and the desktop lanes try the host's own
        # menus already.
        self.tray = Tray(self.desktop.bus)

    def heard_since(self, mark):
        return heard_in(self.speech.lines()[mark:])

    def expect(self, mark, expected, what):
        """Waits until the texts heard since `mark` are `expected` (a list), in that order; more,
        fewer or others fail once the last expected one came."""
        def settled(seen):
            return len(seen) >= len(expected) or (seen and seen[-1] == expected[-1])
        seen = wait_until(lambda: self.heard_since(mark), settled, STATUS_SECONDS,
                          f"Orca to say {expected!r} ({what})")
        assert seen == expected, f"{what}: heard {seen!r}, expected {expected!r}"

    def web_processes(self):
        """The app's web processes (below it, through the engine's sandbox), by pid."""
        found, pending = set(), [self.app.pid]
        while pending:
            for pid, argv in processes.children_of(pending.pop()):
                pending.append(pid)
                if argv and os.path.basename(argv[0]) == WEB_PROCESS:
                    found.add(pid)
        return found

    def settle_after_late_orca(self, pages, mark):
        """A web process started before the screen reader may be started again for it, and the
        page it loads reads the state anew ("F+S access is off" once more). Waits for that to
        end when it happens, so the steps after hear only their own changes."""
        try:
            wait_until(self.web_processes, lambda seen: seen and seen != pages, RESTART_SECONDS,
                       "a new web process for the screen reader")
        except AssertionError:
            self.step("the page's web process was not started again for Orca")
            return
        self.step("the page's web process was started again for Orca")
        self.wait_page(texts.PAGE_OFF, START_SECONDS)
        wait_until(lambda: self.heard_since(mark), lambda seen: texts.PAGE_OFF in seen,
                   STATUS_SECONDS, "the new page's state heard")

    def focused_controls(self):
        return [control for control in self.page.controls() if control.focused]

    def run(self):
        self.desktop.start()
        self.start_notification_daemon()
        self.step("tray host starts")
        self.desktop.start_host()
        # speech-dispatcher as the lane's own child (a client would start one that outlives it).
        self.desktop.spawn([SPEECH_DISPATCHER, "--run-single", "--timeout", "0"],
                           "speech-dispatcher.log", env=self.orca_environment())
        self.round(orca_first=True)
        self.round(orca_first=False)
        self.step("passed")

    def orca_environment(self):
        env = self.desktop.environment()
        env.update(self.desktop.orca_display())
        return env

    def start_orca(self):
        self.step("Orca starts")
        self.speech.start_orca(self.orca_environment())

    def round(self, orca_first):
        when = "before" if orca_first else "after"
        self.step(f"Orca started {when} the app")
        self.world.set_switches()
        if orca_first:
            self.start_orca()
        self.desktop.known_window = None  # the window of this start, not of the last one
        self.app = self.desktop.app = self.desktop.start_app(self.environment())
        self.wait_window(lambda seen: seen.shown, "the control window", START_SECONDS)
        self.wait_page(texts.PAGE_OFF, START_SECONDS)
        self.wait_icon()
        self.wait_tray_line(texts.TRAY_PAUSED)
        if not orca_first:
            pages = self.web_processes()
            mark = len(self.speech.lines())
            self.start_orca()
            self.settle_after_late_orca(pages, mark)

        self.step("allow from the page")
        mark = len(self.speech.lines())
        self.page.press("resume")
        self.expect(mark, [texts.PAGE_ALLOWED], "allowed from the page")

        self.step("an administrator becomes active")
        mark = len(self.speech.lines())
        self.world.set_switches(session=True)
        self.expect(mark, [texts.PAGE_ACTIVE], "the agent's session switch")

        self.step("pause from the tray")
        mark = len(self.speech.lines())
        self.tray.click(texts.TRAY_PAUSE)
        self.expect(mark, [texts.PAGE_OFF], "paused from the tray")

        self.step("allow from the tray, pause from the notice's button")
        mark = len(self.speech.lines())
        self.tray.click(texts.TRAY_ALLOW)
        self.expect(mark, [texts.PAGE_ACTIVE], "allowed from the tray")
        self.wait_notices(bool, "the daemon to hold the notice")
        mark = len(self.speech.lines())
        self.desktop.press_notice_button(texts.NOTICE_ACTION[1])
        self.expect(mark, [texts.PAGE_OFF], "paused from the notice")

        self.step("quits the agent does not let through, from the tray and from the page")
        self.world.set_switches(session=True, operations=2, stopSeconds=STOP_SECONDS)
        mark = len(self.speech.lines())
        self.tray.click(texts.TRAY_ALLOW)
        self.expect(mark, [texts.PAGE_ACTIVE], "allowed again")
        mark = len(self.speech.lines())
        self.tray.click(texts.TRAY_QUIT)
        self.expect(mark, [texts.PAGE_STOPPING], "the tray's quit held while stopping")
        mark = len(self.speech.lines())
        self.page.press("quit")
        # The refusal with the headline it brings, then the next status: still stopping.
        self.expect(mark, [texts.PAGE_UNVERIFIED, texts.STILL_STOPPING, texts.PAGE_STOPPING],
                    "the page's quit refused")
        assert self.app.running()
        mark = len(self.speech.lines())
        self.world.set_switches(session=True, operations=2, stopSeconds=STOP_SECONDS, stopNow=True)
        self.expect(mark, [texts.PAGE_OFF], "the operations stopped")
        self.world.set_switches()

        self.step('"Open controls": the window and the state are read, Tab starts at Pause')
        # Closed with the keyboard, as a person using a screen reader does.
        self.desktop.press_key("alt+F4")
        self.wait_window(lambda seen: not seen.shown, "the window to be hidden")
        mark = len(self.speech.lines())
        self.tray.click(texts.TRAY_OPEN)
        self.wait_window(lambda seen: seen.shown and seen.focused, "the window shown and focused")
        self.expect(mark, [texts.PAGE_OFF], "the window opened")
        assert any(texts.WINDOW_TITLE in line for line in self.speech.lines()[mark:]), \
            f"the window's title not read: {self.speech.lines()[mark:]!r}"
        mark = len(self.speech.lines())
        self.desktop.press_key("Tab")
        # A web process tells only the listeners it knew when it started where the focus is: a
        # screen reader started later hears the page only once the process has started again.
        late = "" if orca_first else " (Orca started after the app)"
        focused = wait_until(self.focused_controls, lambda seen: seen, ACTION_SECONDS,
                             "a control of the page focused after Tab" + late)
        assert [control.name for control in focused] == [texts.BUTTON_PAUSE], focused
        wait_until(lambda: self.speech.lines()[mark:],
                   lambda seen: any(texts.BUTTON_PAUSE in line for line in seen), ACTION_SECONDS,
                   "Orca to read the Pause button after Tab" + late)
        self.screenshot(f"orca-{when}-opened")

        self.step("quit")
        self.tray.click(texts.TRAY_QUIT)
        status = self.app.wait(START_SECONDS)
        assert status == 0, f"exit status {status}"
        self.app = None
        self.speech.stop_orca()

    def close(self):
        self.speech.stop_orca()
        super().close()

"""One lane: the installed app with its packaged development agent on a real desktop, used the
way a person uses it, while the tray host is there, gone and back, with the desktop's own
notification daemon. Screenshots and logs go to the lane's artifacts folder."""
import os
import subprocess

from quarn_e2e import agent, texts
from quarn_e2e.desktop import Folders
from quarn_e2e.agent import AgentWorld
from quarn_e2e.page import Page
from quarn_e2e.processes import is_alive
from quarn_e2e.waiting import holds_for, wait_until

from .base import Notice

# Caps, not expectations: generous for a sanitizer build on two busy cores.
START_SECONDS = 120
STATUS_SECONDS = 20
ACTION_SECONDS = 20
EXIT_SECONDS = 30
# How long a close that must change nothing is watched for (it is handled in well under this).
UNCHANGED_SECONDS = 3

CONVERT = "/usr/bin/convert"  # ImageMagick's
NEEDS_ATTENTION = "NeedsAttention"
ACTIVE = "Active"
# Red as a host marks an item that needs attention (waybar's background, or the attention
# image's marker, #E04A2F); the F, the panels and the clocks have none. A pixel counts as red
# when red clearly leads both other channels, whatever the host's scaling.
RED_LEAD = 80
RED_MIN = 150
RED_PIXELS = 4  # a few pixels: more than stray anti-aliasing

TRAY_LABELS = texts.TRAY_ACTION_LABELS
NOTICE = Notice(texts.NOTICE_TITLE, texts.NOTICE_BODY, (texts.NOTICE_ACTION[1],))


class Lane:
    def __init__(self, desktop_class, stage, artifacts):
        self.stage = stage
        self.artifacts = artifacts
        self.logs = os.path.join(artifacts, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.shots = 0
        self.folders = Folders()
        self.world = AgentWorld(self.folders.quarn_home, os.path.join(self.logs, "agent-journal.txt"),
                                stage, self.logs)
        self.desktop = desktop_class(self.folders, self.logs, stage)
        self.tray = self.desktop.tray()
        self.page = Page("quarn-control")
        self.app = None

    def step(self, text):
        print(f"[{self.desktop.name}] {text}", flush=True)
        with open(os.path.join(self.logs, "steps.txt"), "a", encoding="utf-8") as steps:
            steps.write(text + "\n")

    def screenshot(self, state):
        self.shots += 1
        path = os.path.join(self.artifacts, f"{self.shots:02d}-{state}.png")
        self.desktop.screenshot(path)
        return path

    def environment(self):
        env = self.desktop.environment()
        env.update(self.world.environment())
        return env

    # What a person sees ------------------------------------------------------------------------

    def window(self):
        return self.desktop.window(self.app)

    def wait_window(self, accept, what, timeout=ACTION_SECONDS):
        return wait_until(self.window, accept, timeout, what)

    def wait_page(self, phase, timeout=STATUS_SECONDS):
        return wait_until(self.page.state, lambda page: page.phase == phase and page.error == "",
                          timeout, f"the page to read {phase!r}")

    def wait_tray_line(self, line, timeout=STATUS_SECONDS):
        return wait_until(self.tray.status_line, lambda seen: seen == line, timeout,
                          f"the tray's status line {line!r}")

    def wait_icon(self):
        """The one item registered with the host's watcher, with the app's menu entries (the table's)."""
        menu = wait_until(self.tray.menu, lambda entries: len(entries) == len(texts.TRAY_MENU),
                          START_SECONDS, "the icon and its menu in the tray host")
        assert [entry.label for entry in menu[1:]] == TRAY_LABELS, menu
        assert [entry.enabled for entry in menu] == [enabled for _, _, enabled in texts.TRAY_MENU], menu
        assert self.tray.item_property("Id") == texts.TRAY_ID
        wait_until(self.desktop.icon_shown, bool, START_SECONDS, "the host to draw the icon")
        return menu

    def start_notification_daemon(self, when="first"):
        self.step(f"{self.desktop.notification_daemon} starts as the notification service, {when}")
        server = self.desktop.start_notification_daemon(os.path.join(self.stage, "share"))
        assert server == self.desktop.notification_server, server

    def wait_tray_status(self, status):
        return wait_until(lambda: self.tray.item_property("Status"), lambda seen: seen == status,
                          STATUS_SECONDS, f"the tray item's Status {status!r}")

    def tray_crop(self, screenshot, name, box=None, zoom=4):
        """A tray host's corner of a screenshot, enlarged: FOLDER/tray/NAME.png."""
        folder = os.path.join(self.artifacts, "tray")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{name}.png")
        x, y, width, height = box or self.desktop.tray_box
        subprocess.run([CONVERT, screenshot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        "-filter", "point", "-resize", f"{zoom * 100}%", path],
                       check=True, capture_output=True, timeout=30)
        return path

    @staticmethod
    def pixels(image):
        """The image's pixels as (red, green, blue), 8 bits each."""
        text = subprocess.run([CONVERT, image, "-depth", "8", "txt:-"], check=True,
                              capture_output=True, text=True, timeout=30).stdout
        for line in text.splitlines()[1:]:
            values = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
            yield tuple(int(value) for value in values)

    @staticmethod
    def red_pixels(image):
        """How many pixels of the image are red as an attention mark."""
        return sum(1 for red, green, blue in Lane.pixels(image)
                   if red >= RED_MIN and red - green >= RED_LEAD and red - blue >= RED_LEAD)

    def tray_reds(self, state, accept, what):
        """Screenshots the desktop until the red pixels in each attention-showing host's corner
        satisfy `accept`; the last screenshot stays as NN-STATE.png and its corners as
        tray/STATE-HOST.png (enlarged). Without such a host, one screenshot and its tray corner."""
        self.shots += 1
        shot = os.path.join(self.artifacts, f"{self.shots:02d}-{state}.png")
        boxes = self.desktop.attention_boxes()
        if not boxes:
            self.desktop.screenshot(shot)
            self.tray_crop(shot, f"{state}-{self.desktop.host_name}")
            return {}

        def reds():
            self.desktop.screenshot(shot)
            return {host: self.red_pixels(self.tray_crop(shot, f"{state}-{host}-1x", box, zoom=1))
                    for host, box in boxes.items()}

        counts = wait_until(reds, lambda seen: all(accept(count) for count in seen.values()),
                            STATUS_SECONDS, what)
        for host, box in boxes.items():
            self.tray_crop(shot, f"{state}-{host}", box)
        return counts

    def wait_notices(self, accept, what):
        return wait_until(self.desktop.notices, accept, STATUS_SECONDS, what)

    def notice_on_screen(self):
        """Screenshots the desktop until the daemon has drawn its notice: NN-notice.png, and
        the notice's crop tray/notice-DAEMON.png."""
        self.shots += 1
        shot = os.path.join(self.artifacts, f"{self.shots:02d}-notice.png")
        box = self.desktop.notice_box()

        def drawn():
            self.desktop.screenshot(shot)
            crop = self.tray_crop(shot, f"notice-{self.desktop.notification_daemon}", box, zoom=1)
            return sum(1 for pixel in self.pixels(crop) if self.desktop.is_notice_background(pixel))

        wait_until(drawn, lambda count: count >= box[2] * box[3] // 4, STATUS_SECONDS,
                   "the notice drawn on screen")

    def close_keeps_window(self, why):
        self.desktop.close_window(self.app)
        holds_for(self.window, lambda seen: seen.shown, UNCHANGED_SECONDS,
                  f"the window to stay shown ({why})")

    # The lane ----------------------------------------------------------------------------------

    def run(self):
        self.desktop.start()
        with_host = self.desktop.app_starts_first and self.desktop.notification_daemon_is_host
        if not self.desktop.late_notification_daemon and not with_host:
            self.start_notification_daemon()
        if not self.desktop.app_starts_first:
            self.step("tray host starts")
            self.desktop.start_host()

        if self.desktop.app_starts_first:
            self.desktop.before_app()
        self.step("the app starts with its packaged development agent")
        self.app = self.desktop.app = self.desktop.start_app(self.environment())
        if self.desktop.app_starts_first:
            if self.desktop.close_before_host:
                self.step("closed before any host has shown the icon, the window stays")
                self.wait_window(lambda seen: seen.shown, "the control window", START_SECONDS)
                self.wait_page(texts.PAGE_OFF, START_SECONDS)
                self.close_keeps_window("no host has shown the icon yet")
            self.step("tray host starts after the app")
            if with_host:
                self.start_notification_daemon("with the tray host")
            self.desktop.start_host()
        self.wait_window(lambda seen: seen.shown, "the control window", START_SECONDS)
        self.wait_page(texts.PAGE_OFF, START_SECONDS)
        self.wait_icon()
        if self.desktop.app_starts_first and self.desktop.close_before_host:
            self.step("once the host shows the icon, a close hides the window")
            wait_until(self._close_once, lambda seen: not seen.shown, ACTION_SECONDS,
                       "a close to hide the window")
            self.tray.click(texts.TRAY_OPEN)
            self.wait_window(lambda seen: seen.shown and seen.focused, "the window shown and focused")
        self.wait_tray_line(texts.TRAY_PAUSED)
        children = self.app.agent_children()
        assert len(children) == 1, children
        agent_pid = children[0][0]
        self.screenshot("started")

        self.step("allow from the page, pause from the tray")
        self.page.press("resume")
        self.wait_page(texts.PAGE_ALLOWED)
        self.wait_tray_line(texts.TRAY_READY)
        self.screenshot("allowed")
        mark = len(self.world.journal_lines())
        self.tray.click(texts.TRAY_PAUSE)
        self.wait_page(texts.PAGE_OFF)
        self.wait_tray_line(texts.TRAY_PAUSED)
        assert agent.PAUSE in self.world.journal_lines()[mark:]

        self.step("an administrator at work: the item needs attention while support is active")
        self.world.set_switches(session=True)  # allowing now makes support active at once
        assert self.tray.item_property("Status") == ACTIVE
        self.tray.click(texts.TRAY_ALLOW)
        self.wait_tray_line(texts.TRAY_ACTIVE)
        self.wait_page(texts.PAGE_ACTIVE)
        self.wait_tray_status(NEEDS_ATTENTION)
        if self.desktop.late_notification_daemon:
            self.start_notification_daemon("only now that support is active")
        held = self.wait_notices(bool, "the daemon to hold the notice")
        assert held == [NOTICE], held
        if self.desktop.late_notification_daemon:
            self.step("the notification daemon is replaced while support is active")
            self.desktop.stop_notification_daemon()
            self.start_notification_daemon("again")
            held = self.wait_notices(bool, "the new daemon to hold the notice")
            assert held == [NOTICE], held
        self.notice_on_screen()
        self.desktop.start_attention_host()
        # The hosts redraw the item after they read the new Status: wait for red on screen.
        reds = self.tray_reds("attention", lambda count: count >= RED_PIXELS,
                              "red in each tray host's item")
        self.step(f"red pixels in the trays while active: {reds}")
        mark = len(self.world.journal_lines())
        self.tray.click(texts.TRAY_PAUSE)
        self.wait_page(texts.PAGE_OFF)
        self.wait_tray_line(texts.TRAY_PAUSED)
        self.wait_tray_status(ACTIVE)
        assert agent.PAUSE in self.world.journal_lines()[mark:]
        self.tray_reds("paused", lambda count: count == 0, "no red left in the tray hosts")
        self.desktop.stop_attention_host()
        self.wait_notices(lambda held: held == [], "the notice withdrawn")

        self.step("active again: the notice's own button pauses")
        self.tray.click(texts.TRAY_ALLOW)
        self.wait_tray_line(texts.TRAY_ACTIVE)
        held = self.wait_notices(bool, "the daemon to hold the notice again")
        assert held == [NOTICE], held
        mark = len(self.world.journal_lines())
        self.desktop.press_notice_button(texts.NOTICE_ACTION[1])
        self.wait_page(texts.PAGE_OFF)
        self.wait_tray_line(texts.TRAY_PAUSED)
        self.wait_tray_status(ACTIVE)
        self.wait_notices(lambda held: held == [], "the notice withdrawn")
        changes = [line for line in self.world.journal_lines()[mark:] if line.startswith("POST ")]
        assert changes == [agent.PAUSE], changes
        self.world.set_switches()

        self.step("close hides the window")
        self.desktop.close_window(self.app)
        self.wait_window(lambda seen: not seen.shown, "the window to be hidden")
        self.screenshot("closed-hidden")

        self.step('"Open controls" shows and focuses it')
        self.tray.click(texts.TRAY_OPEN)
        self.wait_window(lambda seen: seen.shown and seen.focused, "the window shown and focused")
        self.screenshot("opened")

        self.step("the host goes while the window is hidden: the window comes back")
        self.desktop.close_window(self.app)
        self.wait_window(lambda seen: not seen.shown, "the window to be hidden")
        self.desktop.kill_host()
        self.wait_window(lambda seen: seen.shown, "the window to be shown again")
        self.screenshot("host-gone-window-back")

        self.step("without a host, closing keeps the window")
        self.close_keeps_window("no tray host")
        assert self.app.running()

        self.step("the host comes back: the icon is back and closing hides again")
        self.desktop.start_host()
        self.wait_icon()
        self.wait_tray_line(texts.TRAY_PAUSED)
        # The icon is listed a little before the app learns that a host shows it; a close in
        # between is kept, so close until one hides.
        wait_until(self._close_once, lambda seen: not seen.shown, ACTION_SECONDS,
                   "a close to hide the window")
        self.screenshot("host-back-closed-hidden")

        self.step('"Pause access and quit" ends the app with 0 and the agent with it')
        mark = len(self.world.journal_lines())
        self.tray.click(texts.TRAY_QUIT)
        status = self.app.wait(EXIT_SECONDS)
        assert status == 0, f"exit status {status}"
        lines = wait_until(lambda: self.world.journal_lines()[mark:], lambda seen: agent.STDIN_EOF in seen,
                           ACTION_SECONDS, "the agent to see end of file")
        assert lines.count(agent.PAUSE) == 2, lines
        wait_until(lambda: is_alive(agent_pid), lambda alive: not alive, ACTION_SECONDS, "the agent to end")
        self.step("passed")

    def _close_once(self):
        """Closes the window if shown; what is seen within a second after."""
        if not self.window().shown:
            return self.window()
        self.desktop.close_window(self.app)
        try:
            return wait_until(self.window, lambda seen: not seen.shown, 1, "the window hidden")
        except AssertionError:
            return self.window()

    def close(self):
        if self.app is not None:
            self.app.stop()
        self.world.stop_all()
        self.desktop.stop()
        self.folders.remove()

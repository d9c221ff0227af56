"""The desktop's notification service as a scenario sees it: the test service of
tests/support/notification_service.py, its journal of calls, and a person's click on a notice's
button. Also a stranger on the bus who sends the service's signal without being the service."""
import json
import os

from gi.repository import GLib

from . import processes
from .waiting import wait_until

REPO = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SERVICE = os.path.join(REPO, "tests", "support", "notification_service.py")
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi
NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST_INTERFACE = "org.quarn.test.Notifications"


class NotificationService:
    def __init__(self, bus, env, logs, *, with_actions=True):
        self.bus = bus
        self.journal = os.path.join(logs, "notifications.jsonl")
        argv = [SYSTEM_PYTHON, SERVICE, "--journal", self.journal]
        if not with_actions:
            argv.append("--no-actions")
        with open(os.path.join(logs, "notification-service.log"), "wb") as log:
            self.process = processes.spawn(argv, env=env, stdout=log, stderr=log)
        wait_until(lambda: bus.has_owner(NAME), bool, 10, "the notification service")

    def calls(self, method=None):
        try:
            with open(self.journal, encoding="utf-8") as file:
                entries = [json.loads(line) for line in file if line.strip()]
        except FileNotFoundError:
            return []
        return [entry for entry in entries if method is None or entry["call"] == method]

    def notices(self):
        return self.calls("Notify")

    def click(self, notice_id, action_key):
        """What the service does when a person presses the notice's button."""
        self.bus.call(NAME, PATH, TEST_INTERFACE, "InvokeAction",
                      GLib.Variant("(us)", (notice_id, action_key)))

    def stop(self):
        processes.stop(self.process)


def send_forged_action(bus, application, notice_id, action_key):
    """Another program on the session bus sends ActionInvoked as if it were the service: to
    everyone, and straight to the application's connection, which the bus delivers whatever the
    application subscribed to."""
    for destination in (None, application):
        bus.connection.emit_signal(destination, PATH, NAME, "ActionInvoked",
                                   GLib.Variant("(us)", (notice_id, action_key)))
    bus.connection.flush_sync(None)

"""What a person reads, exactly as the app must show it."""
import json
from pathlib import Path

WINDOW_TITLE = "Quarn \u2014 F+S support access"
WINDOW_SIZE = (440, 450)
TRAY_ID = "quarn"

# Tray menu.
CHECKING = "Access: checking\u2026"
TRAY_PAUSED = "Access: paused"
TRAY_READY = "Access: ready"
TRAY_ACTIVE = "Access: active"
TRAY_STOPPING = "Access: stopping"
TRAY_UNVERIFIED = "Access: unverified"
TRAY_PAUSE = "Pause F+S access"
TRAY_ALLOW = "Allow F+S access"
TRAY_OPEN = "Open controls"
TRAY_QUIT = "Pause access and quit"

# The menu's shape, from the one table every test reads (tests/support/tray_menu.json): a list of
# (id, label, enabled) in menu order, the status line first with the text it has before the first
# answer.
with open(Path(__file__).resolve().parents[2] / "support" / "tray_menu.json", encoding="utf-8") as _table:
    TRAY_MENU = [(item["id"], item["label"], item["enabled"]) for item in json.load(_table)["items"]]
# The labels of the entries that can be picked, in order.
TRAY_ACTION_LABELS = [label for _, label, enabled in TRAY_MENU if enabled]

TRAY_TOOLTIP = "Quarn \u2014 verify access in controls"

# The desktop notice while access is active.
NOTICE_TITLE = "F+S support is active"
NOTICE_BODY = "An F+S administrator can now run commands and transfer files as your current user."
NOTICE_ACTION = ("pause", "Pause F+S access")
NOTICE_ICON = "quarn-control"
# The name the notice gives for its sender: the product name, not the program's file name.
NOTICE_APP_NAME = "Quarn Control"

# Page headlines and details.
PAGE_CHECKING = "Checking access\u2026"
PAGE_CHECKING_DETAIL = "Verifying the local agent. No access state is assumed."
PAGE_OFF = "F+S access is off"
PAGE_ALLOWED = "F+S access is allowed"
PAGE_ACTIVE = "F+S support is active"
PAGE_STOPPING = "Stopping Quarn operations\u2026"
PAGE_UNVERIFIED = "Access state unverified"
DETAIL_UNVERIFIED = "Cannot verify the local agent. An old status is not proof that access is off."
DETAIL_DEVELOPMENT = "Development build: this computer is not enrolled and no remote connection is configured."
DETAIL_ENROLLED = "Only authorized F+S operators may use Quarn on this computer."


def detail_stopping(count):
    return f"{count} tracked operation(s) still stopping. Completed changes are not undone."


# Page buttons.
BUTTON_PAUSE = "Pause F+S access"
BUTTON_ALLOW = "Allow F+S access"
BUTTON_QUIT = "Pause access and quit controls"

# Failure messages.
AGENT_NOT_RUNNING = "Quarn agent is not running"
CANNOT_VERIFY = "Cannot verify local agent status"
STILL_STOPPING = "Still stopping active operations. Keep controls open and check status."
EXIT_NOT_CONFIRMED = "Access is not yet confirmed paused; keep controls open."
FAILED_TO_START = "Quarn controls failed to start: "
AGENT_MISSING_LINE = ("Failed to setup app: error encountered during setup hook: "
                      "The packaged Quarn agent is missing")

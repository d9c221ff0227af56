"""Keys typed into the active window as a person would (XTEST), for pages that are not on the
accessibility bus (without a session bus, the engine's sandbox reaches neither bus)."""
import subprocess

from .waiting import wait_until


def press(session, key):
    subprocess.run(["xdotool", "key", key], env=session.desktop.environment(), check=True, timeout=30)


def activate(session, window):
    subprocess.run(["xdotool", "windowactivate", str(window)], env=session.desktop.environment(),
                   check=False, timeout=30)
    wait_until(session.x11.active_window, lambda active: active == window, 15, "the window to be active")

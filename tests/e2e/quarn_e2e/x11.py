"""The control window as the X server sees it: found by the app's pid and its title, read with
xwininfo and xprop, closed the way a window manager's close button does (WM_DELETE_WINDOW)."""
import ctypes
import ctypes.util
import re
import subprocess
from dataclasses import dataclass


def _run(env, *argv):
    return subprocess.run(argv, env=env, capture_output=True, text=True, check=False, timeout=10).stdout


def _unquote(text):
    # xprop writes strings in double quotes with backslash escapes for '"' and '\'.
    return re.sub(r"\\(.)", r"\1", text)


@dataclass
class WindowState:
    window: str
    title: str
    width: int
    height: int
    viewable: bool
    min_size: tuple | None
    max_size: tuple | None


class X11:
    def __init__(self, env):
        self.env = env

    def windows_of(self, pid):
        """Ids (hex) of the top-level windows that carry _NET_WM_PID = pid."""
        out = _run(self.env, "xdotool", "search", "--pid", str(pid))
        return [f"0x{int(line):x}" for line in out.split() if line.isdigit()]

    def title(self, window):
        out = _run(self.env, "xprop", "-id", window, "_NET_WM_NAME")
        found = re.search(r'= "(.*)"\s*$', out)
        return _unquote(found.group(1)) if found else None

    def window_with_title(self, pid, title):
        """The app's window with that title; fails if there is not exactly one."""
        matches = [w for w in self.windows_of(pid) if self.title(w) == title]
        if len(matches) != 1:
            raise LookupError(f"{len(matches)} windows of pid {pid} titled {title!r}")
        return matches[0]

    def state(self, window):
        info = _run(self.env, "xwininfo", "-id", window)
        hints = _run(self.env, "xprop", "-id", window, "WM_NORMAL_HINTS")

        def number(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        def size(kind):
            found = re.search(rf"program specified {kind} size: (\d+) by (\d+)", hints)
            return (int(found.group(1)), int(found.group(2))) if found else None

        return WindowState(
            window=window,
            title=self.title(window),
            width=number("Width"),
            height=number("Height"),
            viewable="Map State: IsViewable" in info,
            min_size=size("minimum"),
            max_size=size("maximum"),
        )

    def active_window(self):
        """The window manager's _NET_ACTIVE_WINDOW, as hex, or None."""
        out = _run(self.env, "xprop", "-root", "_NET_ACTIVE_WINDOW")
        found = re.search(r"window id # (0x[0-9a-f]+)", out)
        return f"0x{int(found.group(1), 16):x}" if found and int(found.group(1), 16) else None

    def top_of_stack(self):
        """The managed window the window manager has on top, as hex, or None."""
        out = _run(self.env, "xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        ids = re.findall(r"0x[0-9a-f]+", out)
        return f"0x{int(ids[-1], 16):x}" if ids else None

    def close(self, window):
        """Asks the window to close, as the close button of its title bar does."""
        _send_delete_window(self.env["DISPLAY"], int(window, 16))


# A minimal Xlib binding for the one message xdotool 3.2016 cannot send.
class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_CURRENT_TIME = 0


def _send_delete_window(display_name, window):
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", False)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
        event.xclient.data[1] = _CURRENT_TIME
        if not xlib.XSendEvent(display, window, False, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)

"""Where things are on the screen: the control window's frame and inner area as the X server has
them, the page's elements as assistive technology reports them (AT-SPI extents in screen
coordinates), the colours of a screenshot, and the desktop's text size as GNOME sets it (its
settings daemon for X11, gsd-xsettings, publishing `text-scaling-factor` as the font resolution)."""
import os
import re
import subprocess
from dataclasses import dataclass

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from . import processes  # noqa: E402
from .waiting import wait_until  # noqa: E402

GSD_XSETTINGS = "/usr/libexec/gsd-xsettings"
CONVERT = "/usr/bin/convert"


@dataclass(frozen=True)
class Box:
    x: int
    y: int
    width: int
    height: int

    @property
    def right(self):
        return self.x + self.width

    @property
    def bottom(self):
        return self.y + self.height

    def contains(self, other):
        return (self.x <= other.x and self.y <= other.y and other.right <= self.right
                and other.bottom <= self.bottom)

    def overlaps(self, other):
        return (self.x < other.right and other.x < self.right and self.y < other.bottom
                and other.y < self.bottom)

    def relative_to(self, origin):
        return Box(self.x - origin.x, self.y - origin.y, self.width, self.height)


@dataclass(frozen=True)
class Placement:
    inner: Box  # the window's own area, where the page is
    frame: tuple  # the window manager's frame: left, right, top, bottom

    @property
    def outer(self):
        left, right, top, bottom = self.frame
        return Box(self.inner.x - left, self.inner.y - top, self.inner.width + left + right,
                   self.inner.height + top + bottom)


def _run(env, *argv):
    return subprocess.run(argv, env=env, capture_output=True, text=True, check=True, timeout=30).stdout


def placement(env, window):
    info = _run(env, "xwininfo", "-id", window)

    def number(label):
        return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

    inner = Box(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                number("Height"))
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                        _run(env, "xprop", "-id", window, "_NET_FRAME_EXTENTS"))
    frame = tuple(int(side) for side in extents.groups()) if extents else (0, 0, 0, 0)
    return Placement(inner, frame)


def work_area(env):
    """The first desktop's work area (_NET_WORKAREA), as the window manager publishes it."""
    found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", _run(env, "xprop", "-root", "_NET_WORKAREA"))
    return Box(*(int(side) for side in found.groups()))


def extents(node):
    rect = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return Box(rect.x, rect.y, rect.width, rect.height)


def element_boxes(page, element_ids):
    """{id: Box} of the page's elements, in screen coordinates."""
    return {element_id: extents(page.element(element_id)) for element_id in element_ids}


def colour_at(picture, x, y):
    """(r, g, b) of one pixel of a PNG file."""
    out = subprocess.run([CONVERT, picture, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True, timeout=30).stdout
    return tuple(int(part) for part in out.split(","))


def contrast(first, second):
    """The WCAG contrast ratio of two sRGB colours."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4
                  for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]

    light, dark = sorted((luminance(first), luminance(second)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


class TextSize:
    """GNOME's text size on this X display: gsd-xsettings with the session's own settings store;
    `set(factor)` changes org.gnome.desktop.interface text-scaling-factor as GNOME's settings do."""

    def __init__(self, env, logs, factor):
        if not os.access(GSD_XSETTINGS, os.X_OK):
            raise FileNotFoundError(f"{GSD_XSETTINGS} (Debian's gnome-settings-daemon)")
        self.env = env
        self.set(factor)
        with open(os.path.join(logs, "gsd-xsettings.log"), "wb") as log:
            self.daemon = processes.spawn([GSD_XSETTINGS], env=env, stdout=log, stderr=subprocess.STDOUT)
        wait_until(self.resolution, lambda dpi: dpi == round(96 * factor), 30,
                   "gsd-xsettings to publish the font resolution")

    def set(self, factor):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "text-scaling-factor",
                        str(factor)], env=self.env, check=True, timeout=30)

    def resolution(self):
        """The font resolution the X resources now carry (gsd-xsettings writes Xft.dpi there)."""
        found = re.search(r"^Xft\.dpi:\s*(\d+)", _run(self.env, "xrdb", "-query"), re.MULTILINE)
        return int(found.group(1)) if found else None

    def stop(self):
        processes.stop(self.daemon)

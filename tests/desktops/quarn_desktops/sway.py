"""Wayland: sway, headless, with waybar's tray module as the StatusNotifier host (and sway's own
swaybar as a second host while the lane looks at the attention state) and mako as the
notification daemon, read and operated through mako's control interface as its makoctl does.
The window is read from sway's tree (`swaymsg -t get_tree`), closed with `swaymsg kill` (a real
close request through the compositor) and the screen taken with grim."""
import glob
import json
import os
import subprocess

from gi.repository import GLib

from quarn_e2e import processes
from quarn_e2e.waiting import wait_until

from .base import NOTIFICATIONS, Desktop, Notice, WindowSeen

APP_ID = "quarn-control"
MAKO_PATH = "/fr/emersion/Mako"
MAKO_INTERFACE = "fr.emersion.Mako"
SWAY_CONFIG = """output HEADLESS-1 resolution 1280x800
default_border normal
bar {
  id attention
  position bottom
  tray_output *
  icon_theme hicolor
  swaybar_command /bin/true
}
"""
# The bar above is sway's own swaybar, which draws an item's attention image; sway does not start
# it (swaybar_command), the lane runs it only while it looks at the attention state, so that
# waybar stays the only tray host when it is killed and started again.
SWAYBAR_BOX = (1040, 770, 240, 30)
WAYBAR_CONFIG = {
    "layer": "top",
    "position": "top",
    "height": 30,
    "modules-left": ["sway/workspaces"],
    "modules-right": ["tray", "clock"],
    "tray": {"icon-size": 20, "spacing": 8},
}


class Sway(Desktop):
    name = "sway"
    host_name = "waybar"
    notification_daemon = "mako"
    notification_server = "mako"
    notice_background = (0x28, 0x55, 0x77)  # mako's default
    swaybar = None

    def attention_boxes(self):
        # waybar 0.9.17 draws an item that needs attention on its own red background (its style
        # class "needs-attention") and keeps the usual icon; swaybar shows the attention image,
        # whose red marker is the only red in its bar.
        return {"waybar": self.tray_box, "swaybar": SWAYBAR_BOX}

    def start_attention_host(self):
        self.swaybar = self.spawn(["swaybar", "-b", "attention"], "swaybar.log")

    def stop_attention_host(self):
        processes.stop(self.swaybar)
        self.children.remove(self.swaybar)
        self.swaybar = None

    def __init__(self, folders, logs, stage=None):
        super().__init__(folders, logs, stage)
        self.wayland_display = None
        self.swaysock = None
        config = os.path.join(folders.home, ".config")
        os.makedirs(os.path.join(config, "waybar"), exist_ok=True)
        self.sway_config = os.path.join(config, "sway-lane.conf")
        with open(self.sway_config, "w", encoding="utf-8") as file:
            file.write(SWAY_CONFIG)
        self.waybar_config = os.path.join(config, "waybar", "config")
        with open(self.waybar_config, "w", encoding="utf-8") as file:
            json.dump(WAYBAR_CONFIG, file)

    def compositor_environment(self):
        env = self.base_environment()
        env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"})
        return env

    def environment(self):
        env = self.compositor_environment()
        if self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
            env["SWAYSOCK"] = self.swaysock
        env["GDK_BACKEND"] = "wayland"
        env["XDG_SESSION_TYPE"] = "wayland"
        return env

    def start(self):
        runtime = self.folders.runtime
        self.spawn(["sway", "-c", self.sway_config], "sway.log", env=self.compositor_environment())

        def sockets():
            ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            wayland = [path for path in glob.glob(os.path.join(runtime, "wayland-*"))
                       if not path.endswith(".lock")]
            return (ipc[0], os.path.basename(wayland[0])) if ipc and wayland else None

        self.swaysock, self.wayland_display = wait_until(sockets, bool, 30, "sway's sockets")
        wait_until(lambda: self.swaymsg("-t", "get_outputs"), bool, 30, "sway to answer")
        self.start_accessibility_bus()

    def host_command(self):
        return ["waybar", "-c", self.waybar_config]

    def notification_daemon_command(self, data_dir):
        return ["mako", "--icon-path", os.path.join(data_dir, "icons", "hicolor")]

    def notice_box(self):
        # mako's defaults: 300 pixels wide, 10 from the screen's right edge and below waybar.
        return (970, 40, 300, 100)

    def mako(self, method, args=None, reply="()"):
        """A call to mako's own control interface, as its makoctl makes it (makoctl needs
        systemd's busctl, which the test machine need not have)."""
        return self.bus.call(NOTIFICATIONS, MAKO_PATH, MAKO_INTERFACE, method, args, reply)

    def _held(self):
        """mako's notifications as `makoctl list` reads them: one dictionary each."""
        return self.mako("ListNotifications", reply="(aa{sv})")[0]

    def notices(self):
        return [Notice(held["summary"], held["body"], tuple(held["actions"].values()))
                for held in self._held()]

    def press_notice_button(self, label):
        # What mako's action menu (`makoctl menu`) does once a person picks the label.
        held, = self._held()
        keys = [key for key, shown in held["actions"].items() if shown == label]
        assert len(keys) == 1, held["actions"]
        self.mako("InvokeAction", GLib.Variant("(us)", (held["id"], keys[0])))

    def swaymsg(self, *args):
        result = subprocess.run(["swaymsg", *args], env=self.environment(), capture_output=True,
                                text=True, timeout=15, check=True)
        return json.loads(result.stdout) if result.stdout.strip() else None

    def window(self, app):
        found = []

        def walk(node):
            if node.get("app_id") == APP_ID and node.get("pid") == app.pid:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        if len(found) > 1:
            raise AssertionError(f"{len(found)} windows of the app in sway's tree")
        if not found:
            return WindowSeen(False, False)  # a hidden window is unmapped: no node
        return WindowSeen(bool(found[0].get("visible")), bool(found[0].get("focused")))

    def close_window(self, app):
        self.swaymsg(f"[app_id={APP_ID} pid={app.pid}]", "kill")

    def screenshot(self, path):
        subprocess.run(["grim", path], env=self.environment(), check=True, capture_output=True,
                       timeout=30)
        return path

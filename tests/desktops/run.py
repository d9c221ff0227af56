#!/usr/bin/python3
"""Runs one desktop lane: the installed app on a real third-party desktop.

    run.py LANE --stage PREFIX --artifacts FOLDER
        LANE: sway, gnome (Wayland); xfce, xembed, login, kde (X11); speech-x11 and
        speech-gnome (the xfce and gnome desktops with a real screen reader, speech captured)
    run.py --list

Compositors refuse to run as root (sway does), and a desktop is a person's, not root's: run as
root, the lane runs as the unprivileged user "nobody" in a session bus of its own, with a home
and runtime folder of its own and copies of the staged install and of these scripts. A speech
lane runs as a user of its own, made when missing: the screen reader allows one instance per
user. Screenshots
and logs go to FOLDER/LANE. Exits 0 when the lane passed, 77 when what it needs is not installed
(on the machine, or in the installed app).
"""
import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e")]

from quarn_desktops.gnome import Gnome  # noqa: E402
from quarn_desktops.kde import Kde, kded  # noqa: E402
from quarn_desktops.login import Login  # noqa: E402
from quarn_desktops.speech_lane import SpeechLane  # noqa: E402
from quarn_desktops.sway import Sway  # noqa: E402
from quarn_desktops.xembed import Xembed  # noqa: E402
from quarn_desktops.xfce import Xfce  # noqa: E402

# Each lane's desktop and what it needs installed: programs on PATH, or files by their path.
LANES = {"sway": (Sway, ["sway", "swaymsg", "waybar", "grim"]),
         "xfce": (Xfce, ["Xvfb", "openbox", "xfce4-panel", "wmctrl"]),
         "gnome": (Gnome, ["gnome-shell", "gjs", "gsettings", Gnome.EXTENSION_FOLDER]),
         "xembed": (Xembed, ["Xvfb", "openbox", "trayer", "xdotool", "wmctrl"]),
         "login": (Login, ["Xvfb", "openbox", "xfce4-panel", "wmctrl", "dex"]),
         "kde": (Kde, ["Xvfb", "kwin_x11", kded()[0], "plasmashell", "xdotool", "wmctrl"])}
SPEECH = ["orca", "speech-dispatcher", "/usr/lib/speech-dispatcher-modules/sd_generic"]
LANES["speech-x11"] = (Xfce, LANES["xfce"][1] + ["xdotool"] + SPEECH)
LANES["speech-gnome"] = (Gnome, LANES["gnome"][1] + ["Xvfb"] + SPEECH)
# The lanes that are not the plain one, and the users of those that need their own.
LANE_CLASSES = {"speech-x11": SpeechLane, "speech-gnome": SpeechLane}
USERS = {"speech-x11": "quarn-speech-x11", "speech-gnome": "quarn-speech-gnome"}
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi and the AT-SPI bindings
# The lane's session bus starts on demand only what tests/support/session-services holds; the
# lane starts its desktop's notification daemon itself.
SUPPORT = os.path.join(HERE, "..", "support")
SESSION_BUS = "session-bus.conf"
UNPRIVILEGED = "nobody"
SKIP = 77


def run_inside(lane, stage, artifacts):
    from quarn_desktops.lane import Lane  # noqa: E402 - needs the session bus of this process
    desktop_class, _ = LANES[lane]
    run = LANE_CLASSES.get(lane, Lane)(desktop_class, stage, artifacts)
    try:
        run.run()
        return 0
    except Exception:  # noqa: BLE001 - any failure fails the lane, with where it stood
        traceback.print_exc()
        try:
            run.screenshot("failure")
        except Exception:  # noqa: BLE001
            pass
        return 1
    finally:
        run.close()


def lane_user(lane):
    """The lane's unprivileged user: "nobody", or one of the lane's own (a system account with no
    home and no login, made on first use)."""
    name = USERS.get(lane, UNPRIVILEGED)
    try:
        return pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name],
                       check=True, capture_output=True, timeout=60)
        return pwd.getpwnam(name)


def as_unprivileged(lane, stage, artifacts):
    """Runs the lane as its unprivileged user on copies it can read (the staged install and these
    scripts, wherever the checkout lives) and writes, then brings its artifacts back."""
    user = lane_user(lane)
    scratch = tempfile.mkdtemp(prefix=f"quarn-lane-{lane}-")
    try:
        os.chmod(scratch, 0o755)
        copy = os.path.join(scratch, "stage")
        shutil.copytree(stage, copy, symlinks=True)
        code = os.path.join(scratch, "code")
        shutil.copytree(HERE, os.path.join(code, "desktops"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(os.path.join(HERE, "..", "e2e", "quarn_e2e"),
                        os.path.join(code, "e2e", "quarn_e2e"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        # The bus configuration and the service files it names, readable by the user: copied
        # through their links, leaving out those whose program is not installed.
        os.mkdir(os.path.join(code, "support"))
        shutil.copy(os.path.join(SUPPORT, SESSION_BUS), os.path.join(code, "support"))
        # The tray menu's one table, which the readers in quarn_e2e load.
        shutil.copy(os.path.join(SUPPORT, "tray_menu.json"), os.path.join(code, "support"))
        shutil.copytree(os.path.join(SUPPORT, "session-services"),
                        os.path.join(code, "support", "session-services"),
                        ignore_dangling_symlinks=True)
        home = os.path.join(scratch, "home")
        written = os.path.join(scratch, "artifacts")
        for folder in (home, written):
            os.mkdir(folder, 0o700)
            os.chown(folder, user.pw_uid, user.pw_gid)
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": home, "TMPDIR": home,
               "LANG": "C.UTF-8", "USER": user.pw_name, "LOGNAME": user.pw_name,
               "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
               "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1")}
        command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                   "--", "dbus-run-session",
                   f"--config-file={os.path.join(code, 'support', SESSION_BUS)}",
                   "--", SYSTEM_PYTHON,
                   os.path.join(code, "desktops", "run.py"), lane, "--inside", "--stage", copy,
                   "--artifacts", written]
        hidden = LANES[lane][0].hidden_folders
        if hidden:
            # A mount namespace of the lane's own, set up as root before the user takes over.
            mounts = " && ".join(f"mount -t tmpfs tmpfs {folder}" for folder in hidden)
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       f'{mounts} && exec "$@"', "sh", *command]
        status = subprocess.run(command, env=env, cwd=home, check=False).returncode
        if os.path.isdir(os.path.join(written, lane)):
            shutil.copytree(os.path.join(written, lane), artifacts, dirs_exist_ok=True)
        return status
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("lane", nargs="?", choices=sorted(LANES))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--stage")
    parser.add_argument("--artifacts")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.list:
        print("\n".join(sorted(LANES)))
        return 0
    if not args.lane or not args.stage or not args.artifacts:
        parser.error("a lane, --stage and --artifacts are needed")
    stage = os.path.realpath(args.stage)
    artifacts = os.path.join(os.path.realpath(args.artifacts), args.lane)
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    if args.inside:
        return run_inside(args.lane, stage, artifacts)
    missing = [needed for needed in LANES[args.lane][1]
               if not (os.path.exists(needed) if os.path.isabs(needed) else shutil.which(needed))]
    if missing:
        print(f"desktop lane {args.lane}: not installed: {' '.join(missing)} (scripts/deps.sh)")
        return SKIP
    absent = [relative for relative in LANES[args.lane][0].needs_in_stage
              if not os.path.exists(os.path.join(stage, relative))]
    if absent:
        print(f"desktop lane {args.lane}: skipped, the installed app has no {' '.join(absent)} "
              "(the lane needs what the package installs there)")
        return SKIP
    shutil.rmtree(artifacts, ignore_errors=True)
    if os.geteuid() == 0:
        return as_unprivileged(args.lane, stage, artifacts)
    os.makedirs(artifacts, exist_ok=True)
    bus = f"--config-file={os.path.join(SUPPORT, SESSION_BUS)}"
    return subprocess.run(["dbus-run-session", bus, "--", SYSTEM_PYTHON, os.path.realpath(__file__),
                           args.lane, "--inside", "--stage", stage, "--artifacts", args.artifacts],
                          check=False).returncode


if __name__ == "__main__":
    sys.exit(main())

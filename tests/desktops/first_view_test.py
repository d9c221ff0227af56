#!/usr/bin/python3
"""The run command's first view (scripts/first-view.py) against the staged app and its packaged
development agent, on a private desktop made of the run command's own parts (Xvfb, openbox, a
session bus, the tests' tray host: tests/support/with-desktop.sh).

    first_view_test.py --stage PREFIX --artifacts FOLDER

Each case starts the app afresh with the agent's answers as the case sets them. Whatever the
tray says while the agent has not answered ("Access: checking…", "Access: unverified"), the
report names the first verified line and the page's headline; an agent that never answers gives
a message that names what is missing, within the deadline, and a screenshot.
"""
import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "e2e")]

from quarn_e2e import texts  # noqa: E402
from quarn_e2e.app import App  # noqa: E402
from quarn_e2e.desktop import Folders  # noqa: E402

REPO = os.path.realpath(os.path.join(HERE, "..", ".."))
FIRST_VIEW = os.path.join(REPO, "scripts", "first-view.py")
WITH_DESKTOP = os.path.join(REPO, "tests", "support", "with-desktop.sh")
SYSTEM_PYTHON = "/usr/bin/python3"
VERIFIED = [f"Tray: {texts.TRAY_PAUSED}", f"Page: {texts.PAGE_OFF}"]
# A cap for a sanitizer build on a loaded machine; the silent agent's case waits it out.
SECONDS = 90
SILENT_SECONDS = 15

# name, the agent's environment, the deadline, exit status, standard output, a part of standard error
CASES = [
    ("answers at once", {}, SECONDS, 0, VERIFIED, ""),
    # Each answer comes 2 s late (within the app's 3 s wait for a status): the tray says
    # "Access: checking…" or "unverified" for the first seconds, not a view to report.
    ("answers late", {"QUARN_DEV_AGENT_DELAY_MS": "2000"}, SECONDS, 0, VERIFIED, ""),
    ("never answers", {"QUARN_DEV_AGENT_SILENT": "1"}, SILENT_SECONDS, 1, [],
     "did not show its first view within 15 s: the tray still says \"Access: "),
]


def run_case(stage, artifacts, name, agent_env, seconds):
    folders = Folders()
    logs = os.path.join(artifacts, name.replace(" ", "-"))
    os.makedirs(logs, exist_ok=True)
    env = {key: value for key, value in os.environ.items() if key != "NO_AT_BRIDGE"}
    env.update(folders.environment())
    env.update(agent_env)
    app = App(stage, env, logs)
    try:
        screenshot = os.path.join(logs, "screen.png")
        result = subprocess.run([SYSTEM_PYTHON, FIRST_VIEW, "--pid", str(app.pid), "--screenshot",
                                 screenshot, "--seconds", str(seconds)],
                                capture_output=True, text=True, timeout=seconds + 60, check=False)
        return result, os.path.exists(screenshot)
    finally:
        app.stop()
        folders.remove()


def inside(stage, artifacts):
    failures = []
    for name, agent_env, seconds, status, stdout, stderr in CASES:
        result, screenshot = run_case(stage, artifacts, name, agent_env, seconds)
        seen = (result.returncode, result.stdout.splitlines(), stderr in result.stderr, screenshot)
        if seen != (status, stdout, True, True):
            failures.append(f"{name}: exit {result.returncode}, stdout {result.stdout!r}, "
                            f"stderr {result.stderr!r}, screenshot {screenshot}")
        print(f"{name}: exit {result.returncode} {result.stdout.splitlines()} "
              f"{result.stderr.strip()!r}", flush=True)
    for failure in failures:
        print(f"FAILED {failure}", file=sys.stderr)
    print(f"{len(CASES) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    stage = os.path.realpath(args.stage)
    artifacts = os.path.realpath(args.artifacts)
    if args.inside:
        return inside(stage, artifacts)
    os.makedirs(artifacts, exist_ok=True)
    env = dict(os.environ, QUARN_WM="openbox", QUARN_TRAY="1")
    return subprocess.run([WITH_DESKTOP, SYSTEM_PYTHON, os.path.realpath(__file__), "--inside",
                           "--stage", stage, "--artifacts", artifacts], env=env,
                          check=False).returncode


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Start-up, footprint and idle cost of the control app beside a bare WebKitGTK window, and on
request (--only soak) the private memory of its processes over a long rest.

Runs on a virtual desktop (tests/support/with-desktop.sh). A development agent answers
throughout, so the app finds it at start and starts none of its own. The bare window loads a
static copy of the control page showing what the app shows once the agent answered.

  desktop_bench.py --app BIN --bare BIN --probe BIN --source TREE --out DIR [--quick]
                    [--only soak --soak-minutes M --soak-clicks PER_SECOND]

Prints RESULT and INFO lines (tab separated: name, ours, baseline, ratio, goal); bench/run.sh
turns them into the table.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

# Settings tried on the bare window for the footprint: each keeps what the page shows.
VARIANTS = [
    ("defaults", []),
    ("acceleration never", ["--accel", "never"]),
    ("never + document viewer cache", ["--accel", "never", "--cache", "viewer"]),
    ("never + viewer + no WebGL, no page cache",
     ["--accel", "never", "--cache", "viewer", "--no-webgl", "--no-page-cache"]),
    ("never + viewer + ephemeral data", ["--accel", "never", "--cache", "viewer", "--ephemeral"]),
]


def emit(kind, name, ours, baseline, ratio, goal):
    print("\t".join([kind, name, ours, baseline, ratio, goal]), flush=True)


def bare_page(source: Path, out: Path) -> Path:
    """The control page as it looks with a paused, unenrolled development agent, as static files."""
    folder = out / "bare-page"
    folder.mkdir(parents=True, exist_ok=True)
    html = (source / "ui/index.html").read_text(encoding="utf-8")
    html = html.replace("Checking access\u2026", "F+S access is off")
    html = html.replace("Verifying the local agent. No access state is assumed.",
                        "Development build: this computer is not enrolled and no remote "
                        "connection is configured.")
    html = html.replace('<button id="resume" type="button" disabled>',
                        '<button id="resume" type="button">')
    (folder / "index.html").write_text(html, encoding="utf-8")
    for name in ("style.css", "app.js"):
        (folder / name).write_bytes((source / "ui" / name).read_bytes())
    return folder / "index.html"


def start_agent(source: Path, quarn_home: Path, out: Path) -> subprocess.Popen:
    quarn_home.mkdir(mode=0o700, parents=True, exist_ok=True)
    env = dict(os.environ, QUARN_HOME=str(quarn_home))
    log = open(out / "agent.log", "w")
    agent = subprocess.Popen(["node", str(source / "dev-agent/src/cli.js"), "serve"], env=env,
                             stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    descriptor = quarn_home / "local-control.json"
    for _ in range(200):
        if descriptor.exists():
            return agent
        time.sleep(0.05)
    agent.kill()
    sys.exit("desktop_bench: the development agent did not publish its descriptor")


def proc_table():
    """pid -> (ppid, comm) for every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            text = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        comm = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), comm)
    return table


def tree(pid, table):
    """`pid` and all its descendants."""
    found = [pid]
    for parent in found:
        found.extend(p for p, (pp, _) in table.items() if pp == parent)
    return found


def smaps_rollup_kib(pid, field):
    """One field of /proc/PID/smaps_rollup in KiB, or None when the process is gone."""
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(f"{field}:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


def pss_kib(pid):
    return smaps_rollup_kib(pid, "Pss") or 0


def launch(argv, env):
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, process_group=0)


def end(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def probe(probe_bin, mode, picture, argv, env, settle_ms=1500):
    args = [probe_bin, f"--{mode}", str(picture), "--settle", str(settle_ms), "--"] + argv
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=90)
    if done.returncode != 0:
        sys.exit(f"desktop_bench: {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def startup(args, app_argv, bare_argv, env, reps):
    out = Path(args.out)
    probe(args.probe, "capture", out / "app.ppm", app_argv, env)
    probe(args.probe, "capture", out / "bare.ppm", bare_argv, env)
    if Path("/usr/bin/convert").exists():
        for name in ("app", "bare"):
            subprocess.run(["/usr/bin/convert", str(out / f"{name}.ppm"), str(out / f"{name}.png")],
                           check=False)
    times = {"app": [], "bare": []}
    for rep in range(reps):
        order = [("app", app_argv), ("bare", bare_argv)]
        if rep % 2:
            order.reverse()
        for name, argv in order:
            text = probe(args.probe, "match", out / f"{name}.ppm", argv, env)
            times[name].append(float(text.split()[1]))
    app, bare = statistics.median(times["app"]), statistics.median(times["bare"])
    print(f"startup_ms app={times['app']} bare={times['bare']}", flush=True)
    emit("RESULT", "start-up to verified render", f"{app:.0f} ms", f"{bare:.0f} ms (bare window)",
         f"{app / bare:.2f}", "<= 1.00")


def footprint_once(argv, env, wait_s):
    process = launch(argv, env)
    time.sleep(wait_s)
    table = proc_table()
    members = tree(process.pid, table)
    total = sum(pss_kib(p) for p in members)
    names = sorted(table[p][1] for p in members if p in table)
    end(process)
    return total / 1024, names


def footprint(app_argv, bare_argv, env, reps, wait_s):
    runs = {"app": []}
    runs.update({name: [] for name, _ in VARIANTS})
    members = {}
    for rep in range(reps):
        order = [("app", app_argv)] + [(name, bare_argv[:1] + extra + bare_argv[1:])
                                       for name, extra in VARIANTS]
        if rep % 2:
            order.reverse()
        for name, argv in order:
            mib, names = footprint_once(argv, env, wait_s)
            runs[name].append(mib)
            members[name] = names
    print(f"footprint_processes app={members['app']} bare={members['defaults']}", flush=True)
    app = statistics.median(runs["app"])
    base = statistics.median(runs["defaults"])
    emit("RESULT", f"footprint (PSS {wait_s:g} s after start)", f"{app:.0f} MiB",
         f"{base:.0f} MiB (bare, defaults)", f"{app / base:.2f}", "<= 0.80")
    for name, _ in VARIANTS[1:]:
        mib = statistics.median(runs[name])
        emit("INFO", f"  bare window, {name}", f"{mib:.0f} MiB", f"{base:.0f} MiB",
             f"{mib / base:.2f}", "-")


def thread_times(pid):
    """tid -> (name, nanoseconds on a CPU) for each thread of `pid`, from the scheduler's own
    accounting (finer than the 10 ms clock ticks of /proc/PID/stat)."""
    times = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for tid in tids:
        try:
            name = Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
            ns = int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        times[int(tid)] = (name, ns)
    return times


def spent_ms(before, after, pick=lambda tid, name: True):
    """CPU time between two thread_times snapshots, in ms, of the threads `pick` accepts. A
    thread that started in between counts from zero."""
    total = 0
    for tid, (name, ns) in after.items():
        if pick(tid, name):
            total += ns - before.get(tid, (name, 0))[1]
    return total / 1e6


def idle_once(app_argv, bare_argv, env, seconds):
    """ms of CPU per minute: the app's own process (in all and by part), its web process, and the
    same two for the bare window, both running side by side."""
    app = launch(app_argv, env)
    bare = launch(bare_argv, env)
    try:
        time.sleep(5)
        table = proc_table()
        pids = {}
        for name, process in (("app", app), ("bare", bare)):
            web = [p for p in tree(process.pid, table) if table[p][1].startswith("WebKitWebProces")]
            pids[name] = (process.pid, web[0] if web else None)

        def snapshot():
            return {k: (thread_times(own), thread_times(web) if web else {})
                    for k, (own, web) in pids.items()}

        before = snapshot()
        time.sleep(seconds)
        after = snapshot()
    finally:
        end(app)
        end(bare)
    per_minute = 60 / seconds
    main_tid = pids["app"][0]
    parts = {
        "app": lambda tid, name: True,
        "monitor": lambda tid, name: name == "quarn-monitor",
        "main": lambda tid, name: tid == main_tid,
        "engine": lambda tid, name: name != "quarn-monitor" and tid != main_tid,
    }
    cost = {key: spent_ms(before["app"][0], after["app"][0], pick) * per_minute
            for key, pick in parts.items()}
    cost["bare"] = spent_ms(before["bare"][0], after["bare"][0]) * per_minute
    cost["app web"] = spent_ms(before["app"][1], after["app"][1]) * per_minute
    cost["bare web"] = spent_ms(before["bare"][1], after["bare"][1]) * per_minute
    return cost


def idle(app_argv, bare_argv, env, seconds, reps):
    """Medians over `reps` runs: a single minute on a shared machine varies by 2x or more."""
    runs = [idle_once(app_argv, bare_argv, env, seconds) for _ in range(reps)]
    print(f"idle_runs {runs}", flush=True)
    median = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    emit("RESULT", f"idle CPU, app process (median of {reps} x {seconds:g} s)",
         f"{median['app']:.0f} ms/min", f"{median['bare']:.0f} ms/min (bare)", "-",
         "<= 30 ms/min")
    for key, label in (("monitor", "status monitor thread"), ("main", "main thread"),
                       ("engine", "web engine's threads")):
        emit("INFO", f"  of which {label}", f"{median[key]:.0f} ms/min", "-", "-", "-")
    emit("INFO", "idle CPU, app's web process", f"{median['app web']:.0f} ms/min",
         f"{median['bare web']:.0f} ms/min (bare)", "-", "-")
    ours = median["app"] + median["app web"]
    base = median["bare"] + median["bare web"]
    emit("RESULT", "idle CPU, app + its web process", f"{ours:.0f} ms/min",
         f"{base:.0f} ms/min (bare + web)", f"{ours / base:.2f}", "<= 2.00")


def app_processes(pid):
    """{"app", "web", "network"} -> pid, for the app and its engine's processes."""
    table = proc_table()
    found = {"app": pid}
    for member in tree(pid, table):
        comm = table[member][1]
        if comm.startswith("WebKitWebProces"):
            found["web"] = member
        elif comm.startswith("WebKitNetworkPr"):
            found["network"] = member
    return found


class TrayPauser:
    """Clicks the tray's "Pause F+S access" as a person would, over D-Bus: each click is an
    access change whose answer the app sends to the page as a "quarn-status" event. At rest the
    agent is paused already, so the page receives the same record it gets every monitor cycle."""

    def __init__(self, source):
        sys.path.insert(0, str(source / "tests" / "e2e"))
        from quarn_e2e.dbus import SessionBus  # noqa: PLC0415 - the e2e suite's D-Bus readers
        from quarn_e2e.tray import Tray  # noqa: PLC0415
        self.bus = SessionBus()
        self.tray = Tray(self.bus)

    def click(self):
        self.tray.click("Pause F+S access")

    def close(self):
        self.bus.close()


def soak(args, app_argv, env, minutes, clicks_per_second):
    """Private memory of the app's processes over `minutes` at rest: start (after settling),
    peak and end. With clicks, the tray's pause is clicked that often besides the monitor's own
    cycle: many more events through the same path in the same time."""
    out = Path(args.out)
    app = launch(app_argv, env)
    samples = []
    pauser = None
    try:
        time.sleep(10)  # the page loaded and the first cycles ran
        pids = app_processes(app.pid)
        if clicks_per_second > 0:
            pauser = TrayPauser(Path(args.source))
        started = time.monotonic()
        next_sample = started
        clicks = 0
        while True:
            now = time.monotonic()
            if now >= next_sample:
                # Private_Dirty: PSS moves whenever another process maps the same libraries.
                row = {name: smaps_rollup_kib(pid, "Private_Dirty") for name, pid in pids.items()}
                samples.append((now - started, clicks, row))
                next_sample += 10
            if now - started >= minutes * 60:
                break
            if pauser:
                pauser.click()
                clicks += 1
                time.sleep(max(0.0, started + clicks / clicks_per_second - time.monotonic()))
            else:
                time.sleep(max(0.0, min(next_sample, started + minutes * 60) - time.monotonic()))
    finally:
        if pauser:
            pauser.close()
        end(app)
    with open(out / f"soak-{minutes:g}min-{clicks_per_second:g}cps.tsv", "w") as table:
        names = sorted(samples[0][2])
        table.write("\t".join(["seconds", "clicks"] + [f"{n} KiB" for n in names]) + "\n")
        for seconds, count, row in samples:
            table.write("\t".join([f"{seconds:.0f}", str(count)] + [str(row[n]) for n in names]) + "\n")
    events = round(minutes * 30) + (samples[-1][1] if samples else 0)
    what = f"{minutes:g} min at rest" + (f", tray pause {clicks_per_second:g}/s" if pauser else "")
    print(f"soak {what}: about {events} status events", flush=True)
    for name in sorted(samples[0][2]):
        series = [row[name] for _, _, row in samples if row[name] is not None]
        start, peak, last = series[0] / 1024, max(series) / 1024, series[-1] / 1024
        emit("INFO", f"private memory, {name} ({what})",
             f"{start:.1f} -> peak {peak:.1f} -> end {last:.1f} MiB", "-", "-", "-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--quick", action="store_true", help="one short repetition of each")
    parser.add_argument("--only", choices=["startup", "footprint", "idle", "soak"], action="append")
    parser.add_argument("--soak-minutes", type=float, default=60,
                        help="how long the soak keeps the app at rest (with --only soak)")
    parser.add_argument("--soak-clicks", type=float, default=0,
                        help="tray pause clicks per second during the soak: an accelerated rest")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("desktop_bench: run me under tests/support/with-desktop.sh")

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    source = Path(args.source)
    quarn_home = out / "quarn-home"
    env = dict(os.environ, QUARN_HOME=str(quarn_home))
    app_argv = [args.app]
    bare_argv = [args.bare, str(bare_page(source, out))]
    only = args.only or ["startup", "footprint", "idle"]

    agent = start_agent(source, quarn_home, out)
    try:
        if "startup" in only:
            startup(args, app_argv, bare_argv, env, 1 if args.quick else 9)
        if "footprint" in only:
            footprint(app_argv, bare_argv, env, 1 if args.quick else 3, 2 if args.quick else 5)
        if "idle" in only:
            idle(app_argv, bare_argv, env, 6 if args.quick else 60, 1 if args.quick else 3)
        if "soak" in only:
            soak(args, app_argv, env, args.soak_minutes, args.soak_clicks)
    finally:
        agent.terminate()
        agent.wait()


if __name__ == "__main__":
    main()

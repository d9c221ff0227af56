#!/usr/bin/env python3
"""Idle CPU of the control app beside the bare window and beside the idle floor (bench/idle_floor:
the same page, engine set-up and status delivery every 2 s, without the agent query, the tray and
the bridge's native side), all three running side by side in each round, so a busy machine
disturbs them alike. CPU time per minute of each program and its web process, from the
scheduler's accounting of every thread (desktop_bench.py's readers).

Runs on a virtual desktop (tests/support/with-desktop.sh), with a development agent answering.

  idle_floor_bench.py --app BIN --quarnctl BIN --bare BIN --floor BIN --source TREE --out DIR
                      [--quick]

Prints RESULT and INFO lines (tab separated: name, ours, baseline, ratio, goal) for bench/run.sh.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the checkout
sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop_bench import (  # noqa: E402 - the bench's own process and CPU readers
    bare_page, emit, end, launch, proc_table, spent_ms, start_agent, thread_times, tree)

PROGRAMS = ("app", "bare", "floor")
START_LIMIT_S = 120  # for the three web processes to exist
SETTLE_S = 10  # after that, before the measured span: the pages load and settle


def status_record(quarnctl, env):
    """The agent's status record as the app's monitor gets it, written as the app writes it into
    the delivery script: compact JSON, keys sorted, ASCII only."""
    done = subprocess.run([quarnctl, "status"], env=env, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        sys.exit(f"idle_floor_bench: quarnctl status: {done.stderr.strip()}")
    return json.dumps(json.loads(done.stdout), separators=(",", ":"), sort_keys=True,
                      ensure_ascii=True)


def web_process(pid):
    table = proc_table()
    web = [p for p in tree(pid, table) if table[p][1].startswith("WebKitWebProces")]
    return web[0] if web else None


def idle_once(argvs, env, seconds):
    """ms of CPU per minute of each program's own process and of its web process."""
    processes = {name: launch(argvs[name], env) for name in PROGRAMS}
    try:
        # Each program's web process, then a settling time once all have one: a loaded machine
        # starts them late.
        deadline = time.monotonic() + START_LIMIT_S
        while True:
            pids = {name: (process.pid, web_process(process.pid))
                    for name, process in processes.items()}
            missing = [name for name, (_, web) in pids.items() if web is None]
            if not missing:
                break
            if time.monotonic() > deadline:
                sys.exit(f"idle_floor_bench: no web process for {', '.join(missing)}")
            time.sleep(0.5)
        time.sleep(SETTLE_S)

        def snapshot():
            return {name: (thread_times(own), thread_times(web)) for name, (own, web) in pids.items()}

        before = snapshot()
        time.sleep(seconds)
        after = snapshot()
    finally:
        for process in processes.values():
            end(process)
    per_minute = 60 / seconds
    cost = {}
    for name in PROGRAMS:
        cost[name] = spent_ms(before[name][0], after[name][0]) * per_minute
        cost[f"{name} web"] = spent_ms(before[name][1], after[name][1]) * per_minute
    return cost


def main():
    parser = argparse.ArgumentParser()
    for name in ("app", "quarnctl", "bare", "floor", "source", "out"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--quick", action="store_true", help="one short round")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("idle_floor_bench: run me under tests/support/with-desktop.sh")

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    source = Path(args.source)
    quarn_home = out / "quarn-home"
    env = dict(os.environ, QUARN_HOME=str(quarn_home))
    page = bare_page(source, out)
    seconds, reps = (6, 1) if args.quick else (60, 3)

    agent = start_agent(source, quarn_home, out)
    try:
        record = out / "status-record.json"
        record.write_text(status_record(args.quarnctl, env) + "\n", encoding="ascii")
        argvs = {"app": [args.app], "bare": [args.bare, str(page)],
                 "floor": [args.floor, "--record", str(record), str(page)]}
        load = os.getloadavg()[0]
        runs = [idle_once(argvs, env, seconds) for _ in range(reps)]
        load = max(load, os.getloadavg()[0])
    finally:
        agent.terminate()
        agent.wait()

    print(f"idle_floor_runs {runs}", flush=True)
    # Each round's three programs ran side by side, so a ratio is taken within a round and the
    # median over the rounds is reported; the figures beside it are medians of each column.
    for run in runs:
        for name in PROGRAMS:
            run[f"{name} total"] = run[name] + run[f"{name} web"]
    median = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    ratio = {base: statistics.median(run["app total"] / run[f"{base} total"] for run in runs)
             for base in ("bare", "floor")}
    emit("INFO", f"idle side by side: median of {reps} x {seconds:g} s, load up to {load:.1f}",
         "-", "-", "-", "-")
    for name, label in (("bare", "bare window"), ("floor", "idle floor"), ("app", "app")):
        emit("INFO", f"  {label}: process + web process",
             f"{median[name]:.0f} + {median[name + ' web']:.0f} ms/min", "-", "-", "-")
    emit("INFO", "idle CPU, app + web against the bare window", f"{median['app total']:.0f} ms/min",
         f"{median['bare total']:.0f} ms/min (bare + web)", f"{ratio['bare']:.2f}", "-")
    emit("RESULT", "idle CPU, app + web against the idle floor", f"{median['app total']:.0f} ms/min",
         f"{median['floor total']:.0f} ms/min (floor + web)", f"{ratio['floor']:.2f}", "<= 1.20")

if __name__ == "__main__":
    main()

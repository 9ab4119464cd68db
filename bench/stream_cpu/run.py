#!/usr/bin/env python3
"""Whole-process CPU and memory of a 150-droplet stream, side by side under one private X server.

Starts its own Xvfb (1920 x 1080) and openbox, then runs one program after the other in that server and takes
the CPU time of the program's processes and of the X server over fixed windows after the program's start:

  idle       no program: the X server and openbox alone
  floor      the floor program beside this script (bare Xlib + XShape, built here with cc)
  tick       the floor program with no window, only waking every 50 ms: the least a program spends whose
             frame timer keeps ticking once its stream is spent (measured over the --idle length)
  xsnow      xsnow with 150 flakes of 2 px
  xpenguins  xpenguins with its defaults
  wiblet     the Linux program (build/linux/src/platform/qt/wiblet 150)
  wine       the Windows program under Wine (build/windows-cross/src/platform/win32/Wiblet.exe 150)

CPU is utime + stime from /proc/<pid>/stat (clock ticks, so 1 tick over 20 s is 0.05 % of a core); beside it
the same time to the nanosecond from the threads' schedstat, which matters for the spent-stream figure. The
two programs under test get a second window once their stream is spent. Peak memory is VmHWM of the process
that runs the program. Under Wine the program is the process that runs Wiblet.exe plus wineserver; Wine's own
services (services.exe, winedevice.exe, explorer.exe, ...) are shown apart. The ratios use the ns figures of
program + X server, averaged over the runs of a program when it is listed or repeated more than once (figures
of single runs vary by about 10 %). Each program runs from a copy in a fresh folder, with that folder as HOME.

Not a test: it prints figures and the ratios against their targets and fails only when it cannot run at all.
A program whose binary is missing is skipped and said so.

Usage: bench/stream_cpu/run.py [--only floor,xsnow,...] [--repeat N] [--delay S] [--window S] [--spent-start S]
                               [--spent-window S] [--idle S] [--count N] [--wineprefix DIR] [--keep]
                               [--verbose] [--wiblet PATH] [--wiblet-exe PATH]
"""

import argparse
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")

XSNOW_ARGS = ["-noconfig", "-nomenu", "-notrees", "-nosanta", "-showbirds", "0", "-moon", "0", "-aurora", "0",
              "-stars", "0", "-nometeors", "-nowind", "-flakecountmax", "150", "-snowsize", "2"]

# Everything started here, as process-group leaders, so that clean-up can end each group by its id.
started_groups = []


# ---------------------------------------------------------------------------------------------------- /proc

def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def proc_stat(pid):
    """(ppid, sid, utime+stime ticks, starttime) or None when the process is gone."""
    text = read(f"/proc/{pid}/stat")
    if not text:
        return None
    # NOTE: the command name in parentheses may itself hold spaces and parentheses; the fields follow the last ')'.
    rest = text[text.rindex(")") + 2:].split()
    return int(rest[1]), int(rest[3]), int(rest[11]) + int(rest[12]), int(rest[19])


def proc_ns(pid):
    """Run time of all live threads in nanoseconds (schedstat), or None."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for tid in tasks:
        text = read(f"/proc/{pid}/task/{tid}/schedstat")
        if text:
            total += int(text.split()[0])
    return total


def proc_comm(pid):
    return (read(f"/proc/{pid}/comm") or "").strip()


def proc_cmdline(pid):
    return (read(f"/proc/{pid}/cmdline", "rb") or b"").replace(b"\0", b" ").decode(errors="replace").strip()


def proc_env(pid, key):
    data = read(f"/proc/{pid}/environ", "rb") or b""
    prefix = key.encode() + b"="
    for item in data.split(b"\0"):
        if item.startswith(prefix):
            return item[len(prefix):].decode(errors="replace")
    return None


def status_kib(pid, field):
    for line in (read(f"/proc/{pid}/status") or "").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return None


def all_pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


# ------------------------------------------------------------------------------------------------- processes

def start(argv, env, cwd, log):
    out = open(log, "ab")
    try:
        p = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
    finally:
        out.close()
    started_groups.append(p)
    return p


def end_group(p, grace=2.0):
    """Ends the process group led by p: TERM, then KILL after the grace time."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)  # stragglers of the group, and the leader if TERM did not end it
    except ProcessLookupError:
        pass
    try:
        p.wait(grace)
    except subprocess.TimeoutExpired:
        pass
    if p in started_groups:
        started_groups.remove(p)


def cleanup():
    for p in reversed(list(started_groups)):
        end_group(p, grace=1.0)


# ------------------------------------------------------------------------------------------------ X server

def write_authority(path, cookie):
    """One entry of family 'wild' with no display number: it matches whatever display Xvfb picks."""
    def field(b):
        return len(b).to_bytes(2, "big") + b
    with open(path, "wb") as f:
        f.write(b"\xff\xff" + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(cookie))
    os.chmod(path, 0o600)


def start_x(work):
    auth = os.path.join(work, "Xauthority")
    write_authority(auth, secrets.token_bytes(16))
    r, w = os.pipe()
    out = open(os.path.join(work, "Xvfb.log"), "ab")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-dpi", "96",
                             "-nolisten", "tcp", "-noreset", "-auth", auth],
                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, pass_fds=(w,),
                            start_new_session=True)
    out.close()
    started_groups.append(xvfb)
    os.close(w)
    text = b""
    deadline = time.monotonic() + 20
    os.set_blocking(r, False)
    while b"\n" not in text:
        if time.monotonic() > deadline or xvfb.poll() is not None:
            os.close(r)
            sys.exit("Xvfb did not report its display; see " + os.path.join(work, "Xvfb.log"))
        try:
            chunk = os.read(r, 64)
            if not chunk:
                time.sleep(0.05)
            text += chunk
        except BlockingIOError:
            time.sleep(0.05)
    os.close(r)
    display = ":" + text.split(b"\n")[0].decode().strip()
    if not re.fullmatch(r":\d+", display):
        sys.exit(f"Xvfb reported a strange display {display!r}")
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "SESSION_MANAGER")}
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    # NOTE: without a runtime folder Qt makes one of its own in /tmp, which would outlive the run.
    env.update(DISPLAY=display, XAUTHORITY=auth, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    wm = start(["openbox", "--sm-disable"], env, work, os.path.join(work, "openbox.log"))
    time.sleep(1.5)
    if wm.poll() is not None:
        sys.exit("openbox did not start; see " + os.path.join(work, "openbox.log"))
    return xvfb, wm, env


# -------------------------------------------------------------------------------------------------- measure

class Run:
    """One program's measurement: per window the CPU of its processes by group, and its peak memory."""

    def __init__(self, name):
        self.name = name
        self.windows = []   # (label, seconds, {group: (ticks, ns)})
        self.peak_kib = None
        self.detail = []    # (label, per_process rows)
        self.note = ""


def snapshot(groups_of):
    """{pid: (group, starttime, ticks, ns)} for every process that groups_of() assigns a group to."""
    snap = {}
    for pid, group in groups_of().items():
        st = proc_stat(pid)
        ns = proc_ns(pid)
        if st is None or ns is None:
            continue
        snap[pid] = (group, st[3], st[2], ns)
    return snap


def per_process(a, b, seconds):
    """[(group, pid, name, % of a core from schedstat)] between two snapshots, busiest first."""
    rows = []
    for pid, (group, start_time, _ticks, ns) in b.items():
        n0 = a[pid][3] if pid in a and a[pid][1] == start_time else 0
        name = proc_comm(pid)
        cmd = proc_cmdline(pid)
        if ".exe" in cmd.lower():
            name = os.path.basename(cmd.split(".exe")[0].replace("\\", "/")) + ".exe"
        rows.append((group, pid, name, pct(ns - n0, seconds, 1e9)))
    return sorted(rows, key=lambda r: -r[3])


def delta(a, b):
    """CPU per group between two snapshots; a process that started in between counts from its start."""
    out = {}
    for pid, (group, start_time, ticks, ns) in b.items():
        t0, n0 = 0, 0
        if pid in a and a[pid][1] == start_time:
            t0, n0 = a[pid][2], a[pid][3]
        g = out.setdefault(group, [0, 0])
        g[0] += ticks - t0
        g[1] += ns - n0
    return out


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.5))


def measure(run, proc, groups_of, windows, main_pids):
    """windows: [(label, start s, length s)] after the program's start, in order."""
    t0 = time.monotonic()
    for label, begin, length in windows:
        sleep_until(t0 + begin)
        a = snapshot(groups_of)
        sleep_until(t0 + begin + length)
        b = snapshot(groups_of)
        if proc.poll() is not None and not any(g == "prog" for g, *_ in b.values()):
            run.note += f" ended early (exit {proc.returncode});"
        run.windows.append((label, length, delta(a, b)))
        run.detail.append((label, per_process(a, b, length)))
        for pid in main_pids():
            kib = status_kib(pid, "VmHWM")
            if kib is not None:
                run.peak_kib = max(run.peak_kib or 0, kib)


def pct(ticks_or_ns, seconds, unit):
    return 100.0 * ticks_or_ns / unit / seconds


# --------------------------------------------------------------------------------------------------- programs

def descendants(root):
    """root and every process below it, by parent links."""
    children = {}
    for pid in all_pids():
        st = proc_stat(pid)
        if st:
            children.setdefault(st[0], []).append(pid)
    out, todo = set(), [root]
    while todo:
        p = todo.pop()
        if p in out:
            continue
        out.add(p)
        todo.extend(children.get(p, []))
    return out


def native_groups(xvfb, wm, root_proc):
    def groups_of():
        g = {xvfb.pid: "x", wm.pid: "wm"}
        for pid in descendants(root_proc.pid):
            g[pid] = "prog"
        return g
    return groups_of


def wine_groups(xvfb, wm, prefix):
    def groups_of():
        g = {xvfb.pid: "x", wm.pid: "wm"}
        for pid in all_pids():
            if pid in g or proc_env(pid, "WINEPREFIX") != prefix:
                continue
            comm = proc_comm(pid)
            if comm.startswith("wineserver"):
                g[pid] = "prog"
            elif "wiblet.exe" in proc_cmdline(pid).lower():
                g[pid] = "prog"
            else:
                g[pid] = "wine"   # Wine's own services (services.exe, explorer.exe, ...)
        return g
    return groups_of


def wiblet_exe_pids(prefix):
    def pids():
        return [p for p in all_pids()
                if proc_env(p, "WINEPREFIX") == prefix and "wiblet.exe" in proc_cmdline(p).lower()]
    return pids


def fresh_copy(work, name, source):
    folder = tempfile.mkdtemp(prefix=name + "-", dir=work)
    target = os.path.join(folder, os.path.basename(source))
    shutil.copy2(source, target)
    return folder, target


def run_native(name, argv_tail, source, work, xvfb, wm, xenv, windows):
    run = Run(name)
    if not source or not os.path.isfile(source):
        run.note = f"skipped: {source} does not exist"
        return run
    folder, exe = fresh_copy(work, name, source)
    env = dict(xenv, HOME=folder)
    proc = start([exe] + argv_tail, env, folder, os.path.join(work, name + ".log"))
    measure(run, proc, native_groups(xvfb, wm, proc), windows, lambda: [proc.pid])
    end_group(proc)
    time.sleep(1.0)   # let the X server settle before the next program
    return run


def wine_env(xenv, prefix):
    return dict(xenv, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                HOME=prefix + "-home")


def prefix_pids(prefix):
    """Live processes that run in this benchmark's own prefix (zombies have no environment to read)."""
    return [p for p in all_pids() if p != os.getpid() and proc_env(p, "WINEPREFIX") == prefix]


def end_wine(env, prefix):
    """Ends everything that runs in this benchmark's own prefix: wineserver -k, then each survivor by its id."""
    try:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30)
    except subprocess.TimeoutExpired:
        pass
    # NOTE: Wine's service and device processes can outlive wineserver -k for a moment; only processes whose
    # environment names this prefix are touched, never another Wine on the machine.
    begin = time.monotonic()
    while time.monotonic() - begin < 10:
        alive = prefix_pids(prefix)
        if not alive:
            return
        sig = signal.SIGTERM if time.monotonic() - begin < 2 else signal.SIGKILL
        for pid in alive:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(0.3)


def run_wine(source, count, work, xvfb, wm, xenv, windows, prefix, warmup):
    run = Run("wine")
    if not source or not os.path.isfile(source):
        run.note = f"skipped: {source} does not exist"
        return run
    env = wine_env(xenv, prefix)
    os.makedirs(env["HOME"], exist_ok=True)
    log = os.path.join(work, "wine.log")
    end_wine(env, prefix)   # a server left over in the prefix would run with another display
    try:
        if not os.path.isfile(os.path.join(prefix, "system.reg")):
            print(f"initialising Wine prefix {prefix} (once)", flush=True)
            boot = start(["wineboot", "-i"], env, work, log)
            boot.wait(300)
            started_groups.remove(boot)
            subprocess.run(["wineserver", "-w"], env=env, timeout=300)
        # NOTE: the first start in a prefix brings up Wine's services and desktop process, which would land in the
        # measuring window; one unmeasured start of the program with a kept-alive wineserver takes that out.
        server = start(["wineserver", "-f", "-p"], env, work, log)
        time.sleep(0.5)
        folder, exe = fresh_copy(work, "wine-warmup", source)
        warm = start(["wine", exe, str(count)], env, folder, log)
        time.sleep(warmup)
        end_group(warm)
        time.sleep(1.0)
        folder, exe = fresh_copy(work, "wine", source)
        proc = start(["wine", exe, str(count)], env, folder, log)
        measure(run, proc, wine_groups(xvfb, wm, prefix), windows, wiblet_exe_pids(prefix))
        end_group(proc)
        if server.poll() is not None:
            run.note += " wineserver was not the kept-alive one;"
    finally:
        for p in list(started_groups):
            if p.args and p.args[0] in ("wine", "wineboot"):
                end_group(p, grace=1.0)
        end_wine(env, prefix)
        for p in list(started_groups):
            if p.args and p.args[0] == "wineserver":
                end_group(p, grace=1.0)
    time.sleep(1.0)
    return run


# ------------------------------------------------------------------------------------------------------ report

def figures(run, label):
    for lab, seconds, groups in run.windows:
        if lab == label:
            def get(g, i):
                return groups.get(g, [0, 0])[i]
            return {
                "prog": pct(get("prog", 0), seconds, TICKS), "x": pct(get("x", 0), seconds, TICKS),
                "wm": pct(get("wm", 0), seconds, TICKS), "wine": pct(get("wine", 0), seconds, TICKS),
                "prog_ns": pct(get("prog", 1), seconds, 1e9), "x_ns": pct(get("x", 1), seconds, 1e9),
                "seconds": seconds,
            }
    return None


def report(runs, args):
    print()
    print(f"CPU in % of one core over each window ({TICKS} ticks/s: stat figures step by "
          f"{100.0 / TICKS / args.window:.3f} % in a {args.window:g} s window); ns = from schedstat")
    head = (f"{'program':<10} {'window':<16} {'prog %':>7} {'X %':>7} {'prog+X %':>9} {'openbox %':>9} "
            f"{'prog % ns':>10} {'X % ns':>8} {'peak RSS':>10}  notes")
    print(head)
    print("-" * len(head))
    for run in runs:
        if not run.windows:
            print(f"{run.name:<10} {'-':<16} {'':>7} {'':>7} {'':>9} {'':>9} {'':>10} {'':>8} {'':>10}  "
                  f"{run.note.strip()}")
            continue
        for i, (label, seconds, _) in enumerate(run.windows):
            f = figures(run, label)
            rss = f"{run.peak_kib / 1024:.1f} MiB" if (i == 0 and run.peak_kib) else ""
            note = run.note.strip() if i == 0 else ""
            if f["wine"] > 0 or run.name == "wine":
                note = (note + f" Wine services {f['wine']:.2f} % (not in prog)").strip()
            print(f"{run.name if i == 0 else '':<10} {label:<16} {f['prog']:>7.2f} {f['x']:>7.2f} "
                  f"{f['prog'] + f['x']:>9.2f} {f['wm']:>9.2f} {f['prog_ns']:>10.3f} {f['x_ns']:>8.3f} "
                  f"{rss:>10}  {note}")

    if args.verbose:
        print()
        print("Per process (schedstat, % of one core):")
        for run in runs:
            for label, rows in run.detail:
                print(f"  {run.name} / {label}: " +
                      ", ".join(f"{name}[{pid}] {group} {p:.3f}" for group, pid, name, p in rows))

    def mean(name, label):
        """Mean ns figures over every measured run of the program (a program may be listed more than once)."""
        got = [f for f in (figures(r, label) for r in runs if r.name == name) if f]
        if not got:
            return None
        return {k: sum(f[k] for f in got) / len(got) for k in ("prog_ns", "x_ns")} | {"n": len(got)}

    floor = mean("floor", "streaming")
    tick = mean("tick", "idle, ticking")
    xsnow = mean("xsnow", "streaming")
    print()
    print("Ratios (prog + X server, ns figures, means over repeated runs) and targets (for the Linux program):")
    for name in ("wiblet", "wine"):
        s = mean(name, "streaming")
        if not s:
            notes = {r.note.strip() for r in runs if r.name == name and r.note.strip()}
            print(f"  {name}: not measured" + (f" ({'; '.join(sorted(notes))})" if notes else ""))
            continue
        total = s["prog_ns"] + s["x_ns"]
        runs_of = f"  [{s['n']} run(s)]"
        if floor:
            r = total / (floor["prog_ns"] + floor["x_ns"])
            print(f"  {name}: streaming / floor  = {r:6.3f} x  (target <= 1.25 x)   {'ok' if r <= 1.25 else 'OVER'}"
                  f"{runs_of}; floor {floor['n']} run(s)")
        if xsnow:
            r = total / (xsnow["prog_ns"] + xsnow["x_ns"])
            print(f"  {name}: streaming / xsnow  = {r:6.3f} x  (target <= 1/7 = 0.143 x)  "
                  f"{'ok' if r <= 1 / 7 else 'OVER'}")
        sp = mean(name, "spent")
        if sp:
            print(f"  {name}: spent, program     = {sp['prog_ns']:6.3f} %  (target <= 0.05 % of a core)  "
                  f"{'ok' if sp['prog_ns'] <= 0.05 else 'OVER'};  X server {sp['x_ns']:.3f} %, "
                  f"program + X {sp['prog_ns'] + sp['x_ns']:.3f} %" +
                  (f"; a bare 50 ms tick costs {tick['prog_ns']:.3f} % here" if tick else ""))
        peaks = [r.peak_kib for r in runs if r.name == name and r.peak_kib]
        if peaks:
            mib = max(peaks) / 1024
            tgt = "  (target <= 32 MiB)  " + ("ok" if mib <= 32 else "OVER") if name == "wiblet" else \
                "  (Wiblet.exe's process under Wine; no target)"
            print(f"  {name}: peak RSS           = {mib:6.1f} MiB{tgt}")


# -------------------------------------------------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--only", default="idle,floor,tick,xsnow,xpenguins,wiblet,wine",
                    help="comma-separated subset of idle,floor,tick,xsnow,xpenguins,wiblet,wine (default: all, in "
                    "this order)")
    ap.add_argument("--delay", type=float, default=3.0, help="seconds from start to the streaming window")
    ap.add_argument("--window", type=float, default=20.0, help="length of the streaming window in seconds")
    ap.add_argument("--spent-start", type=float, default=35.0, help="start of the spent window (Wiblet only)")
    ap.add_argument("--spent-window", type=float, default=20.0, help="length of the spent window; 0: none")
    ap.add_argument("--idle", type=float, default=10.0, help="length of the windows of 'idle' and 'tick'")
    ap.add_argument("--repeat", type=int, default=1, help="run the whole list this many times; ratios use means")
    ap.add_argument("--count", type=int, default=150, help="droplets of the stream")
    ap.add_argument("--wiblet", default=os.path.join(ROOT, "build/linux/src/platform/qt/wiblet"))
    ap.add_argument("--wiblet-exe", default=os.path.join(ROOT, "build/windows-cross/src/platform/win32/Wiblet.exe"))
    ap.add_argument("--wineprefix", default="/tmp/wiblet-stream-cpu-wineprefix",
                    help="a Wine prefix of this benchmark's own; created with wineboot -i when missing")
    ap.add_argument("--wine-warmup", type=float, default=6.0, help="seconds of the unmeasured first Wine start")
    ap.add_argument("--keep", action="store_true", help="keep the work folder with the logs")
    ap.add_argument("--verbose", action="store_true", help="also list the CPU of every measured process")
    args = ap.parse_args()
    only = [s.strip() for s in args.only.split(",") if s.strip()]
    known = {"idle", "floor", "tick", "xsnow", "xpenguins", "wiblet", "wine"}
    if set(only) - known:
        ap.error("unknown programs: " + ",".join(sorted(set(only) - known)))
    if args.repeat < 1 or args.count < 1 or args.delay < 0 or args.window <= 0 or args.spent_window < 0:
        ap.error("counts and windows must be positive")
    if args.spent_window and args.spent_start < args.delay + args.window:
        ap.error("the spent window must begin after the streaming window")
    prefix = os.path.abspath(args.wineprefix)

    def on_signal(signum, _frame):
        raise SystemExit(128 + signum)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    work = tempfile.mkdtemp(prefix="wiblet-stream-cpu-")
    runs = []
    try:
        floor_bin = os.path.join(work, "floor")
        subprocess.run(["cc", "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-O2", "-o", floor_bin,
                        os.path.join(HERE, "floor.c"), "-lX11", "-lXext"], check=True)
        xvfb, wm, xenv = start_x(work)
        print(f"X server {xenv['DISPLAY']} (Xvfb pid {xvfb.pid}), work folder {work}", flush=True)

        stream = [("streaming", args.delay, args.window)]
        with_spent = stream + ([("spent", args.spent_start, args.spent_window)] if args.spent_window else [])
        xsnow = shutil.which("xsnow") or ("/usr/games/xsnow" if os.path.isfile("/usr/games/xsnow") else None)
        xpenguins = shutil.which("xpenguins") or ("/usr/games/xpenguins" if os.path.isfile("/usr/games/xpenguins")
                                                  else None)
        for name in only * args.repeat:
            print(f"measuring {name} ...", flush=True)
            if name == "idle":
                run = Run("idle")
                a = snapshot(lambda: {xvfb.pid: "x", wm.pid: "wm"})
                time.sleep(args.idle)
                b = snapshot(lambda: {xvfb.pid: "x", wm.pid: "wm"})
                run.windows.append(("no program", args.idle, delta(a, b)))
                runs.append(run)
            elif name == "floor":
                runs.append(run_native("floor", [str(args.count)], floor_bin, work, xvfb, wm, xenv, stream))
            elif name == "tick":
                runs.append(run_native("tick", ["--tick"], floor_bin, work, xvfb, wm, xenv,
                                       [("idle, ticking", args.delay, args.idle)]))
            elif name == "xsnow":
                runs.append(run_native("xsnow", XSNOW_ARGS, xsnow or "xsnow (not installed)", work, xvfb, wm, xenv,
                                       stream))
            elif name == "xpenguins":
                runs.append(run_native("xpenguins", [], xpenguins or "xpenguins (not installed)", work, xvfb, wm,
                                       xenv, stream))
            elif name == "wiblet":
                runs.append(run_native("wiblet", [str(args.count)], args.wiblet, work, xvfb, wm, xenv, with_spent))
            elif name == "wine":
                runs.append(run_wine(args.wiblet_exe, args.count, work, xvfb, wm, xenv, with_spent, prefix,
                                     args.wine_warmup))
            if xvfb.poll() is not None:
                sys.exit("the X server ended during the run; see " + os.path.join(work, "Xvfb.log"))
        report(runs, args)
    finally:
        cleanup()
        if args.keep:
            print(f"logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

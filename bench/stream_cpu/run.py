#!/usr/bin/env python3
"""Whole-process CPU and memory of the stream, program against a like-for-like floor, under one private X server.

Starts its own Xvfb (1920 x 1080) and openbox, opens a few ordinary windows (plain_windows.c, a terminal's worth
of text each, their own client) under the middle of the screen where the stream falls, and keeps them there for
the whole run. Then it runs one program after the other in that server and takes the CPU time of the program's
processes, of the X server and of openbox over windows of time:

For each stream size N (--counts, default 40, 80, 150, 1500):
  replay     the floor program (floor.c, bare Xlib + XShape, built here with cc) replaying the stream of N droplets
             that wiblet_stream_recorder recorded on the simulated desktop for this screen: the very outlines the
             program's overlay is given, one request per frame that has one, on the program's 50 ms phase, and
             once the stream is spent the program's own wake-ups and no more, above the figure as the program
             shows it (a dock window of its place, outline and size); the recording is made here, first
  wiblet     the Linux program (build/linux/src/platform/qt/wiblet N)
  wine       the Windows program under Wine (build/windows-cross/src/platform/win32/Wiblet.exe N)
Each is measured while the stream falls ("streaming") and once it is spent ("spent"). Both windows count from the
stream's start, found as the moment the overlay is first mapped less the frames before the recording's first
outline, so that the program and its floor are measured over the same part of the same stream, whatever the
program's start-up takes. The streaming window begins --delay s after the stream's start and ends --window s later
or --margin s before the stream's last frame, whichever is first; the spent window begins --spent-after s after
the last frame.

Side figures, once each:
  idle        no program: the X server and openbox alone (and the ordinary windows' client)
  replay-in   the replay of the --side-count stream with the input shape set too, a second request per frame
  replay-bare the replay of the --side-count stream without the figure under it
  replay-sized the replay of the --side-count stream in a shaped window only as large as the stream needs
  floor       the floor program's synthetic mode: --side-count 2 x 2 px squares, every one shown in every frame
  tick        the floor program with no window, only waking every 50 ms: the least a program spends whose frame
              timer keeps ticking once its stream is spent (measured over the --idle length)
  xsnow       xsnow with --side-count flakes of 2 px
  xpenguins   xpenguins with its defaults

CPU is from the threads' schedstat (ns) of each process, beside it utime + stime from /proc/<pid>/stat (clock
ticks, so 1 tick over 20 s is 0.05 % of a core). "total" is program + X server + openbox; the ordinary windows'
client is shown apart ("under"). Peak memory is VmHWM of the process that runs the program. Under Wine the program
is the process that runs Wiblet.exe plus wineserver; Wine's own services (services.exe, winedevice.exe,
explorer.exe, ...) are shown apart. The ratios are program / replay of the same N on the totals, means over the
runs of a program when repeated. Each program runs from a copy in a fresh folder, with that folder as HOME and a
Wiblet.ini beside it whose amount is none of the menu's, so that the command line's count is in force.

Each stream program is measured over the first seconds of its stream ("first", --first s from the overlay's first
frame), while the stream flows after them ("streaming") and once it is spent ("spent").

Composited desktops (--desktops, default bare,picom,kwin,mutter,gnome), after the bare one, with the
--desktop-counts streams:
  picom       picom --backend xrender (no configuration file) in the same X server, its CPU counted in the total:
              replay (the floor in the program's form there: a translucent ARGB window only as large as the stream,
              painted), wiblet and wine, then idle (no program), blink (a 4 x 4 window changing colour at 20 Hz, the
              least any change costs the compositor) and the overlay's other forms replayed (replay-whole: the
              full-screen shaped window of the bare screen; replay-sized: shaped and only as large as the stream;
              replay-argb: translucent, full-screen)
  kwin        kwin_x11 --replace in openbox's place (it composites the screen itself; openbox comes back after it),
  mutter      mutter --x11 --replace in a D-Bus session of its own, likewise; on both, its CPU counted as the window
              manager's: replay (the Linux program's form), wiblet, wine (the shaped form only as large as the stream: Wine says
              that nothing composes, so the Windows program takes it; its floor is replay-sized), idle, blink and the forms
  gnome       GNOME Shell headless on Wayland (a virtual monitor, software rendering) with its Xwayland, in a D-Bus
              session of its own, gnome-shell counted as window manager and compositor: replay (a shaped window only as large as the
              stream, the program's form there), wiblet, idle, blink, and the other forms (replay-argb-sized among
              them); skipped when it cannot start
High-density screens (--scales, default 1,2), after the desktops: for each scale s other than 1, a second Xvfb of
1920 s x 1080 s with Xft.dpi 96 s in its resources (the same desktop of 1920 x 1080 grid pixels, each shown as s x s
device pixels), its own openbox and ordinary windows (s times as large), and the stream programs at the
--scale-counts streams: replay (the recording made at that scale: the very device pixels the program sends), wiblet
(at Xft.dpi 96 s it draws at scale s) and wine (the Wine desktop's LogPixels set to 96 s for its run).

The goals: with picom, each program's total while streaming <= 1.5 x its total without picom in the same run; under
kwin_x11 and mutter --x11 each program's total <= that of the replay in its own form there; under mutter the Linux
program's first 2 s <= 1.2 x the rest of its stream; under GNOME,
gnome-shell's CPU while wiblet streams <= 1.3 x its CPU while the 4 x 4 window blinks; spent, the program alone
<= 0.05 % of a core; at scale 2, wiblet's total while streaming <= 1.2 x its total at scale 1 in the same run.

Not a test: it prints figures and the ratios against their targets and fails only when it cannot run at all.
A program whose binary is missing is skipped and said so.

Usage: bench/stream_cpu/run.py [--only replay,wiblet,...] [--counts 40,80,150,1500] [--repeat N] [--plain N]
                               [--desktops bare,picom,kwin,mutter,gnome] [--desktop-counts 150] [--scales 1,2]
                               [--first S] [--under plain|xterm]
                               [--scale-counts 150]
                               [--delay S] [--window S] [--margin S] [--spent-after S] [--spent-window S]
                               [--idle S] [--side-count N] [--recorder PATH] [--wiblet PATH] [--wiblet-exe PATH]
                               [--wineprefix DIR] [--keep] [--verbose]
"""

import argparse
import ctypes
import ctypes.util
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
              "-stars", "0", "-nometeors", "-nowind", "-flakecountmax", "{count}", "-snowsize", "2"]

STREAM_PROGRAMS = ("replay", "wiblet", "wine")
SIDE_PROGRAMS = ("idle", "replay-in", "replay-bare", "replay-sized", "floor", "tick", "xsnow", "xpenguins")
# The side figures that replay the --side-count stream another way, and the floor's options for each.
REPLAY_VARIANTS = {"replay-in": ["--input-too"], "replay-bare": ["--no-figure"], "replay-sized": ["--sized"]}

# The desktops: the bare X server (the figures above), and those a compositor draws.
DESKTOPS = ("bare", "picom", "kwin", "mutter", "gnome")
# The window managers that composite the X screen themselves, each replacing openbox for its run.
COMPOSITING_WMS = {"kwin": ["kwin_x11", "--replace"],
                   "mutter": ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"]}
# On each composited desktop: the stream programs, then the yardstick and the overlay's other forms.
DESKTOP_SIDE = ("blink", "forms")
# The overlay's forms as the floor replays them.
FORMS = {"replay-whole": [], "replay-sized": ["--sized"], "replay-argb": ["--argb"],
         "replay-argb-sized": ["--argb", "--sized"]}
# The form the Linux program takes on each desktop, which its floor ("replay") replays.
PROGRAM_FORM = {"bare": "replay-whole", "picom": "replay-argb-sized", "kwin": "replay-argb-sized",
                "mutter": "replay-argb-sized", "gnome": "replay-sized"}
# The form the Windows program takes under Wine, on every desktop: Wine says that nothing composes the screen
# (DwmIsCompositionEnabled), so its overlay is the shaped window only as large as the stream.
WINE_FORM = "replay-sized"
# What the window manager and the compositor of each desktop are called in the tables.
DESKTOP_NAMES = {"bare": ("openbox", "-"), "picom": ("openbox", "picom"), "kwin": ("kwin_x11", "-"),
                 "mutter": ("mutter", "-"), "gnome": ("gnome-shell", "-")}

# The amount the program's settings file gives: none of the menu's (0, 1, 2), so the command line's count stays.
SETTINGS = b"[Option]\r\nNYOU=3\r\n"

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


def start_x(work, scale=1):
    """Xvfb of 1920 s x 1080 s at 96 s dpi with openbox; its logs and files carry the scale's suffix past 1."""
    suffix = "" if scale == 1 else f"-x{scale}"
    auth = os.path.join(work, "Xauthority" + suffix)
    write_authority(auth, secrets.token_bytes(16))
    r, w = os.pipe()
    out = open(os.path.join(work, f"Xvfb{suffix}.log"), "ab")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{1920 * scale}x{1080 * scale}x24",
                             "-dpi", str(96 * scale),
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
            sys.exit("Xvfb did not report its display; see " + os.path.join(work, f"Xvfb{suffix}.log"))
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
    runtime = os.path.join(work, "runtime" + suffix)
    os.mkdir(runtime, 0o700)
    # NOTE: without a runtime folder Qt makes one of its own in /tmp, which would outlive the run.
    env.update(DISPLAY=display, XAUTHORITY=auth, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    wm = start(["openbox", "--sm-disable"], env, work, os.path.join(work, f"openbox{suffix}.log"))
    time.sleep(1.5)
    if wm.poll() is not None:
        sys.exit("openbox did not start; see " + os.path.join(work, f"openbox{suffix}.log"))
    return xvfb, wm, env


# ------------------------------------------------------------------------------------------------ X watcher

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XWatcher:
    """A connection of the script's own, through libX11, that finds the stream's overlay: a viewable window as
    large as the screen, at the top level or one below (a frame of the window manager's), or, in the forms a
    compositor gets, an override-redirect window named as the program's or the floor's overlay. It only asks while
    it waits for an overlay, before any measuring window opens."""

    def __init__(self, xenv):
        display = xenv["DISPLAY"]
        # Xlib reads the cookie's file from this process's environment.
        os.environ["XAUTHORITY"] = xenv["XAUTHORITY"]
        name = ctypes.util.find_library("X11")
        if not name:
            raise OSError("libX11 not found")
        x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # NOTE: a window may go between the tree query and the attributes; Xlib's own handler would end the script.
        self._handler = ERROR_HANDLER(lambda _d, _e: 0)
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        a = self.attributes(self.root)
        self.width, self.height = (a.width, a.height) if a else (0, 0)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def attributes(self, window):
        a = XWindowAttributes()
        return a if self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)) else None

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def name(self, window):
        text = ctypes.c_char_p()
        if not self.x.XFetchName(self.dpy, window, ctypes.byref(text)) or not text.value:
            return ""
        value = text.value.decode(errors="replace")
        self.x.XFree(text)
        return value

    def overlays_shown(self):
        """Viewable windows that cover the screen, top level or one level down, and override-redirect top-level
        windows of the overlay's names."""
        found = set()
        for top in self.children(self.root):
            a = self.attributes(top)
            if not a or a.map_state != IS_VIEWABLE:
                continue
            if a.width >= self.width and a.height >= self.height:
                found.add(top)
                continue
            if a.override_redirect and self.name(top) in ("Wiblet", "floor"):
                found.add(top)
                continue
            for inner in self.children(top):
                b = self.attributes(inner)
                if b and b.map_state == IS_VIEWABLE and b.width >= self.width and b.height >= self.height:
                    found.add(inner)
        return found

    def wait_for_overlay(self, before, deadline):
        """The monotonic time at which an overlay not in `before` was first seen shown, or None."""
        while time.monotonic() < deadline:
            if self.overlays_shown() - before:
                return time.monotonic()
            time.sleep(0.005)
        return None

    def set_resources(self, text):
        """Replaces the screen's resource database (RESOURCE_MANAGER on the root), as xrdb does."""
        data = text.encode()
        xa_resource_manager, xa_string, prop_mode_replace = 23, 31, 0
        self.x.XChangeProperty(self.dpy, self.root, xa_resource_manager, xa_string, 8, prop_mode_replace, data,
                               len(data))
        self.x.XFlush(self.dpy)

    def compositing_manager(self):
        """Whether a client owns the screen's compositing manager selection."""
        atom = self.x.XInternAtom(self.dpy, b"_NET_WM_CM_S0", 0)
        return bool(self.x.XGetSelectionOwner(self.dpy, atom))

    def work_area_height(self):
        """The height of the window manager's work area (_NET_WORKAREA), or the screen's without one."""
        atom = self.x.XInternAtom(self.dpy, b"_NET_WORKAREA", 1)
        if not atom:
            return self.height
        kind, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = self.x.XGetWindowProperty(self.dpy, self.root, atom, 0, 4, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                       ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) == 0
        height = self.height
        if ok and data.value and fmt.value == 32 and n.value >= 4:
            height = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[3]
        if data.value:
            self.x.XFree(data)
        return height


class StreamAnchor:
    """Where the measuring windows of a stream run count from: the stream's start, which is the moment its
    overlay was first shown less the frames before the recording's first outline."""

    def __init__(self, watcher, recording, patience):
        self.watcher = watcher
        self.lead = recording.first_outline * recording.tick / 1000.0
        self.patience = patience
        self.before = set()

    def before_start(self):
        self.before = self.watcher.overlays_shown()

    def __call__(self, t0, run):
        seen = self.watcher.wait_for_overlay(self.before, t0 + self.patience)
        if seen is None:
            run.note += " overlay never seen: windows count from the start;"
            return t0
        run.startup = seen - self.lead - t0
        return seen - self.lead


# ------------------------------------------------------------------------------------------------ recordings

class Recording:
    """The header of a file of wiblet_stream_recorder, and the frame of its first outline."""

    def __init__(self, path):
        head = {}
        self.first_outline = 0
        with open(path) as f:
            for line in f:
                key, *values = line.split()
                head[key] = values
                if key == "idle":
                    break
            for frame, line in enumerate(f, start=1):
                if line.split()[0] != "0":
                    self.first_outline = frame
                    break
        if head.get("wiblet-stream-outlines") not in (["1"], ["2"]):
            raise ValueError(f"{path} is not a recording of the stream's outlines")
        self.path = path
        self.count = int(head["count"][0])
        self.tick = int(head["tick"][0])
        self.frames = int(head["frames"][0])
        self.outlines = int(head["outlines"][0])
        self.rects = int(head["rects"][0])
        self.floor = int(head["floor"][0])
        self.seconds = self.frames * self.tick / 1000.0


def make_recording(recorder, count, floor_line, work, scale=1):
    path = os.path.join(work, f"stream-{count}{'' if scale == 1 else f'-x{scale}'}.txt")
    out = subprocess.run([recorder, str(count), path, "--floor", str(floor_line), "--scale", str(scale)], check=True,
                         capture_output=True, text=True)
    print("  recorded " + out.stdout.strip(), flush=True)
    return Recording(path)


# -------------------------------------------------------------------------------------------------- measure

class Run:
    """One program's measurement: per window the CPU of its processes by group, and its peak memory."""

    def __init__(self, name, count=None, desktop="bare"):
        self.name = name
        self.count = count  # the stream's size, or None for a side figure
        self.desktop = desktop
        self.windows = []   # (label, seconds, {group: (ticks, ns)})
        self.peak_kib = None
        self.detail = []    # (label, per_process rows)
        self.note = ""
        self.startup = None  # seconds from the start to the stream's start, where an anchor found it
        self.repetition = 0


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


def measure(run, proc, groups_of, windows, main_pids, anchor=None):
    """windows: [(label, start s, length s)] in order, after the program's start or after what anchor(start, run)
    returns (a monotonic time)."""
    t0 = time.monotonic()
    if anchor:
        t0 = anchor(t0, run)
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


def native_groups(base, root_proc):
    """base: {pid: group} of the processes every run counts (the X server, openbox, the ordinary windows)."""
    def groups_of():
        g = dict(base)
        for pid in descendants(root_proc.pid):
            g[pid] = "prog"
        return g
    return groups_of


def wine_groups(base, prefix):
    def groups_of():
        g = dict(base)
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


def fresh_copy(work, name, source, settings=False):
    """A fresh folder with a copy of the program, and the settings file beside it when asked."""
    folder = tempfile.mkdtemp(prefix=name + "-", dir=work)
    target = os.path.join(folder, os.path.basename(source))
    shutil.copy2(source, target)
    if settings:
        with open(os.path.join(folder, "Wiblet.ini"), "wb") as f:
            f.write(SETTINGS)
    return folder, target


def run_native(name, argv_tail, source, work, base, xenv, windows, count=None, anchor=None, settings=False,
               desktop="bare"):
    run = Run(name, count, desktop)
    if not source or not os.path.isfile(source):
        run.note = f"skipped: {source} does not exist"
        return run
    folder, exe = fresh_copy(work, name, source, settings)
    env = dict(xenv, HOME=folder)
    if anchor:
        anchor.before_start()
    proc = start([exe] + argv_tail, env, folder, os.path.join(work, name + ".log"))
    measure(run, proc, native_groups(base, proc), windows, lambda: [proc.pid], anchor)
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


def set_log_pixels(env, dpi):
    """The Wine desktop's DPI (LogPixels) for the programs started from now on; 96 removes the value, Wine's own
    default. The registry reaches its files once the server ends."""
    key = "HKCU\\Control Panel\\Desktop"
    argv = (["wine", "reg", "delete", key, "/v", "LogPixels", "/f"] if dpi == 96 else
            ["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=False)
    subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                   check=False)


def run_wine(source, count, work, base, xenv, windows, prefix, warmup, anchor, desktop="bare", dpi=96):
    run = Run("wine", count, desktop)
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
        if dpi != 96:
            set_log_pixels(env, dpi)
        # NOTE: the first start in a prefix brings up Wine's services and desktop process, which would land in the
        # measuring window; one unmeasured start of the program with a kept-alive wineserver takes that out.
        server = start(["wineserver", "-f", "-p"], env, work, log)
        time.sleep(0.5)
        folder, exe = fresh_copy(work, "wine-warmup", source)
        warm = start(["wine", exe, str(count)], env, folder, log)
        time.sleep(warmup)
        end_group(warm)
        time.sleep(1.0)
        folder, exe = fresh_copy(work, "wine", source, settings=True)
        anchor.before_start()
        proc = start(["wine", exe, str(count)], env, folder, log)
        measure(run, proc, wine_groups(base, prefix), windows, wiblet_exe_pids(prefix), anchor)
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
        if dpi != 96:
            set_log_pixels(env, 96)
            end_wine(env, prefix)
    time.sleep(1.0)
    return run


# ------------------------------------------------------------------------------------------------------ report

GROUPS = ("prog", "x", "wm", "cm", "under", "wine")


def figures(run, label):
    """% of one core per group over the window (ns from schedstat; 't' keys from stat ticks), or None."""
    for lab, seconds, groups in run.windows:
        if lab == label:
            f = {"seconds": seconds}
            for g in GROUPS:
                ticks, ns = groups.get(g, [0, 0])
                f[g] = pct(ns, seconds, 1e9)
                f[g + "_t"] = pct(ticks, seconds, TICKS)
            f["total"] = f["prog"] + f["x"] + f["wm"] + f["cm"]
            f["total_t"] = f["prog_t"] + f["x_t"] + f["wm_t"] + f["cm_t"]
            return f
    return None


def mean(runs, name, count, label, desktop="bare"):
    """Mean figures over every measured run of the program at this count on the desktop (a program may run more
    than once)."""
    got = [f for f in (figures(r, label) for r in runs
                       if r.name == name and r.count == count and r.desktop == desktop) if f]
    if not got:
        return None
    return {k: sum(f[k] for f in got) / len(got) for k in got[0]} | {"n": len(got)}


def print_rows(run, prefix=""):
    """The run's rows of the table below, one per window."""
    n = str(run.count) if run.count is not None else ""
    if not run.windows:
        print(f"{prefix}{run.name:<10} {n:>5} {'-':<14}  {run.note.strip()}", flush=True)
        return
    for i, (label, seconds, _) in enumerate(run.windows):
        f = figures(run, label)
        rss = f"{run.peak_kib / 1024:.1f} MiB" if (i == 0 and run.peak_kib) else ""
        note = run.note.strip() if i == 0 else ""
        if i == 0 and run.startup is not None:
            note = (f"stream began {run.startup:.2f} s after the start; " + note).strip()
        if f["wine"] > 0 or run.name == "wine":
            note = (note + f" Wine services {f['wine']:.2f} % (not in total)").strip()
        print(f"{prefix}{run.name if i == 0 else '':<10} {n if i == 0 else '':>5} {label:<14} {seconds:>5.1f} "
              f"{f['prog']:>7.3f} {f['x']:>7.3f} {f['wm']:>9.3f} {f['total']:>8.3f} {f['total_t']:>8.2f} "
              f"{f['under']:>8.3f} {rss:>10}  {note}", flush=True)


def is_scaled(desktop):
    """The desktops of a high-density screen are named x<scale>."""
    return desktop.startswith("x")


def report(runs, args):
    bare = [r for r in runs if r.desktop == "bare"]
    report_bare(bare, args)
    report_composited([r for r in runs if r.desktop != "bare" and not is_scaled(r.desktop)], bare, args)
    report_scaled([r for r in runs if is_scaled(r.desktop)], bare)


def report_scaled(runs, bare):
    if not runs:
        return
    print()
    print("High-density screens, CPU in % of one core over each window (schedstat); total = program + X server + "
          "openbox, on a screen of 1920 s x 1080 s device pixels at Xft.dpi (LogPixels) 96 s")
    head = (f"{'program':<10} {'N':>5} {'window':<14} {'s':>5} {'prog %':>7} {'X %':>7} {'openbox %':>9} "
            f"{'total %':>8} {'ticks %':>8} {'under %':>8} {'peak RSS':>10}  notes")
    for desktop in sorted({r.desktop for r in runs}):
        print(f"{desktop}:")
        print(head)
        print("-" * len(head))
        for run in runs:
            if run.desktop == desktop:
                print_rows(run)
    print()
    print("Scale s against scale 1, the same stream in the same run of the benchmark (means over repeated runs); "
          "goal: wiblet's total while streaming at scale 2 <= 1.2 x its total at scale 1.")
    for desktop in sorted({r.desktop for r in runs}):
        scale = int(desktop[1:])
        for count in sorted({r.count for r in runs if r.desktop == desktop and r.count is not None}):
            for name in STREAM_PROGRAMS:
                at_s = mean(runs, name, count, "streaming", desktop)
                at_1 = mean(bare, name, count, "streaming", "bare")
                if not at_s or not at_1 or at_1["total"] <= 0:
                    continue
                r = at_s["total"] / at_1["total"]
                own = (f"; the program alone {at_s['prog']:.3f} % / {at_1['prog']:.3f} % = "
                       f"{at_s['prog'] / at_1['prog']:.3f} x" if at_1["prog"] > 0 else "")
                goal = f" (goal <= 1.2 x) {'ok' if r <= 1.2 else 'OVER'}" if name == "wiblet" and scale == 2 else ""
                print(f"  scale {scale}, {name} {count}: {at_s['total']:.3f} % (X {at_s['x']:.3f}) / {at_1['total']:.3f} % "
                      f"(X {at_1['x']:.3f}) = {r:.3f} x{goal}{own}")
                spent = mean(runs, name, count, "spent", desktop)
                if spent and name != "replay":
                    print(f"  scale {scale}, {name} {count} spent: the program alone {spent['prog']:.3f} %")


def report_bare(runs, args):
    if not runs:
        return
    print()
    print(f"CPU in % of one core over each window, from schedstat; total = program + X server + openbox "
          f"(stat ticks: {TICKS}/s); under = the {args.plain} ordinary windows' client")
    head = (f"{'program':<10} {'N':>5} {'window':<14} {'s':>5} {'prog %':>7} {'X %':>7} {'openbox %':>9} "
            f"{'total %':>8} {'ticks %':>8} {'under %':>8} {'peak RSS':>10}  notes")
    print(head)
    print("-" * len(head))
    for run in runs:
        print_rows(run)

    if args.verbose:
        print()
        print("Per process (schedstat, % of one core):")
        for run in runs:
            for label, rows in run.detail:
                print(f"  {run.name} {run.count or ''} / {label}: " +
                      ", ".join(f"{name}[{pid}] {group} {p:.3f}" for group, pid, name, p in rows))

    counts = sorted({r.count for r in runs if r.count is not None and r.name in STREAM_PROGRAMS})
    print()
    print("Like for like: program / replay of the same stream, on the totals (program + X server + openbox), means "
          "over repeated runs.")
    print("Targets: streaming <= 1.0 x the replay (Wiblet.exe under Wine: <= 3 x); for the Linux program also: its "
          "own CPU at 1500 <= 1.2 x that at 150, spent the program alone <= 0.05 % of a core, peak RSS <= 24 MiB.")
    head = (f"  {'program':<8} {'N':>5}  {'streaming':>9} {'replay':>8} {'ratio':>8}      {'spent':>7} {'replay':>8} "
            f"{'ratio':>7}  {'prog alone':>10}      {'peak RSS':>9}")
    print(head)
    for name in [n for n in ("wiblet", "wine") if any(r.name == n for r in runs)]:
        for count in counts:
            s = mean(runs, name, count, "streaming")
            if not s:
                notes = {r.note.strip() for r in runs if r.name == name and r.count == count and r.note.strip()}
                print(f"  {name:<8} {count:>5}  not measured" + (f" ({'; '.join(sorted(notes))})" if notes else ""))
                continue
            rs = mean(runs, "replay", count, "streaming")
            sp = mean(runs, name, count, "spent")
            rsp = mean(runs, "replay", count, "spent")
            target = name == "wiblet"
            limit = 1.0 if target else 3.0
            line = f"  {name:<8} {count:>5}  {s['total']:>8.3f}%"
            if rs and rs["total"] > 0:
                r = s["total"] / rs["total"]
                line += f" {rs['total']:>7.3f}% {r:>7.3f}x" + f" {'ok' if r <= limit else 'OVER':<4}"
            else:
                line += f" {'-':>8} {'-':>8}     "
            if sp:
                line += f" {sp['total']:>7.3f}%"
                if rsp and rsp["total"] > 0:
                    line += f" {rsp['total']:>7.3f}% {sp['total'] / rsp['total']:>6.3f}x"
                elif rsp:
                    line += f" {rsp['total']:>7.3f}% {'-':>7}"
                else:
                    line += f" {'-':>8} {'-':>7}"
                line += f"  {sp['prog']:>9.3f}%" + (f" {'ok' if sp['prog'] <= 0.05 else 'OVER':<4}" if target else
                                                    "     ")
            else:
                line += f" {'-':>8} {'-':>8} {'-':>7}  {'-':>10}     "
            peaks = [r.peak_kib for r in runs if r.name == name and r.count == count and r.peak_kib]
            if peaks:
                mib = max(peaks) / 1024
                line += f" {mib:>6.1f} MiB" + (f" {'ok' if mib <= 24 else 'OVER'}" if target else "")
            runs_of = s["n"]
            line += f"  [{runs_of} run(s)]"
            print(line)
    small, large = mean(runs, "wiblet", 150, "streaming"), mean(runs, "wiblet", 1500, "streaming")
    if small and large and small["prog"] > 0:
        r = large["prog"] / small["prog"]
        print(f"  wiblet's own CPU at 1500 / at 150: {large['prog']:.3f} % / {small['prog']:.3f} % = {r:.3f} x "
              f"{'ok' if r <= 1.2 else 'OVER'}")

    if not any(r.name in SIDE_PROGRAMS for r in runs):
        return
    print()
    print("Side figures (totals, streaming windows):")
    side = args.side_count
    rs = mean(runs, "replay", side, "streaming")
    ri = mean(runs, "replay-in", side, "streaming")
    rb = mean(runs, "replay-bare", side, "streaming")
    rz = mean(runs, "replay-sized", side, "streaming")
    fl = mean(runs, "floor", side, "streaming")
    xs = mean(runs, "xsnow", side, "streaming")
    tk = mean(runs, "tick", None, "idle, ticking")
    idle = mean(runs, "idle", None, "no program")
    w = mean(runs, "wiblet", side, "streaming")
    if idle:
        print(f"  no program: X server + openbox {idle['total']:.3f} %")
    if ri:
        print(f"  replay of {side} with the input shape too: {ri['total']:.3f} %" +
              (f" = {ri['total'] / rs['total']:.3f} x the replay with the bounding shape alone" if rs else ""))
    if rb:
        print(f"  replay of {side} without the figure: {rb['total']:.3f} % (X server {rb['x']:.3f} %)" +
              (f"; the replay with it is {rs['total'] / rb['total']:.3f} x that (X server {rs['x']:.3f} %)"
               if rs else "") +
              (f"; wiblet {side} / this = {w['total'] / rb['total']:.3f} x" if w else ""))
    if rz:
        print(f"  replay of {side} in a shaped window only as large as the stream: {rz['total']:.3f} % "
              f"(X server {rz['x']:.3f} %)" +
              (f" = {rz['total'] / rs['total']:.3f} x the full-screen replay (not taken without a compositor)"
               if rs else ""))
    if fl:
        print(f"  synthetic floor, {side} squares all shown: {fl['total']:.3f} %" +
              (f"; the replay of a {side}-droplet stream is {rs['total'] / fl['total']:.3f} x that" if rs else ""))
    if tk:
        print(f"  a bare 50 ms tick: program {tk['prog']:.3f} %, total {tk['total']:.3f} %")
    if xs:
        print(f"  xsnow, {side} flakes: {xs['total']:.3f} %" +
              (f"; wiblet {side} / xsnow = {w['total'] / xs['total']:.3f} x (target <= 1/7 = 0.143 x)  "
               f"{'ok' if w['total'] / xs['total'] <= 1 / 7 else 'OVER'}" if w else ""))
    for name in ("xsnow", "xpenguins"):
        for r in runs:
            if r.name == name and not r.windows and r.note:
                print(f"  {name}: {r.note.strip()}")


def beside(runs, program, count, on, off):
    """What a picom ratio line adds: each repetition's own ratio, and the ratio with the windows beneath counted too
    (their client repaints what the overlay uncovers on the bare screen, and nothing under a compositor)."""
    text = ""
    spread = repetition_ratios(runs, program, count, "picom")
    if len(spread) > 1:
        text += "; repetitions: " + ", ".join(f"{x:.2f}" for x in spread)
    if off["total"] + off["under"] > 0:
        text += (f"; with the windows beneath counted: {on['total'] + on['under']:.3f} % / "
                 f"{off['total'] + off['under']:.3f} % = {(on['total'] + on['under']) / (off['total'] + off['under']):.3f} x")
    return text


def repetition_ratios(runs, program, count, desktop):
    """The program's streaming total on the desktop over its total on the bare screen, for each repetition that
    measured both."""
    ratios = []
    for rep in sorted({r.repetition for r in runs}):
        on = [f for f in (figures(r, "streaming") for r in runs if r.name == program and r.count == count and
                          r.desktop == desktop and r.repetition == rep) if f]
        off = [f for f in (figures(r, "streaming") for r in runs if r.name == program and r.count == count and
                           r.desktop == "bare" and r.repetition == rep) if f]
        if on and off and off[0]["total"] > 0:
            ratios.append(on[0]["total"] / off[0]["total"])
    return ratios


def print_desktop_rows(run, prefix=""):
    """The run's rows of the composited table, one per window."""
    n = str(run.count) if run.count is not None else ""
    if not run.windows:
        print(f"{prefix}{run.desktop:<6} {run.name:<17} {n:>5} {'-':<10}  {run.note.strip()}", flush=True)
        return
    for i, (label, seconds, _) in enumerate(run.windows):
        f = figures(run, label)
        note = run.note.strip() if i == 0 else ""
        if i == 0 and run.startup is not None:
            note = (f"stream began {run.startup:.2f} s after the start; " + note).strip()
        if f["wine"] > 0 or run.name == "wine":
            note = (note + f" Wine services {f['wine']:.2f} % (not in total)").strip()
        first = i == 0
        print(f"{prefix}{run.desktop if first else '':<6} {run.name if first else '':<17} {n if first else '':>5} "
              f"{label:<10} {seconds:>5.1f} {f['prog']:>7.3f} {f['x']:>7.3f} {f['wm']:>8.3f} {f['cm']:>7.3f} "
              f"{f['total']:>8.3f} {f['under']:>8.3f}  {note}", flush=True)


def report_composited(runs, bare, args):
    if not runs:
        return
    print()
    print("Composited desktops, CPU in % of one core over each window (schedstat); total = program + X server + "
          "window manager + compositor. picom: WM = openbox, CM = picom; kwin, mutter: WM = kwin_x11, mutter --x11 "
          "(window manager and compositor in one); gnome: X = Xwayland, WM = gnome-shell (the same).")
    head = (f"{'desk':<6} {'program':<17} {'N':>5} {'window':<10} {'s':>5} {'prog %':>7} {'X %':>7} {'WM %':>8} "
            f"{'CM %':>7} {'total %':>8} {'under %':>8}  notes")
    print(head)
    print("-" * len(head))
    for run in runs:
        print_desktop_rows(run)

    def ok(ratio, limit):
        return "ok" if ratio <= limit else "OVER"

    print()
    print("Goals on composited desktops (means over repeated runs, each figure from the same run of the benchmark):")
    counts = sorted({r.count for r in runs if r.count is not None})
    everything = runs + bare
    for count in counts:
        wb = mean(everything, "wiblet", count, "streaming", "bare")
        rb = mean(everything, "replay", count, "streaming", "bare")
        wp = mean(runs, "wiblet", count, "streaming", "picom")
        rp = mean(runs, "replay", count, "streaming", "picom")
        if wp and wb and wb["total"] > 0:
            r = wp["total"] / wb["total"]
            print(f"  picom, wiblet {count}: {wp['total']:.3f} % (program {wp['prog']:.3f}, X {wp['x']:.3f}, "
                  f"openbox {wp['wm']:.3f}, picom {wp['cm']:.3f}) / {wb['total']:.3f} % without picom = {r:.3f} x "
                  f"(goal <= 1.5 x) {ok(r, 1.5)}{beside(everything, 'wiblet', count, wp, wb)}")
        if rp and rb and rb["total"] > 0:
            print(f"  picom, replay {count} in the program's form: {rp['total']:.3f} % / {rb['total']:.3f} % "
                  f"without picom (the full-screen shaped replay) = {rp['total'] / rb['total']:.3f} x")
        if wp and rp and rp["total"] > 0:
            print(f"  picom, wiblet {count} / its replay: {wp['total'] / rp['total']:.3f} x")
        we = mean(runs, "wine", count, "streaming", "picom")
        wbe = mean(everything, "wine", count, "streaming", "bare")
        if we and wbe and wbe["total"] > 0:
            r = we["total"] / wbe["total"]
            print(f"  picom, Wiblet.exe {count} under Wine: {we['total']:.3f} % / {wbe['total']:.3f} % without "
                  f"picom = {r:.3f} x (goal <= 1.5 x) {ok(r, 1.5)} (Wine says nothing composes: the shaped form "
                  f"only as large as the stream){beside(everything, 'wine', count, we, wbe)}")
        for desktop in ("picom", *COMPOSITING_WMS):
            for program, floor_name, form in (("wiblet", "replay", PROGRAM_FORM[desktop]),
                                              ("wine", WINE_FORM, WINE_FORM)):
                p = mean(runs, program, count, "streaming", desktop)
                # The floor in the program's form: the replay of this count, or the forms' replay of the side count.
                fl = mean(runs, floor_name, count, "streaming", desktop)
                if not p or not fl or fl["total"] <= 0:
                    continue
                pb = mean(everything, program, count, "streaming", "bare")
                r = p["total"] / fl["total"]
                spread = repetition_ratios(everything, program, count, desktop)
                line = (f"  {desktop}, {'wiblet' if program == 'wiblet' else 'Wiblet.exe'} {count}: {p['total']:.3f} % "
                        f"(program {p['prog']:.3f}, X {p['x']:.3f}, WM {p['wm']:.3f}, CM {p['cm']:.3f}) / its "
                        f"form's floor ({form}) {fl['total']:.3f} % = {r:.3f} x")
                if desktop != "picom":
                    line += f" (goal <= 1.0 x) {ok(r, 1.0)}"
                if pb and pb["total"] > 0:
                    line += f"; {p['total'] / pb['total']:.3f} x its bare-screen total"
                    if len(spread) > 1:
                        line += " (repetitions: " + ", ".join(f"{x:.2f}" for x in spread) + ")"
                print(line)
        for desktop in ("bare", "picom", *COMPOSITING_WMS, "gnome"):
            for program in ("wiblet", "wine", "replay"):
                first = mean(everything, program, count, "first", desktop)
                rest = mean(everything, program, count, "streaming", desktop)
                if not first or not rest or rest["total"] <= 0:
                    continue
                r = first["total"] / rest["total"]
                line = (f"  {desktop}, {program} {count}: the first {first['seconds']:.1f} s from the overlay's first "
                        f"frame {first['total']:.3f} % / the rest of the stream {rest['total']:.3f} % = {r:.3f} x")
                if desktop == "mutter" and program == "wiblet":
                    line += f" (goal <= 1.2 x) {ok(r, 1.2)}"
                print(line)
        sp = mean(runs, "wiblet", count, "spent", "picom")
        if sp:
            print(f"  picom, wiblet {count} spent: the program alone {sp['prog']:.3f} % (goal <= 0.05 %) "
                  f"{ok(sp['prog'], 0.05)}; total {sp['total']:.3f} %")
        wg = mean(runs, "wiblet", count, "streaming", "gnome")
        bg = mean(runs, "blink", None, "streaming", "gnome")
        if wg and bg and bg["wm"] > 0:
            r = wg["wm"] / bg["wm"]
            print(f"  gnome, gnome-shell while wiblet {count} streams: {wg['wm']:.3f} % / {bg['wm']:.3f} % while "
                  f"a 4 x 4 window changes colour at 20 Hz = {r:.3f} x (goal <= 1.3 x) {ok(r, 1.3)}")
        rg = mean(runs, "replay", count, "streaming", "gnome")
        if rg and bg and bg["wm"] > 0:
            print(f"  gnome, gnome-shell while the replay of {count} streams in the program's form: {rg['wm']:.3f} % "
                  f"= {rg['wm'] / bg['wm']:.3f} x the blink")
        sg = mean(runs, "wiblet", count, "spent", "gnome")
        if sg:
            print(f"  gnome, wiblet {count} spent: the program alone {sg['prog']:.3f} % (goal <= 0.05 %) "
                  f"{ok(sg['prog'], 0.05)}; gnome-shell {sg['wm']:.3f} %")

    desktops = [d for d in DESKTOPS if any(r.desktop == d for r in runs)]
    if any(r.name in FORMS or r.name == "blink" for r in runs):
        print()
        print(f"The overlay's forms, each replaying the {args.side_count}-droplet stream (totals; on gnome also "
              f"gnome-shell alone), against the blink of a 4 x 4 window:")
        for desktop in desktops:
            bl = mean(runs, "blink", None, "streaming", desktop)
            for name in ("replay", *FORMS):
                f = mean(runs, name, args.side_count, "streaming", desktop)
                if not f:
                    continue
                form = PROGRAM_FORM[desktop] if name == "replay" else name
                label = f"{form}{' (the program' + chr(39) + 's)' if name == 'replay' else ''}"
                line = f"  {desktop:<6} {label:<34} total {f['total']:>7.3f} %"
                if desktop == "gnome":
                    line += f", gnome-shell {f['wm']:>7.3f} %"
                if bl:
                    base = bl["wm"] if desktop == "gnome" else bl["total"]
                    mine = f["wm"] if desktop == "gnome" else f["total"]
                    if base > 0:
                        line += f" = {mine / base:.3f} x the blink"
                print(line)
            if bl:
                print(f"  {desktop:<6} {'blink (4 x 4 at 20 Hz)':<34} total {bl['total']:>7.3f} %" +
                      (f", gnome-shell {bl['wm']:>7.3f} %" if desktop == "gnome" else ""))
            idle = mean(runs, "idle", None, "no program", desktop)
            if idle:
                print(f"  {desktop:<6} {'no program':<34} total {idle['total']:>7.3f} %" +
                      (f", gnome-shell {idle['wm']:>7.3f} %" if desktop == "gnome" else ""))


# ---------------------------------------------------------------------------------------------------- desktops

class Desktop:
    """Where programs are measured: the processes every run counts there ({pid: group}), the clients' environment,
    the watcher of its screen and the recordings of the streams for its work area."""

    def __init__(self, name, base, xenv, watcher, recordings, close=None, scale=1):
        self.name = name
        self.scale = scale
        self.base = base
        self.xenv = xenv
        self.watcher = watcher
        self.recordings = recordings
        self._close = close

    def close(self):
        if self._close:
            self._close()
            self._close = None


def measure_one(name, count, desktop, floor_bin, work, args, prefix, xsnow=None, xpenguins=None):
    """Measures one program (or, for "forms", the overlay's other forms) on the desktop; the runs made."""
    print(f"measuring {name}{'' if count is None else ' ' + str(count)}"
          f"{'' if desktop.name == 'bare' else ' on ' + desktop.name} ...", flush=True)
    rec = desktop.recordings.get(count if count is not None else args.side_count)
    base, xenv, watcher, d = desktop.base, desktop.xenv, desktop.watcher, desktop.name
    patience = 60.0
    made = []
    if name == "idle":
        run = Run("idle", None, d)
        a = snapshot(lambda: dict(base))
        time.sleep(args.idle)
        b = snapshot(lambda: dict(base))
        run.windows.append(("no program", args.idle, delta(a, b)))
        made.append(run)
    elif name == "replay":
        made.append(run_native("replay", ["--replay", rec.path] + FORMS[PROGRAM_FORM.get(d, "replay-whole")], floor_bin,
                               work, base, xenv,
                               stream_windows(rec, args), count, StreamAnchor(watcher, rec, patience), desktop=d))
    elif name in REPLAY_VARIANTS:
        made.append(run_native(name, ["--replay", rec.path] + REPLAY_VARIANTS[name], floor_bin, work, base, xenv,
                               flowing_windows(rec, args), args.side_count, StreamAnchor(watcher, rec, patience)))
    elif name == "forms":
        for form, options in FORMS.items():
            if form != PROGRAM_FORM[d]:
                print(f"  the form {form} ...", flush=True)
                made.append(run_native(form, ["--replay", rec.path] + options, floor_bin, work, base, xenv,
                                       flowing_windows(rec, args), args.side_count,
                                       StreamAnchor(watcher, rec, patience), desktop=d))
    elif name == "blink":
        made.append(run_native("blink", ["--blink"], floor_bin, work, base, xenv,
                               [("streaming", args.delay, args.window)], desktop=d))
    elif name == "wiblet":
        made.append(run_native("wiblet", [str(count)], args.wiblet, work, base, xenv, stream_windows(rec, args),
                               count, StreamAnchor(watcher, rec, patience), settings=True, desktop=d))
    elif name == "wine":
        made.append(run_wine(args.wiblet_exe, count, work, base, xenv, stream_windows(rec, args), prefix,
                             args.wine_warmup, StreamAnchor(watcher, rec, patience), desktop=d,
                             dpi=96 * desktop.scale))
    elif name == "floor":
        made.append(run_native("floor", [str(args.side_count)], floor_bin, work, base, xenv,
                               [("streaming", args.delay, args.window)], args.side_count))
    elif name == "tick":
        made.append(run_native("tick", ["--tick"], floor_bin, work, base, xenv,
                               [("idle, ticking", args.delay, args.idle)]))
    elif name == "xsnow":
        xsnow_args = [a.replace("{count}", str(args.side_count)) for a in XSNOW_ARGS]
        made.append(run_native("xsnow", xsnow_args, xsnow or "xsnow (not installed)", work, base, xenv,
                               [("streaming", args.delay, args.window)], args.side_count))
    elif name == "xpenguins":
        made.append(run_native("xpenguins", [], xpenguins or "xpenguins (not installed)", work, base, xenv,
                               [("streaming", args.delay, args.window)]))
    for run in made:
        if d == "bare" or desktop.scale != 1:
            print_rows(run, prefix="  ")
        else:
            print_desktop_rows(run, prefix="  ")
    return made


def run_picom(bare, plan, floor_bin, work, args, prefix):
    """The plan with picom drawing the bare desktop's screen, its CPU counted as the compositor's."""
    runs = []
    log = os.path.join(work, "picom.log")
    if not shutil.which("picom"):
        print("picom: skipped (not installed; Debian package picom)", flush=True)
        return runs
    print("starting picom --backend xrender ...", flush=True)
    picom = start(["picom", "--backend", "xrender", "--config", "/dev/null"], bare.xenv, work, log)
    try:
        deadline = time.monotonic() + 15
        while not bare.watcher.compositing_manager():
            if picom.poll() is not None or time.monotonic() > deadline:
                print(f"  picom did not take the compositing manager selection; see {log}", flush=True)
                return runs
            time.sleep(0.05)
        time.sleep(1.0)  # it redirects the screen's windows and draws them all once
        desktop = Desktop("picom", dict(bare.base) | {picom.pid: "cm"}, bare.xenv, bare.watcher, bare.recordings)
        for name, count in plan:
            runs.extend(measure_one(name, count, desktop, floor_bin, work, args, prefix))
            if picom.poll() is not None:
                print(f"  picom ended during the run; see {log}", flush=True)
                break
    finally:
        end_group(picom)
        deadline = time.monotonic() + 5
        while bare.watcher.compositing_manager() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(1.0)
    return runs


def run_compositing_wm(name, bare, plan, floor_bin, work, args, prefix):
    """The plan with a window manager that composites the screen itself (kwin_x11, mutter --x11) in openbox's
    place, counted as the window manager; openbox is back afterwards."""
    runs = []
    argv = COMPOSITING_WMS[name]
    program = argv[argv.index("--") + 1] if "--" in argv else argv[0]
    if not shutil.which(program) or not shutil.which(argv[0]):
        print(f"{name}: skipped ({program} not installed; Debian package {'kwin-x11' if name == 'kwin' else name})",
              flush=True)
        return runs
    log = os.path.join(work, f"{name}.log")
    print(f"starting {' '.join(argv)} in openbox's place ...", flush=True)
    old_wm = [pid for pid, group in bare.base.items() if group == "wm"]
    wm = start(argv, bare.xenv, work, log)
    try:
        deadline = time.monotonic() + 30
        while not bare.watcher.compositing_manager():
            if wm.poll() is not None or time.monotonic() > deadline:
                print(f"  {name} did not take the compositing manager selection; see {log}", flush=True)
                return runs
            time.sleep(0.05)
        time.sleep(3.0)  # it redirects the screen's windows, draws them all once and settles
        # The window manager is the compositor too: it and what it starts (a D-Bus session bus for mutter).
        counted = {pid: group for pid, group in bare.base.items() if group != "wm"}
        counted |= {pid: "wm" for pid in descendants(wm.pid)}
        desktop = Desktop(name, counted, bare.xenv, bare.watcher, bare.recordings)
        for item, count in plan:
            runs.extend(measure_one(item, count, desktop, floor_bin, work, args, prefix))
            if wm.poll() is not None:
                print(f"  {name} ended during the run; see {log}", flush=True)
                break
    finally:
        # openbox takes the screen back and is counted from now on in its place.
        back = start(["openbox", "--replace", "--sm-disable"], bare.xenv, work, os.path.join(work, "openbox.log"))
        deadline = time.monotonic() + 10
        while wm.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        end_group(wm)
        deadline = time.monotonic() + 5
        while bare.watcher.compositing_manager() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in old_wm:
            bare.base.pop(pid, None)
        bare.base[back.pid] = "wm"
        time.sleep(1.5)
    return runs


def gnome_pids(leader, display):
    """gnome-shell below the session's leader, and the Xwayland that serves the display; None for one not found."""
    shell = next((p for p in sorted(descendants(leader)) if proc_comm(p) == "gnome-shell"), None)
    xwayland = next((p for p in all_pids() if proc_comm(p) == "Xwayland" and
                     f" {display} " in f" {proc_cmdline(p)} "), None)
    return shell, xwayland


def start_gnome(work, args, plain_bin, counts):
    """GNOME Shell headless on Wayland (a virtual 1920 x 1080 monitor, software rendering) in a D-Bus session of its
    own, with its Xwayland, ordinary windows on it and the recordings for its work area; None (and a note) when it
    cannot start."""
    needed = ("gnome-shell", "dbus-run-session", "dbus-daemon", "gdbus")
    missing = [n for n in needed if not shutil.which(n)]
    if missing:
        print(f"GNOME Shell: skipped (missing {', '.join(missing)}: Debian gnome-shell, dbus, libglib2.0-bin)",
              flush=True)
        return None
    folder = os.path.join(work, "gnome")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    log = os.path.join(folder, "gnome-shell.log")
    print("starting GNOME Shell headless ...", flush=True)
    # NOTE: the shell wants a system bus too (for its services); a second bus of the run's own stands in for it.
    system_bus = start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" +
                        os.path.join(folder, "system-bus")], dict(os.environ), folder, log)
    address_file = os.path.join(folder, "session-bus")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                        "SESSION_MANAGER")}
    env.update(XDG_RUNTIME_DIR=runtime, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "system-bus"))
    inner = (f'echo "$DBUS_SESSION_BUS_ADDRESS" > "{address_file}"; exec gnome-shell --headless --wayland '
             f'--virtual-monitor 1920x1080 --wayland-display wiblet-bench')
    session = start(["dbus-run-session", "--", "sh", "-c", inner], env, folder, log)

    def stop():
        for p in (session, system_bus):
            end_group(p, grace=3.0)

    display, auth = None, None
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and session.poll() is None:
        m = re.findall(r"Using public X11 display (:\d+)", read(log) or "")
        auths = sorted((os.path.join(runtime, n) for n in os.listdir(runtime) if n.startswith(".mutter-Xwaylandauth")),
                       key=os.path.getmtime)
        if m and auths:
            display, auth = m[-1], auths[-1]
            break
        time.sleep(0.2)
    if not display:
        stop()
        print(f"GNOME Shell: skipped (it did not start; see {log})", flush=True)
        return None
    xenv = {k: v for k, v in env.items() if k != "DBUS_SYSTEM_BUS_ADDRESS"}
    xenv.update(DISPLAY=display, XAUTHORITY=auth, QT_QPA_PLATFORM="xcb")
    # NOTE: the shell starts Xwayland when the first X client connects.
    watcher = None
    shell, xwayland = None, None
    while time.monotonic() < deadline and not (shell and xwayland):
        try:
            watcher = watcher or XWatcher(xenv)
        except OSError:
            pass
        shell, xwayland = gnome_pids(session.pid, display)
        time.sleep(0.2)
    if not watcher or not shell or not xwayland:
        if watcher:
            watcher.close()
        stop()
        print(f"GNOME Shell: skipped (it or its Xwayland did not start; see {log})", flush=True)
        return None
    # The shell opens in the Overview, which is closed so that windows show as on a desktop.
    bus = (read(address_file) or "").strip()
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                    "--method", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive",
                    "<false>"], env=dict(env, DBUS_SESSION_BUS_ADDRESS=bus), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=False)
    time.sleep(3.0)  # the Overview's closing animation, and the shell's start-up work
    plain = start_plain(work, xenv, plain_bin, args.plain)
    base = {shell: "wm", xwayland: "x"} | ({plain.pid: "under"} if plain else {})
    floor_line = watcher.work_area_height()
    print(f"GNOME Shell on {display} (gnome-shell pid {shell}, Xwayland pid {xwayland}); recording its streams "
          f"(floor line {floor_line} px) ...", flush=True)
    recordings = {c: make_recording(args.recorder, c, floor_line, work)
                  for c in sorted(set(counts + [args.side_count]))}

    def close():
        watcher.close()
        if plain:
            end_group(plain)
        stop()
    return Desktop("gnome", base, xenv, watcher, recordings, close)

def start_dense(work, args, plain_bin, scale, counts):
    """A screen of the device scale: its own Xvfb (1920 s x 1080 s, Xft.dpi 96 s) with openbox, ordinary windows s
    times as large, and the recordings of its streams at that scale."""
    xvfb, wm, xenv = start_x(work, scale)
    watcher = XWatcher(xenv)
    watcher.set_resources(f"Xft.dpi:\t{96 * scale}\n")
    plain = start_plain(work, xenv, plain_bin, args.plain, scale)
    base = {xvfb.pid: "x", wm.pid: "wm"} | ({plain.pid: "under"} if plain else {})
    floor_line = watcher.work_area_height()
    print(f"X server {xenv['DISPLAY']} at scale {scale} (Xvfb pid {xvfb.pid}); recording its streams (floor line "
          f"{floor_line} px) ...", flush=True)
    recordings = {c: make_recording(args.recorder, c, floor_line, work, scale) for c in counts}

    def close():
        watcher.close()
        for p in (plain, wm, xvfb):
            if p:
                end_group(p)
    return Desktop(f"x{scale}", base, xenv, watcher, recordings, close, scale)


# -------------------------------------------------------------------------------------------------------- main

def parse_counts(text):
    counts = []
    for item in text.split(","):
        item = item.strip().replace("_", "")
        if item:
            counts.append(int(item))
    return counts


def stream_windows(recording, args):
    """The first seconds, streaming and spent windows of a stream run, from the stream's start. The first seconds
    begin with the overlay's first frame; the streaming window then begins after them (at --delay at the
    earliest), so that it holds the rest of the stream in flow."""
    windows = []
    begin = args.delay
    if args.first > 0:
        lead = recording.first_outline * recording.tick / 1000.0
        windows.append(("first", lead, args.first))
        begin = max(begin, lead + args.first)
    end = min(begin + args.window, recording.seconds - args.margin)
    windows.append(("streaming", begin, end - begin))
    if args.spent_window:
        windows.append(("spent", recording.seconds + args.spent_after, args.spent_window))
    return windows


def flowing_windows(recording, args):
    """The windows of a stream run while it flows: the first seconds and the streaming window."""
    return [w for w in stream_windows(recording, args) if w[0] != "spent"]


def start_xterms(work, xenv, count):
    """count xterms, each with a shell at its prompt, cascading as the ordinary windows do; their processes."""
    if count <= 0:
        return []
    if not shutil.which("xterm"):
        sys.exit("--under xterm: xterm is not installed (Debian package xterm)")
    procs = []
    for i in range(count):
        procs.append(start(["xterm", "-geometry", f"80x25+{400 + i * 160}+{300 + i * 120}", "-title", f"xterm {i + 1}"],
                           dict(xenv, HOME=work), work, os.path.join(work, "xterm.log")))
    time.sleep(2.0)
    if any(p.poll() is not None for p in procs):
        sys.exit("the xterms did not open; see " + os.path.join(work, "xterm.log"))
    return procs


def start_plain(work, xenv, plain_bin, count, scale=1):
    if count <= 0:
        return None
    p = start([plain_bin, str(count)] + ([str(scale)] if scale != 1 else []), xenv, work,
              os.path.join(work, "plain_windows.log"))
    time.sleep(1.5)
    if p.poll() is not None:
        sys.exit("the ordinary windows did not open; see " + os.path.join(work, "plain_windows.log"))
    return p


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--only", default=",".join(STREAM_PROGRAMS + SIDE_PROGRAMS + DESKTOP_SIDE),
                    help="comma-separated subset of " + ",".join(STREAM_PROGRAMS + SIDE_PROGRAMS + DESKTOP_SIDE) +
                    " (default: all; the stream programs run at every count, in turn, then the side figures; blink "
                    "and forms run on the composited desktops only)")
    ap.add_argument("--counts", "--count", default="40,80,150,1500", help="stream sizes of the stream programs")
    ap.add_argument("--side-count", type=int, default=150, help="size of the side figures' streams and squares")
    ap.add_argument("--plain", type=int, default=3, help="ordinary windows under the stream (0: none)")
    ap.add_argument("--under", choices=("plain", "xterm"), default="plain",
                    help="what the ordinary windows under the stream of the bare X desktop (and picom, kwin, mutter) "
                    "are: plain_windows.c's windows of text, or xterms at a shell prompt")
    ap.add_argument("--delay", type=float, default=3.0, help="seconds from the stream's start to the streaming window")
    ap.add_argument("--window", type=float, default=20.0, help="longest streaming window in seconds")
    ap.add_argument("--first", type=float, default=2.0, help="seconds of the stream measured on their own from the "
                    "overlay's first frame (0: none); the streaming window begins after them")
    ap.add_argument("--margin", type=float, default=1.0, help="the streaming window ends at least this long before "
                    "the stream's last frame")
    ap.add_argument("--spent-after", type=float, default=5.0, help="seconds from the last frame to the spent window")
    ap.add_argument("--spent-window", type=float, default=20.0, help="length of the spent window; 0: none")
    ap.add_argument("--idle", type=float, default=10.0, help="length of the windows of 'idle' and 'tick'")
    ap.add_argument("--repeat", type=int, default=1, help="run the whole list this many times; ratios use means")
    ap.add_argument("--recorder", default=os.path.join(ROOT, "build/linux/bench/wiblet_stream_recorder"))
    ap.add_argument("--wiblet", default=os.path.join(ROOT, "build/linux/src/platform/qt/wiblet"))
    ap.add_argument("--wiblet-exe", default=os.path.join(ROOT, "build/windows-cross/src/platform/win32/Wiblet.exe"))
    ap.add_argument("--wineprefix", default="/tmp/wiblet-stream-cpu-wineprefix",
                    help="a Wine prefix of this benchmark's own; created with wineboot -i when missing")
    ap.add_argument("--wine-warmup", type=float, default=6.0, help="seconds of the unmeasured first Wine start")
    ap.add_argument("--desktops", default=",".join(DESKTOPS),
                    help="comma-separated subset of " + ",".join(DESKTOPS) + " (default: all; bare is the X server "
                    "without a compositor, whose figures the rest compare with)")
    ap.add_argument("--desktop-counts", default="150", help="stream sizes of the stream programs on the composited "
                    "desktops")
    ap.add_argument("--scales", default="1,2", help="device scales of the screens measured: 1 is the desktops above, "
                    "each other one a screen of its own (1920 s x 1080 s at Xft.dpi 96 s) with the stream programs")
    ap.add_argument("--scale-counts", default="150", help="stream sizes of the stream programs on the screens of the "
                    "other scales")
    ap.add_argument("--keep", action="store_true", help="keep the work folder with the logs and recordings")
    ap.add_argument("--verbose", action="store_true", help="also list the CPU of every measured process")
    args = ap.parse_args()
    only = [s.strip() for s in args.only.split(",") if s.strip()]
    known = set(STREAM_PROGRAMS + SIDE_PROGRAMS + DESKTOP_SIDE)
    if set(only) - known:
        ap.error("unknown programs: " + ",".join(sorted(set(only) - known)))
    desktops = [d.strip() for d in args.desktops.split(",") if d.strip()]
    if set(desktops) - set(DESKTOPS):
        ap.error("unknown desktops: " + ",".join(sorted(set(desktops) - set(DESKTOPS))))
    try:
        counts = parse_counts(args.counts)
        desktop_counts = parse_counts(args.desktop_counts)
        scales = [s for s in parse_counts(args.scales) if s != 1]
        scale_counts = parse_counts(args.scale_counts) if scales else []
    except ValueError:
        ap.error("--counts, --desktop-counts, --scales, --scale-counts: whole numbers separated by commas")
    if any(s < 1 or s > 4 for s in scales) or (scale_counts and min(scale_counts) < 1):
        ap.error("scales are 1 to 4, and their counts positive")
    if "bare" not in desktops:
        counts = []
    elif set(desktops) & {"picom", *COMPOSITING_WMS}:
        # The goals on the composited X desktops compare the program with itself on the bare screen, in the same run.
        counts = sorted(set(counts + desktop_counts))
    if "bare" in desktops:
        # So do the scales.
        counts = sorted(set(counts + scale_counts))
    desktops = [d for d in desktops if d != "bare"]
    if not desktops:
        desktop_counts = []
    if desktop_counts and min(desktop_counts) < 1:
        ap.error("counts must be positive")
    # On the composited desktops: the stream programs at their counts, then the blink and the other forms.
    desktop_plan = ([(name, count) for count in desktop_counts for name in STREAM_PROGRAMS if name in only] +
                    [(name, None) for name in ("idle",) + DESKTOP_SIDE if name in only])
    if (args.repeat < 1 or not (counts or desktop_counts or scale_counts) or
            min(counts + desktop_counts + scale_counts) < 1 or args.side_count < 1 or
            args.delay < 0 or
            args.window <= 0 or args.spent_window < 0 or args.spent_after < 0 or args.plain < 0):
        ap.error("counts and windows must be positive")
    stream_names = [n for n in STREAM_PROGRAMS if n in only]
    side_names = [n for n in SIDE_PROGRAMS if n in only] if "bare" in args.desktops.split(",") else []
    needs_recording = bool({"replay", "wiblet", "wine", "forms", *REPLAY_VARIANTS} & set(only))
    if needs_recording and not os.path.isfile(args.recorder):
        sys.exit(f"the recorder {args.recorder} does not exist: build the benchmarks first (see bench/README.md)")
    prefix = os.path.abspath(args.wineprefix)

    def on_signal(signum, _frame):
        print(f"ended by signal {signal.Signals(signum).name}", file=sys.stderr, flush=True)
        raise SystemExit(128 + signum)
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    work = tempfile.mkdtemp(prefix="wiblet-stream-cpu-")
    runs = []
    watcher = None
    composited = []
    gnome = None
    dense = {}  # the desktop of each other scale, made in the first repetition
    try:
        floor_bin = os.path.join(work, "floor")
        plain_bin = os.path.join(work, "plain_windows")
        cc = ["cc", "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-O2"]
        subprocess.run(cc + ["-o", floor_bin, os.path.join(HERE, "floor.c"), "-lX11", "-lXext"], check=True)
        subprocess.run(cc + ["-o", plain_bin, os.path.join(HERE, "plain_windows.c"), "-lX11"], check=True)
        xvfb, wm, xenv = start_x(work)
        print(f"X server {xenv['DISPLAY']} (Xvfb pid {xvfb.pid}), work folder {work}", flush=True)
        watcher = XWatcher(xenv)
        if args.under == "xterm":
            terminals = start_xterms(work, xenv, args.plain)
            plain = terminals[0] if terminals else None
            under = {p.pid: "under" for p in terminals}
        else:
            plain = start_plain(work, xenv, plain_bin, args.plain)
            under = {plain.pid: "under"} if plain else {}
        base = {xvfb.pid: "x", wm.pid: "wm"} | under

        recordings = {}
        if needs_recording:
            floor_line = watcher.work_area_height()
            print(f"recording the streams (floor line {floor_line} px) ...", flush=True)
            sides = [args.side_count] if (set(REPLAY_VARIANTS) | {"forms"}) & set(only) else []
            x_composited = set(desktops) & {"picom", *COMPOSITING_WMS}
            for count in sorted(set(counts + sides + (desktop_counts if x_composited else []))):
                recordings[count] = make_recording(args.recorder, count, floor_line, work)

        xsnow = shutil.which("xsnow") or ("/usr/games/xsnow" if os.path.isfile("/usr/games/xsnow") else None)
        xpenguins = shutil.which("xpenguins") or ("/usr/games/xpenguins" if os.path.isfile("/usr/games/xpenguins")
                                                  else None)
        plan = [(name, count) for count in counts for name in stream_names] + [(name, None) for name in side_names]
        bare = Desktop("bare", base, xenv, watcher, recordings)
        for repetition in range(args.repeat):
            # NOTE: the load of the machine drifts over a run; a ratio of a desktop's figures to the bare screen's
            # measured minutes apart takes the drift with it. So the repetitions run the desktops in turns,
            # bare first and then the others, then the others in reverse and bare last, and so on: the means over
            # two repetitions cancel a steady drift, and each repetition's own ratios show the spread.
            order = ["bare"] + desktops
            if repetition % 2 == 1:
                order.reverse()
            for name in order:
                before = len(runs)
                if name == "bare":
                    for item, count in plan:
                        runs.extend(measure_one(item, count, bare, floor_bin, work, args, prefix, xsnow, xpenguins))
                        if xvfb.poll() is not None:
                            sys.exit("the X server ended during the run; see " + os.path.join(work, "Xvfb.log"))
                        if plain and plain.poll() is not None:
                            sys.exit("the ordinary windows closed during the run; see " +
                                     os.path.join(work, "plain_windows.log"))
                elif name == "picom":
                    runs.extend(run_picom(bare, desktop_plan, floor_bin, work, args, prefix))
                elif name in COMPOSITING_WMS:
                    runs.extend(run_compositing_wm(name, bare, desktop_plan, floor_bin, work, args, prefix))
                elif name == "gnome":
                    if gnome is None and repetition == 0:
                        gnome = start_gnome(work, args, plain_bin, desktop_counts)
                        if gnome is not None:
                            composited.append(gnome)
                    if gnome is not None:
                        for item, count in desktop_plan:
                            if item != "wine":
                                runs.extend(measure_one(item, count, gnome, floor_bin, work, args, prefix))
                for run in runs[before:]:
                    run.repetition = repetition
            for scale in scales:
                if scale not in dense:
                    dense[scale] = start_dense(work, args, plain_bin, scale, scale_counts)
                    composited.append(dense[scale])
                for count in scale_counts:
                    for name in stream_names:
                        runs.extend(measure_one(name, count, dense[scale], floor_bin, work, args, prefix))
        report(runs, args)
    finally:
        if watcher:
            watcher.close()
        for desktop in composited:
            desktop.close()
        cleanup()
        if args.keep:
            print(f"logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

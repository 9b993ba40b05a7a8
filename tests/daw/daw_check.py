#!/usr/bin/env python3
"""Kestrin inside a real DAW: Debian's Ardour 7 with its GUI under Xvfb and openbox.

Usage: daw_check.py <Kestrin.vst3 bundle> <work folder>

1. Installs the bundle into ~/.vst3 of a private home, as the README tells a user,
   and lets Ardour's own scanner index it.
2. Builds a session headless (ardour7-lua, Dummy back end): a track "Loop" with
   Kestrin before the fader and a nine-second region whose files then get a drum
   take of our own (120 BPM, kick, snare, hats), and a track "Control" with
   ZamComp when zam-plugins is installed. Puts a known Kestrin state into the
   saved session.
3. Starts Ardour's GUI on the session and opens and closes Kestrin's editor
   several times from the mixer, as a user double-clicks the insert. The first
   cycle must pass; should a later one take Ardour down, the same cycles run on
   the control plug-in's editor to tell a host limit from our fault.
   While the editor is open the page must be painted and must report to the
   plug-in over the bridge (seen in the saved state).
4. Saves and quits; no process of the run and no temporary helper executable
   may be left.
5. Reloads the session headless, plays the drum take through Kestrin (a bounce
   that ends at the plug-in) and compares it with the region sample by sample,
   saves the reloaded state and compares it with the state the GUI saved.
6. The road of one capture: starts the GUI again, opens the editor, presses
   "Capture from track" in the page, plays the transport over the take, presses
   Stop; the page must cut "DAW capture 1 · auto-loop <n> bars" from the take and
   report it (saved: the host's tempo, n bars of our drums). Then two edits with
   the mouse (Source tempo a step up, detection "Single").
7. A preset as a user makes and loads one: the plug-in window's "+" saves one
   under a name (its file must hold the loop and the edits), a later edit in the
   page (detection "Layered") reaches the saved state, and the preset is chosen
   from the plug-in window's preset menu with the mouse. Ardour must go on
   answering (it saves the session within 10 s; a GUI thread stuck in the
   plug-in's state call fails as "Ardour froze loading the preset"), the saved
   edit state must be the preset's again, and the page must show the preset's
   session (its workbench compared with the screenshot taken when the preset was
   saved). Save, quit.
8. Reopens the session and the editor: the page must show the same workbench
   (loop, tempo, detection, groove figures; screenshots compared) and report the
   same edit state, and the saved state must keep the loop. Then it types into the page
   with real keys, with the plug-in window's keyboard button off and on: tempos into the
   Source tempo field one after another, each followed by a click elsewhere in the page
   (every click into the field must leave the keyboard with the page, every tempo must be
   saved), Ctrl+S outside a text field (Ardour must save), and the Delete key on a
   selected MIDI Out note (saved as removed). Then a WAV of our own
   is dragged from a file manager's stand-in (tests/tools/drag_source.c) onto
   Kestrin's window: the page must load it and report it. Then the export
   strip: a right-click opens nothing, a click opens "Save groove", which must
   stay above Kestrin's window after Ardour's main window is activated, and a
   click on it and Escape cancel it. Finally kills Ardour with the editor open:
   nothing of the run may be left.

Screenshots of each stage stay in the work folder.

Exits 0 when every check passed, 1 on a failure, 77 when the machine lacks
something the test needs (the reason is printed).
"""

import array
import glob
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vst3_state  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = "daw"
DEVICE = "Uniform White Noise"
CYCLES = 5
CONTROL = "ZamComp"
SCREEN = (1600, 1200)
RUN_MARK = "KESTRIN_DAW_RUN"

# The drum take on the track: recorded from the Dummy device for this long,
# then our own drums written into the recording's files, at the tempo of a new
# Ardour session.
TAKE_SECONDS = 9.0
TAKE_BPM = 120.0
RATE = 48000

# Points on Kestrin's page, in page pixels from the web view's top-left corner
# (the editor has a fixed size, so the page lays out the same in every run).
# The header's are fixed; the workbench's follow its gold "Kestrin" title,
# which moves with the loop-length bar above it and the source badge before it.
PAGE_EMPTY = (906, 43)        # empty header space; a click there closes the guided tour
CAPTURE_BUTTON = (520, 43)    # the left part of "● Capture from track", under "■ Stop · …" too
SINGLE_BUTTON = (587, 143)    # Detect: "Single"; x on the page, y below the title's top
LAYERED_BUTTON = (528, 143)   # Detect: "Layered", left of "Single"
TEMPO_UP = (93, 51)           # the Source tempo field's step-up arrow, from the title's top-left corner
# The workbench from its header to the statistics tiles (loaded name, Source
# tempo, Detect mode, BPM, hits, swing, push, tightness, bars): x on the page,
# y below the title's top.
WORKBENCH_AREA = (18, -10, 994, 350)
TITLE_AREA = (60, 100, 320, 400)  # where the title is looked for

# Ardour's plug-in window above the page: its tool bar keeps to the window's right
# edge, and the editor's size is fixed, so its buttons sit at fixed points from the
# page's top-left corner. The preset menu widens to the left with the preset's
# name; its right end, the arrow, stays put.
PRESET_ADD = (819, -17)       # "+": save a new preset
PRESET_MENU = (789, -17)      # the preset menu's arrow
KEYBOARD_BUTTON = (994, -19)  # the keyboard button (green while on): keys to the plug-in first

# Typing into the page: the Source tempo field's text, from the title's top-left corner,
# and the tempos typed into it one after another.
TEMPO_FIELD = (70, 51)
TYPED_TEMPOS = (131, 142, 153, 164)
MIDI_OUT_BAND = (190, 285)    # page rows of the MIDI Out roll with the page scrolled to its end
PRESET_NAME = "DAW check preset"

CAPTURED_NAME = re.compile(r"^DAW capture (\d+) · auto-loop (\d+) bars$")

# The state put into the session: a loop of our own and an edit state that is
# not JSON, so that the page's own report of its edit state shows in the next save.
UI_MARKER = "daw-check: not an edit state"
LOOP_NAME = "DAW check loop"
LOOP_BPM = 97.5


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(text):
    print(text, flush=True)


def ok(text):
    log("ok     " + text)


def check(condition, text):
    if not condition:
        raise Failure(text)
    ok(text)


def drum_take(frames, rate, bpm):
    """A mono drum take of our own as 32-bit floats: kick on beats 1 and 3, snare
    on 2 and 4, hats on every eighth (off-beats softer), over a faint noise floor
    so that no sample is exactly silent."""
    take = array.array("f", bytes(4 * frames))
    seed = 2024

    def noise():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return seed / 0x3FFFFFFF - 1.0

    for i in range(frames):
        take[i] = 1e-4 * noise()
    beat = 60.0 / bpm

    def hit(at, kind, level):
        start = int(round(at * rate))
        length = int(rate * (0.3, 0.18, 0.05)[kind])
        previous = 0.0
        for i in range(min(length, frames - start)):
            t = i / rate
            if kind == 0:
                v = 0.9 * math.sin(2 * math.pi * (50 + 100 * math.exp(-t * 30)) * t) * math.exp(-t * 12)
            elif kind == 1:
                v = (0.6 * noise() + 0.3 * math.sin(2 * math.pi * 190 * t)) * math.exp(-t * 20)
            else:
                n = noise()
                v, previous = 0.3 * (n - previous) * math.exp(-t * 80), n
            take[start + i] += 0.65 * level * v

    b = 0
    while b * beat < frames / rate:
        hit(b * beat, 0 if b % 2 == 0 else 1, 1.0)
        hit(b * beat, 2, 1.0)
        hit((b + 0.5) * beat, 2, 0.6)
        b += 1
    return take


def overwrite_wav_samples(path, make):
    """Writes make(count) over the data of a mono 32-bit float WAV file of count samples, keeping its header."""
    with open(path, "r+b") as f:
        data = f.read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            raise Failure("%s is not a WAV file" % path)
        pos, fmt = 12, None
        while pos + 8 <= len(data):
            chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            if chunk == b"fmt ":
                fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
            elif chunk == b"data":
                if fmt is None or fmt[0] not in (3, 0xFFFE) or fmt[1] != 1 or fmt[5] != 32:
                    raise Failure("%s is not mono 32-bit float (format %r)" % (path, fmt))
                samples = make(size // 4)
                f.seek(pos + 8)
                f.write(samples.tobytes())
                return
            pos += 8 + size + (size & 1)
        raise Failure("%s has no data chunk" % path)


def read_wav(data):
    """(sample rate, channels, samples as floats interleaved) of a 16-bit PCM WAV file."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure("the saved loop is not a WAV file")
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif chunk == b"data":
            if fmt is None or fmt[0] != 1 or fmt[5] != 16:
                raise Failure("the saved loop is not 16-bit PCM (format %r)" % (fmt,))
            pcm = array.array("h", data[pos + 8:pos + 8 + size - size % 2])
            return fmt[2], fmt[1], [v / 32768.0 for v in pcm]
        pos += 8 + size + (size & 1)
    raise Failure("the saved loop has no data chunk")


def pixels_alike(a, b, tolerance=24, allowed=4):
    """True when two (width, height, RGB) images of one size match: a channel may differ by up to
    tolerance (anti-aliased edges drawn a shade apart), and at most allowed pixels by more. A
    changed digit or word differs by far more."""
    if a is None or b is None or a[:2] != b[:2]:
        return False
    if a[2] == b[2]:
        return True
    differing = 0
    for i, (x, y) in enumerate(zip(a[2], b[2])):
        if abs(x - y) > tolerance:
            differing += 1
            if differing > allowed * 3:
                return False
    return True


def onsets(samples, channels, rate):
    """Times of the hits in interleaved samples: 2 ms steps whose peak rises above 0.05 and to three
    times the loudest step of the 20 ms before the previous step (a hit may start late in that one);
    rises within 50 ms of the last one join it."""
    hop = max(1, rate // 500)
    frames = len(samples) // channels
    peaks = []
    for start in range(0, frames - hop + 1, hop):
        block = samples[start * channels:(start + hop) * channels]
        peaks.append(max(abs(v) for v in block))
    found = []
    for i, peak in enumerate(peaks):
        before = max(peaks[max(0, i - 11):max(0, i - 1)], default=0.0)
        if peak > 0.05 and peak > 3 * before:
            at = i * hop / rate
            if not found or at - found[-1] > 0.05:
                found.append(at)
    return found


def drum_loop_wav():
    """One second of 16-bit stereo at 48 kHz: four decaying noise hits."""
    rate, frames = 48000, 48000
    seed = 12345
    samples = bytearray()
    for i in range(frames):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed / 0x3FFFFFFF) - 1.0
        t = (i % (rate // 4)) / rate
        value = int(max(-1.0, min(1.0, noise * 0.6 * (0.5 ** (t / 0.02)))) * 32767)
        samples += struct.pack("<hh", value, value)
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
    header += b"data" + struct.pack("<I", len(samples))
    return header + bytes(samples)


class Run:
    def __init__(self, bundle, work):
        self.bundle = os.path.abspath(bundle)
        self.work = os.path.abspath(work)
        self.home = os.path.join(self.work, "home")
        self.tmp = os.path.join(self.work, "tmp")
        self.session_dir = os.path.join(self.work, "sessions", SESSION)
        self.token = "%d-%d" % (os.getpid(), int(time.time()))
        self.children = []  # processes started here, ended in reverse order
        self.display = None
        self.ardour = None
        self.ardour_log = None
        self.shots = 0

    # ---- environment -------------------------------------------------------

    def env(self, **extra):
        env = dict(os.environ)
        for key in ("KESTRIN_LIBRARY_URL", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(key, None)
        env.update(HOME=self.home, TMPDIR=self.tmp,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_RUNTIME_DIR=os.path.join(self.work, "run"),
                   NO_AT_BRIDGE="1", LC_ALL="C.UTF-8")
        env[RUN_MARK] = self.token
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def prepare(self):
        missing = [tool for tool in ("ardour", "ardour7-lua", "Xvfb", "openbox", "xdotool", "wmctrl", "import",
                                     "convert", "dbus-run-session") if shutil.which(tool) is None]
        scanner = "/usr/lib/ardour7/ardour-vst3-scanner"
        if not os.access(scanner, os.X_OK):
            missing.append(scanner)
        if missing:
            raise Skip("this machine lacks " + ", ".join(missing) + " (Debian packages of scripts/apt-packages.txt)")
        if not os.path.isfile(os.path.join(self.bundle, "Contents", "x86_64-linux", "Kestrin.so")):
            raise Failure("no built plug-in at " + self.bundle)

        shutil.rmtree(self.work, ignore_errors=True)
        for d in (self.tmp, os.path.dirname(self.session_dir), os.path.join(self.home, ".config", "ardour7")):
            os.makedirs(d)
        os.makedirs(os.path.join(self.work, "run"), mode=0o700)

        # As the README tells a user: the bundle goes into ~/.vst3.
        installed = os.path.join(self.home, ".vst3", "Kestrin.vst3")
        shutil.copytree(self.bundle, installed, symlinks=True)

        config = os.path.join(self.home, ".config", "ardour7")
        # Debian's Ardour hides its Dummy back end unless told otherwise; with a
        # remembered, active Dummy engine the GUI starts without its set-up dialog.
        with open(os.path.join(config, "config"), "w") as f:
            f.write("""<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="%s" input-device="" output-device=""
               sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
""" % DEVICE)
        # A known window layout: the main window fills the screen on the mixer.
        with open(os.path.join(config, "instant.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n'
                    '  <Main x="0" y="0" w="%d" h="%d" current-tab="mixer"/>\n</instant>\n' % SCREEN)
        # Marks the first-run wizard as done.
        open(os.path.join(config, ".a7"), "w").close()

        self.control_bundle = "/usr/lib/vst3/%s.vst3" % CONTROL
        if not os.path.isdir(self.control_bundle):
            self.control_bundle = None
            log("note   %s (zam-plugins) is not installed: no control plug-in" % CONTROL)

        for bundle in filter(None, (installed, self.control_bundle)):
            result = subprocess.run([scanner, "-f", "-q", bundle], env=self.env(LD_LIBRARY_PATH="/usr/lib/ardour7"),
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
            if result.returncode != 0:
                raise Failure("Ardour's VST3 scanner refused %s:\n%s" % (bundle, result.stdout))
        ok("Kestrin.vst3 installed into ~/.vst3 and indexed by Ardour's scanner")

    # ---- headless sessions -------------------------------------------------

    def lua(self, script, timeout=180):
        env = self.env(DAW_SESSION_DIR=self.session_dir, DAW_SESSION_NAME=SESSION, DAW_DEVICE=DEVICE,
                       DAW_RECORD_SECONDS=str(TAKE_SECONDS), DAW_CONTROL=CONTROL if self.control_bundle else "")
        proc = subprocess.Popen(["ardour7-lua", os.path.join(HERE, script)], env=env, cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate()
            raise Failure("%s did not finish within %d s:\n%s" % (script, timeout, out[-3000:]))
        lines = [l[4:] for l in out.splitlines() if l.startswith("DAW ")]
        errors = [l for l in out.splitlines() if l.startswith("Error:") or "assertion failed" in l]
        if proc.returncode != 0 or errors:
            raise Failure("%s failed (exit %d):\n%s" % (script, proc.returncode, out[-3000:]))
        return lines

    def session_file(self, snapshot=SESSION):
        return os.path.join(self.session_dir, snapshot + ".ardour")

    def kestrin_processor(self, root):
        found = [p for p in root.iter("Processor") if p.get("name") == "Kestrin" and p.get("type") == "vst3"]
        if len(found) != 1:
            raise Failure("the session holds %d Kestrin inserts" % len(found))
        return found[0]

    def saved_state(self, snapshot=SESSION):
        root = ET.parse(self.session_file(snapshot)).getroot()
        return vst3_state.component_state(self.kestrin_processor(root))

    def saved_tree(self, snapshot=SESSION):
        own, _ = vst3_state.split_component_state(self.saved_state(snapshot))
        return vst3_state.read_tree(own)

    def put_state(self):
        path = self.session_file()
        tree = ET.parse(path)
        self.loop_wav = drum_loop_wav()
        own = vst3_state.write_tree("Kestrin", [("version", 2), ("uiState", UI_MARKER), ("srcName", LOOP_NAME),
                                                ("srcBpm", LOOP_BPM), ("srcDemo", False), ("srcWav", self.loop_wav)])
        vst3_state.replace_own_tree(self.kestrin_processor(tree.getroot()), own)
        tree.write(path, encoding="UTF-8", xml_declaration=True)

    # ---- virtual display and GUI -------------------------------------------

    def start(self, argv, env, name, **kw):
        proc = subprocess.Popen(argv, env=env, cwd=self.work, start_new_session=True, **kw)
        self.children.append((name, proc))
        return proc

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                   self.env(), "Xvfb", pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 30
        while not number.endswith(b"\n") and time.time() < deadline:
            part = os.read(read_end, 16)
            if not part:
                break
            number += part
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.start(["openbox", "--sm-disable"], self.env(), "openbox",
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(lambda: subprocess.run(["wmctrl", "-m"], env=self.env(), capture_output=True).returncode == 0,
                      20, "openbox did not start")

    def x(self, *argv):
        return subprocess.run(list(argv), env=self.env(), capture_output=True, text=True, timeout=30)

    def windows(self, pattern):
        """Visible windows whose name matches pattern, as ids."""
        result = self.x("xdotool", "search", "--onlyvisible", "--name", pattern)
        return [int(w) for w in result.stdout.split()]

    def geometry(self, wid):
        out = self.x("xdotool", "getwindowgeometry", "--shell", str(wid)).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self):
        """The whole screen as (width, height, RGB bytes)."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(),
                              capture_output=True, timeout=30).stdout
        parts = data.split(maxsplit=4)
        if len(parts) < 5 or parts[0] != b"P6":
            raise Failure("could not take a screenshot")
        return int(parts[1]), int(parts[2]), parts[4]

    def keep_screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.work, "%02d-%s.png" % (self.shots, label))
        self.x("import", "-window", "root", path)
        return path

    def wait_for(self, predicate, timeout, failure):
        """The first true value of predicate; failure (a text, or a function giving it) after timeout seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = predicate()
            if value:
                return value
            time.sleep(0.25)
        raise Failure(failure() if callable(failure) else failure)

    def ardour_alive(self):
        return self.ardour is not None and self.ardour.poll() is None

    def start_ardour(self):
        self.ardour_log = open(os.path.join(self.work, "ardour-%d.log" % (len(self.children) + 1)), "w")
        # No network announcements, no splash; a session bus of its own for WebKit.
        self.ardour = self.start(["dbus-run-session", "--", "ardour", "-a", "-n", self.session_dir],
                                 self.env(), "Ardour", stdout=self.ardour_log, stderr=subprocess.STDOUT)
        title = r"^\*?%s - Ardour$" % SESSION

        def main_window():
            if not self.ardour_alive():
                raise Failure("Ardour exited while starting (exit %s); log: %s" % (self.ardour.poll(), self.ardour_log.name))
            found = self.windows(title)
            return found[0] if found else None

        self.main = self.wait_for(main_window, 120, lambda: "Ardour's main window did not appear within 120 s "
                                  "(screenshot: %s)" % self.keep_screenshot("no-main-window"))
        time.sleep(3)
        ok("Ardour's GUI is up with the session")

    def processor_entries(self):
        """Centres of the plug-in entries of the mixer strips, left to right.

        Ardour draws an insert before the fader as a dark red bar in its
        strip's processor box; each strip here has exactly one.
        """
        # A hovered entry is drawn lighter, with a tool tip: keep the pointer away.
        self.x("xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5))
        time.sleep(1)
        width, height, rgb = self.screenshot()
        wx, wy, ww, wh = self.geometry(self.main)
        boxes = []
        for y in range(max(0, wy), min(height, wy + wh), 2):
            row = y * width * 3
            run_start = None
            for x in range(max(0, wx), min(width, wx + ww) + 1):
                inside = False
                if x < min(width, wx + ww):
                    r, g, b = rgb[row + 3 * x], rgb[row + 3 * x + 1], rgb[row + 3 * x + 2]
                    inside = 25 <= r <= 135 and abs(g - b) <= 4 and r - g >= 15 and 10 * r >= 16 * g
                if inside and run_start is None:
                    run_start = x
                elif not inside and run_start is not None:
                    if x - run_start >= 30:
                        # Rows through the entry's label break into pieces: join
                        # every run that overlaps a box seen just above.
                        for box in boxes:
                            if y - box[3] <= 10 and run_start <= box[2] and x - 1 >= box[0]:
                                box[0], box[2], box[3] = min(box[0], run_start), max(box[2], x - 1), y
                                break
                        else:
                            boxes.append([run_start, y, x - 1, y])
                    run_start = None
        entries = [b for b in boxes if 8 <= b[3] - b[1] <= 40 and b[2] - b[0] <= 250]
        entries.sort(key=lambda b: b[0])
        return [((b[0] + b[2]) // 2, (b[1] + b[3]) // 2) for b in entries]

    def painted(self, wid):
        """True when the window's lower part, where the plug-in's own view sits, shows a page."""
        width, height, rgb = self.screenshot()
        x, y, w, h = self.geometry(wid)
        colours = set()
        for yy in range(y + h // 4, min(height, y + h - 40), 3):
            row = yy * width * 3
            for xx in range(max(0, x + 10), min(width, x + w - 10), 3):
                colours.add(bytes(rgb[row + 3 * xx: row + 3 * xx + 3]))
        return len(colours) >= 24

    def open_editor(self, point, title, label):
        self.x("xdotool", "mousemove", str(point[0]), str(point[1]), "click", "--repeat", "2", "--delay", "120", "1")

        def shown():
            if not self.ardour_alive():
                return "died"
            found = self.windows(title)
            return found[0] if found else None

        wid = self.wait_for(shown, 30, lambda: "%s: no editor window within 30 s (screenshot: %s)"
                            % (label, self.keep_screenshot("no-editor")))
        if wid == "died":
            return None
        return wid

    def close_editor(self, wid, title):
        self.x("wmctrl", "-i", "-c", hex(wid))

        def closed():
            return not self.ardour_alive() or not self.windows(title)

        self.wait_for(closed, 20, "the editor window did not close within 20 s")
        time.sleep(1)
        return self.ardour_alive()

    def save(self, timeout=30, failure=None):
        before = os.stat(self.session_file()).st_mtime_ns
        try:
            self.x("xdotool", "windowactivate", "--sync", str(self.main))
            self.x("xdotool", "key", "--clearmodifiers", "ctrl+s")
        except subprocess.TimeoutExpired:
            pass  # the wait below says what went wrong
        self.wait_for(lambda: os.stat(self.session_file()).st_mtime_ns != before, timeout,
                      failure or "Ardour did not save the session within %d s" % timeout)
        time.sleep(0.5)

    def quit_ardour(self):
        self.x("xdotool", "windowactivate", "--sync", str(self.main))
        self.x("xdotool", "key", "--clearmodifiers", "ctrl+q")
        try:
            self.ardour.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("Ardour did not quit within 60 s (screenshot: %s)" % self.keep_screenshot("no-quit"))
        self.ardour_log.close()

    # ---- what is left behind -----------------------------------------------

    def marked_processes(self):
        """Processes that inherited this run's mark, other than the display and window manager."""
        ours = {p.pid for _, p in self.children if p.poll() is None}
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in ours or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
                if (RUN_MARK + "=" + self.token).encode() not in environ:
                    continue
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                continue
            found.append((int(entry), cmd))
        return found

    def check_nothing_left(self, when):
        deadline = time.time() + 15
        left = self.marked_processes()
        while left and time.time() < deadline:
            time.sleep(0.5)
            left = self.marked_processes()
        helpers = glob.glob(os.path.join(self.tmp, "*_juce_linux_subprocess*"))
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if left:
            raise Failure("%s these processes were left running:\n  %s" % (when, "\n  ".join("%d %s" % p for p in left)))
        if helpers:
            raise Failure("%s temporary helper executables were left: %s" % (when, ", ".join(helpers)))
        ok("%s no helper, WebKit or other process of the run and no temporary executable is left" % when)

    def stop_all(self):
        for name, proc in reversed(self.children):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(10)
                except (OSError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except OSError:
                        pass
        self.children = []

    # ---- the editor cycles -------------------------------------------------

    def cycles(self, strip, title, name):
        """Opens and closes the editor of the strip's insert CYCLES times.

        Returns the number of cycles Ardour survived."""
        entries = self.processor_entries()
        for _ in range(4):
            if len(entries) > strip:
                break
            # Not on the mixer (yet): Alt+M shows it, as it does for a user.
            self.x("xdotool", "windowactivate", "--sync", str(self.main))
            self.x("xdotool", "key", "--clearmodifiers", "alt+m")
            time.sleep(2)
            entries = self.processor_entries()
        if len(entries) <= strip:
            raise Failure("found %d plug-in entries in the mixer, not the one of strip %d (screenshot: %s)"
                          % (len(entries), strip + 1, self.keep_screenshot("no-entry")))
        point = entries[strip]
        for n in range(1, CYCLES + 1):
            wid = self.open_editor(point, title, "%s cycle %d" % (name, n))
            if wid is None:
                log("       Ardour exited while opening %s's editor in cycle %d" % (name, n))
                return n - 1
            if n == 1 and name == "Kestrin":
                self.first_open(wid, title)
            if not self.close_editor(wid, title):
                log("       Ardour exited while closing %s's editor in cycle %d" % (name, n))
                return n - 1
            ok("%s's editor opened and closed, cycle %d of %d; Ardour is up" % (name, n, CYCLES))
        return CYCLES

    def first_open(self, wid, title):
        self.wait_for(lambda: self.painted(wid) if self.ardour_alive() else "died", 40,
                      lambda: "Kestrin's editor shows no page within 40 s (screenshot: %s)"
                      % self.keep_screenshot("blank-editor"))
        check(self.ardour_alive(), "Ardour is still up with Kestrin's editor open")
        ok("Kestrin's editor shows its page (screenshot: %s)" % self.keep_screenshot("kestrin-editor"))

        # The page reports its edit state as soon as it starts, before "ready":
        # once it has, the next save no longer holds the marker put in above.
        def reported():
            self.save()
            return self.saved_tree()[1].get("uiState") != UI_MARKER

        self.wait_for(reported, 60, "the page sent no edit state to the plug-in within 60 s")
        ok("the page reports to the plug-in over the bridge inside Ardour")
        self.x("xdotool", "windowactivate", "--sync", str(wid))

    # ---- the drum take ------------------------------------------------------

    def write_take(self, lines):
        """Writes our drum take over the recording made headless, and drops the recording's peak files."""
        sources = [line[len("source "):] for line in lines if line.startswith("source ")]
        if len(sources) != 2:
            raise Failure("expected the recording's two files, got %r" % sources)
        takes = {}

        def make(count):
            if count not in takes:
                takes[count] = drum_take(count, RATE, TAKE_BPM)
            return takes[count]

        for path in sources:
            overwrite_wav_samples(path, make)
        for peak in glob.glob(os.path.join(self.session_dir, "peaks", "*")):
            os.remove(peak)

    # ---- the page inside the editor ----------------------------------------

    def page_origin(self, wid):
        """Screen position of the web view inside the editor window: the window of the page's helper process."""
        # The web view's window carries its process's program name, the plug-in module's.
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^Kestrin$").stdout.split()
        if len(found) != 1:
            raise Failure("found %d web view windows, not Kestrin's one (screenshot: %s)"
                          % (len(found), self.keep_screenshot("no-web-view")))
        x, y, _, _ = self.geometry(int(found[0]))
        ex, ey, ew, eh = self.geometry(wid)
        # The window manager's frame makes the two reports differ by a few pixels.
        if not (ex - 10 <= x < ex + ew and ey - 10 <= y < ey + eh):
            raise Failure("the web view at %d,%d lies outside Kestrin's editor %r" % (x, y, (ex, ey, ew, eh)))
        return x, y

    def click_page(self, origin, point):
        """Clicks a point of the page, then parks the pointer off the editor so no hover colour stays."""
        self.x("xdotool", "mousemove", str(origin[0] + point[0]), str(origin[1] + point[1]), "click", "1")
        time.sleep(0.3)
        self.x("xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5))

    def page_pixels(self, origin, box, shot=None):
        """The RGB bytes of a box of the page on a screenshot (one taken now by default)."""
        width, height, rgb = shot or self.screenshot()
        left, top, right, bottom = box
        rows = []
        for y in range(origin[1] + top, origin[1] + bottom):
            start = (y * width + origin[0] + left) * 3
            rows.append(bytes(rgb[start:start + (right - left) * 3]))
        return b"".join(rows)

    def workbench_title(self, origin, shot=None):
        """Top-left corner of the workbench's gold title on the page: the first row of the
        title area with 25 or more gold pixels; None when there is none."""
        width, height, rgb = shot or self.screenshot()
        left, top, right, bottom = TITLE_AREA
        for y in range(top, bottom):
            row = ((origin[1] + y) * width + origin[0]) * 3
            xs = [x for x in range(left, right)
                  if rgb[row + 3 * x] > 180 and 100 < rgb[row + 3 * x + 1] < 190 and rgb[row + 3 * x + 2] < 110
                  and rgb[row + 3 * x] - rgb[row + 3 * x + 2] > 100]
            if len(xs) >= 25:
                return min(xs), y
        return None

    def workbench_pixels(self, origin):
        """The workbench's pixels (WORKBENCH_AREA) now, as (width, height, RGB bytes); None without a title."""
        shot = self.screenshot()
        title = self.workbench_title(origin, shot)
        if title is None:
            return None
        l, t, r, b = WORKBENCH_AREA
        return r - l, b - t, self.page_pixels(origin, (l, title[1] + t, r, title[1] + b), shot)

    def keep_pixels(self, label, pixels):
        """Keeps pixels from workbench_pixels as a PNG; its path."""
        self.shots += 1
        path = os.path.join(self.work, "%02d-%s.png" % (self.shots, label))
        width, height, rgb = pixels
        subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (width, height) + rgb, timeout=30)
        return path

    def transport(self, *keys):
        """Keys to Ardour's main window, as a user presses them there (Home, space)."""
        self.x("xdotool", "windowactivate", "--sync", str(self.main))
        for key in keys:
            self.x("xdotool", "key", "--clearmodifiers", key)

    def open_kestrin(self, label):
        """Opens Kestrin's editor from the mixer and waits for its page; the editor window's id."""
        entries = self.processor_entries()
        for _ in range(4):
            if entries:
                break
            self.x("xdotool", "windowactivate", "--sync", str(self.main))
            self.x("xdotool", "key", "--clearmodifiers", "alt+m")
            time.sleep(2)
            entries = self.processor_entries()
        check(bool(entries), "Ardour shows Kestrin's insert (%s)" % label)
        wid = self.open_editor(entries[0], r"^Loop: Kestrin", "Kestrin " + label)
        check(wid is not None, "Kestrin's editor opens (%s)" % label)
        self.wait_for(lambda: self.painted(wid), 40, lambda: "Kestrin's editor shows no page (%s, screenshot: %s)"
                      % (label, self.keep_screenshot("blank-editor")))
        return wid

    def saved_page_state(self):
        """The saved tree's loop and the page's edit state (parsed, or None when it is not JSON)."""
        _, tree = self.saved_tree()
        try:
            ui = json.loads(tree.get("uiState") or "")
        except ValueError:
            ui = None
        return tree, ui if isinstance(ui, dict) else None

    def wait_for_saved(self, predicate, timeout, failure):
        """Saves until the saved state satisfies predicate(tree, ui); returns (tree, ui)."""
        result = []

        def saved():
            self.save()
            tree, ui = self.saved_page_state()
            if predicate(tree, ui):
                result.append((tree, ui))
                return True
            return False

        self.wait_for(saved, timeout, failure)
        return result[0]

    # ---- capture inside Ardour ---------------------------------------------

    def capture_in_daw(self):
        """Captures the drum take from the track in Kestrin's page while Ardour plays it, edits the loop, saves, quits."""
        self.start_ardour()
        wid = self.open_kestrin("for the capture")
        origin = self.page_origin(wid)
        self.click_page(origin, PAGE_EMPTY)
        time.sleep(0.5)
        self.keep_screenshot("before-capture")

        self.click_page(origin, CAPTURE_BUTTON)
        time.sleep(0.5)
        self.transport("Home", "space")
        time.sleep(TAKE_SECONDS / 2)
        ok("Ardour plays the drum take through Kestrin while the page captures (screenshot: %s)"
           % self.keep_screenshot("capturing"))
        time.sleep(TAKE_SECONDS / 2 + 0.7)
        self.click_page(origin, CAPTURE_BUTTON)
        time.sleep(0.3)
        self.transport("space")

        def captured(tree, _ui):
            return CAPTURED_NAME.match(tree.get("srcName") or "") is not None

        tree, _ = self.wait_for_saved(captured, 60, lambda: "the page cut no loop from the capture within 60 s "
                                      "(saved loop %r; screenshot: %s)" % (self.saved_tree()[1].get("srcName"),
                                                                         self.keep_screenshot("no-loop")))
        name = tree["srcName"]
        bars = int(CAPTURED_NAME.match(name).group(2))
        ok("the page cut the loop \"%s\" and reported it to the plug-in (screenshot: %s)"
           % (name, self.keep_screenshot("captured")))
        check(tree.get("srcDemo") is False and tree.get("srcBpm") == TAKE_BPM,
              "the loop carries the host's tempo %r BPM (saved %r)" % (TAKE_BPM, tree.get("srcBpm")))
        with open(os.path.join(self.work, "captured-loop.wav"), "wb") as f:
            f.write(tree.get("srcWav") or b"")
        rate, channels, samples = read_wav(tree.get("srcWav") or b"")
        seconds = len(samples) / channels / rate
        expected = bars * 4 * 60.0 / TAKE_BPM
        check(abs(seconds - expected) < 0.005, "the saved loop's audio lasts %d bars at %g BPM: %.4f s (%d Hz, %d channels)"
              % (bars, TAKE_BPM, seconds, rate, channels))
        loudest = max(abs(v) for v in samples)
        quiet = sum(1 for v in samples if abs(v) < 0.001) / len(samples)
        check(loudest > 0.5 and quiet > 0.1, "the saved loop is the drum take (peak %.2f, %.0f%% between hits), "
              "not silence or the device's noise" % (loudest, 100 * quiet))
        hits = onsets(samples, channels, rate)
        eighth = 30.0 / TAKE_BPM
        gaps = [b - a for a, b in zip(hits, hits[1:])]
        check(len(hits) == bars * 8 and all(abs(g - eighth) < 0.01 for g in gaps),
              "the saved loop holds the take's %d eighth-note hits %.3f s apart (found %d, gaps %.3f..%.3f s)"
              % (bars * 8, eighth, len(hits), min(gaps, default=0), max(gaps, default=0)))

        # Two edits as a user makes them: the Source tempo a step up, and detection "Single". A
        # busy page may take the step-up click as a held one, so any tempo above the host's counts.
        title = self.workbench_title(origin)
        if title is None:
            raise Failure("no workbench title on the page (screenshot: %s)" % self.keep_screenshot("no-title"))
        self.click_page(origin, (title[0] + TEMPO_UP[0], title[1] + TEMPO_UP[1]))
        time.sleep(1)
        self.click_page(origin, (SINGLE_BUTTON[0], title[1] + SINGLE_BUTTON[1]))
        self.click_page(origin, PAGE_EMPTY)  # takes the focus out of the tempo field

        def edited(_tree, ui):
            tempo = ui.get("bpmOverride") if ui is not None else None
            return ui.get("layered") is False and isinstance(tempo, (int, float)) and tempo > TAKE_BPM

        _, ui = self.wait_for_saved(edited, 30, lambda: "the page did not report the edits within 30 s "
                                    "(saved edit state %r; screenshot: %s)"
                                    % (self.saved_tree()[1].get("uiState"), self.keep_screenshot("no-edit")))
        time.sleep(1)
        self.edited_shot = self.keep_screenshot("edited")
        self.edited_workbench = self.workbench_pixels(origin)
        self.edited_crop = self.keep_pixels("edited-workbench", self.edited_workbench)
        ok("the page reported its edits: Source tempo %g BPM, detection single (screenshot: %s)"
           % (ui["bpmOverride"], self.edited_shot))
        self.preset_in_daw(origin, ui)
        self.save()
        self.captured_state = self.saved_state()
        self.captured_name = name
        self.captured_ui = ui
        self.close_editor(wid, r"^Loop: Kestrin")
        self.save()
        self.quit_ardour()
        check(self.saved_state() == self.captured_state, "Ardour saved the captured loop and its edits and quit")
        self.check_nothing_left("after quitting Ardour,")

    def preset_menu_item(self):
        """Centre of the highlighted (blue) entry of the open preset menu, or None. Ardour lays the
        menu's current entry over the menu button, under the pointer that opened it; the search
        starts below the window's title bar, which is blue too while the window is active."""
        width, height, rgb = self.screenshot()
        px, py = self.preset_menu_point
        rows = []
        for y in range(max(0, py - 12), min(height, py + 120)):
            row = y * width * 3
            xs = [x for x in range(max(0, px - 250), min(width, px + 40))
                  if rgb[row + 3 * x + 2] - rgb[row + 3 * x] > 70 and rgb[row + 3 * x + 1] - rgb[row + 3 * x] > 35]
            if len(xs) >= 40:
                if rows and y != rows[-1][0] + 1:
                    break  # the first highlighted block only
                rows.append((y, min(xs), max(xs)))
        if len(rows) < 8:
            return None
        middle = rows[len(rows) // 2]
        return (middle[1] + middle[2]) // 2, middle[0]

    def preset_in_daw(self, origin, preset_ui):
        """Saves a preset from the plug-in window's "+" button, makes a later edit in the page, then chooses
        the preset from the plug-in window's preset menu: Ardour must go on answering, and the page must show
        the preset's session again."""
        def host_point(point):
            return origin[0] + point[0], origin[1] + point[1]

        preset_tree = self.saved_tree()[1]
        x, y = host_point(PRESET_ADD)
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1")
        dialog = self.wait_for(lambda: self.windows("^New Preset$"), 10,
                               lambda: "the plug-in window's \"+\" button opened no \"New Preset\" dialog within 10 s "
                               "(screenshot: %s)" % self.keep_screenshot("no-preset-dialog"))[0]
        self.x("xdotool", "windowactivate", "--sync", str(dialog))
        self.x("xdotool", "type", "--delay", "40", PRESET_NAME)
        self.x("xdotool", "key", "Return")
        presets = os.path.join(self.home, ".vst3", "presets")

        def preset_file():
            if self.windows("^New Preset$"):
                return None
            found = glob.glob(os.path.join(presets, "*", "Kestrin", PRESET_NAME + ".vstpreset"))
            return found[0] if found else None

        path = self.wait_for(preset_file, 10, lambda: "Ardour saved no preset \"%s\" within 10 s (screenshot: %s)"
                             % (PRESET_NAME, self.keep_screenshot("no-preset")))
        with open(path, "rb") as f:
            _, chunks = vst3_state.read_preset(f.read())
        component = dict(chunks).get(b"Comp")
        in_preset = vst3_state.read_tree(vst3_state.split_component_state(component)[0])[1] if component else {}
        check(in_preset.get("srcName") == preset_tree.get("srcName") and in_preset.get("uiState") == preset_tree.get("uiState"),
              "Ardour saved the preset \"%s\" from the plug-in window's \"+\" button, holding the loop and the edits "
              "(%s; screenshot: %s)" % (PRESET_NAME, os.path.relpath(path, self.home), self.keep_screenshot("preset-saved")))

        # A later edit that the preset must undo: detection "Layered".
        title = self.workbench_title(origin)
        if title is None:
            raise Failure("no workbench title on the page (screenshot: %s)" % self.keep_screenshot("no-title"))
        self.click_page(origin, (LAYERED_BUTTON[0], title[1] + LAYERED_BUTTON[1]))
        _, later = self.wait_for_saved(lambda _t, u: u is not None and u.get("layered") is True, 30,
                                       lambda: "the page did not report detection \"Layered\" within 30 s (saved edit "
                                       "state %r; screenshot: %s)" % (self.saved_tree()[1].get("uiState"),
                                                                      self.keep_screenshot("no-later-edit")))
        time.sleep(1)
        later_workbench = self.workbench_pixels(origin)
        check(not pixels_alike(later_workbench, self.edited_workbench),
              "the page reported the later edit, detection layered, and shows it (%s; screenshot: %s)"
              % (self.keep_pixels("later-workbench", later_workbench or (1, 1, b"\0\0\0")),
                 self.keep_screenshot("later-edit")))

        # The preset, chosen from the menu with the mouse as a user does.
        self.preset_menu_point = host_point(PRESET_MENU)
        self.x("xdotool", "mousemove", str(self.preset_menu_point[0]), str(self.preset_menu_point[1]), "click", "1")
        item = self.wait_for(self.preset_menu_item, 10, lambda: "the plug-in window's preset menu did not open "
                             "within 10 s (screenshot: %s)" % self.keep_screenshot("no-preset-menu"))
        menu_shot = self.keep_screenshot("preset-menu")
        self.x("xdotool", "mousemove", str(item[0]), str(item[1]), "click", "1")
        time.sleep(0.3)
        self.x("xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5))
        self.save(10, lambda: "Ardour froze loading the preset: it did not save the session within 10 s of the "
                  "preset's choice from the menu (menu: %s; now: %s)" % (menu_shot, self.keep_screenshot("frozen")))
        check(self.ardour_alive(), "Ardour still answers after the preset \"%s\" was chosen from the plug-in window's "
              "menu: it saved the session (screenshot: %s)" % (PRESET_NAME, self.keep_screenshot("preset-loaded")))

        _, ui = self.wait_for_saved(lambda _t, u: u == preset_ui, 20,
                                    lambda: "after the preset was loaded the saved edit state is not the preset's "
                                    "(saved %r, preset %r)" % (self.saved_tree()[1].get("uiState"), preset_ui))
        ok("the saved edit state is the preset's again: detection single, Source tempo %g BPM" % ui["bpmOverride"])
        self.wait_for(lambda: pixels_alike(self.workbench_pixels(origin), self.edited_workbench), 30,
                      lambda: "the page does not show the preset's session 30 s after the preset was loaded: its "
                      "workbench differs from when the preset was saved (then %s, now %s; screenshot: %s)"
                      % (self.edited_crop, self.keep_pixels("preset-workbench", self.workbench_pixels(origin)
                                                              or (1, 1, b"\0\0\0")),
                         self.keep_screenshot("preset-page")))
        ok("the page shows the preset's session: the same loop, tempo, detection and groove figures as when the "
           "preset was saved (%s; screenshot: %s)" % (self.keep_pixels("preset-workbench", self.workbench_pixels(origin)),
                                                     self.keep_screenshot("preset-page")))

    def reload_in_daw(self):
        """Reopens the session and Kestrin's editor: the page comes back with the loop and the edits. Then kills
        Ardour with the editor open: the page's processes go with it."""
        self.start_ardour()
        wid = self.open_kestrin("in the reopened session")
        origin = self.page_origin(wid)
        time.sleep(1)
        # The tour was closed in the editor before; it stays closed when the page's
        # browser storage lasts from one editor to the next.
        check(self.workbench_title(origin) is not None,
              "the guided tour closed in the last session stays closed: the page's storage lasted")
        self.click_page(origin, PAGE_EMPTY)
        self.wait_for(lambda: pixels_alike(self.workbench_pixels(origin), self.edited_workbench), 30,
                      lambda: "the page's workbench differs from before the session was closed (%s, now %s)"
                      % (self.edited_crop, self.keep_pixels("reloaded-workbench", self.workbench_pixels(origin)
                                                              or (1, 1, b"\0\0\0"))))
        ok("the page shows the same loop, tempo, detection and groove figures as before the session was closed "
           "(%s; screenshot: %s)" % (self.keep_pixels("reloaded-workbench", self.workbench_pixels(origin)),
                                    self.keep_screenshot("reloaded")))
        tree, ui = self.wait_for_saved(lambda _t, u: u is not None, 30, "no edit state after the reload")
        check(tree.get("srcName") == self.captured_name and ui == self.captured_ui,
              "the reopened page reports the same edit state (detection single, Source tempo %r BPM)"
              % ui.get("bpmOverride"))
        before = vst3_state.read_tree(vst3_state.split_component_state(self.captured_state)[0])[1]
        after = vst3_state.read_tree(vst3_state.split_component_state(self.saved_state())[0])[1]
        differ = sorted(k for k in set(before) | set(after) if k != "srcWav" and before.get(k) != after.get(k))
        check(not differ, "the plug-in's saved loop name, tempo and edit state are unchanged after the reload%s"
              % (" (changed: %s)" % ", ".join(differ) if differ else ""))
        with open(os.path.join(self.work, "reloaded-loop.wav"), "wb") as f:
            f.write(after.get("srcWav") or b"")
        if before.get("srcWav") != after.get("srcWav"):
            # Say how far it moved: a page that re-encodes the restored loop moves samples by a step.
            rate_a, channels_a, a = read_wav(before.get("srcWav") or b"")
            rate_b, channels_b, b = read_wav(after.get("srcWav") or b"")
            if (rate_a, channels_a, len(a)) != (rate_b, channels_b, len(b)):
                how = "now %d Hz, %d channels, %d samples" % (rate_b, channels_b, len(b))
            else:
                moved = [abs(x - y) * 32768 for x, y in zip(a, b) if x != y]
                how = "%d of %d samples moved, by up to %d steps" % (len(moved), len(a), max(moved))
            raise Failure("the saved loop audio changed when the session was reopened (%s; captured-loop.wav, "
                          "reloaded-loop.wav)" % how)
        ok("the plug-in's saved loop audio is byte-identical after the reload")

        self.typing_in_daw(origin)
        self.drop_in_daw(wid)
        self.save_dialog_in_daw(wid)

        ardour = [pid for pid, cmd in self.marked_processes() if cmd.startswith("/usr/lib/ardour7/ardour-")]
        check(len(ardour) == 1, "Ardour's own process found")
        os.kill(ardour[0], signal.SIGKILL)
        self.ardour.wait(30)
        self.ardour_log.close()
        self.check_nothing_left("after Ardour was killed with Kestrin's editor open,")

    def typing_in_daw(self, origin):
        """Types into the page as a user does, with the plug-in window's keyboard button off and then on:
        tempos into the Source tempo field one after another (a click into the field, Ctrl+A, the digits,
        Return, then a click elsewhere in the page), and the Delete key on a selected MIDI Out note. After
        each click into the field the keyboard must be with the page, and each edit must reach the saved
        state. The session is saved with Ctrl+S sent to Ardour's main window without raising it, so the
        keyboard stays where the clicks left it."""
        view = int(self.x("xdotool", "search", "--onlyvisible", "--name", "^Kestrin$").stdout.split()[0])

        def save_in_place():
            before = os.stat(self.session_file()).st_mtime_ns
            self.x("xdotool", "key", "--window", str(self.main), "ctrl+s")
            self.wait_for(lambda: os.stat(self.session_file()).st_mtime_ns != before, 30,
                          "Ardour did not save on Ctrl+S sent to its main window")
            time.sleep(0.5)
            return self.saved_page_state()

        def type_tempo(bpm, clicks_after, when):
            title = self.workbench_title(origin)
            if title is None:
                raise Failure("no workbench title on the page (screenshot: %s)" % self.keep_screenshot("no-title"))
            self.click_page(origin, (title[0] + TEMPO_FIELD[0], title[1] + TEMPO_FIELD[1]))
            focus = self.x("xdotool", "getwindowfocus", "-f").stdout.strip()
            if focus != str(view):
                raise Failure("%s, a click into the Source tempo field left the keyboard with window %s, not the "
                              "page's %d (screenshot: %s)" % (when, focus, view, self.keep_screenshot("focus-lost")))
            self.x("xdotool", "key", "ctrl+a")
            self.x("xdotool", "type", "--delay", "60", str(bpm))
            self.x("xdotool", "key", "Return")
            time.sleep(0.3)
            for _ in range(clicks_after):
                self.click_page(origin, PAGE_EMPTY)
            ui = None
            deadline = time.time() + 20
            while time.time() < deadline:
                ui = save_in_place()[1] or {}
                if ui.get("bpmOverride") == bpm:
                    return
            raise Failure("%s, the tempo %d typed into the Source tempo field was not saved (saved %r; screenshot: %s)"
                          % (when, bpm, ui.get("bpmOverride"), self.keep_screenshot("tempo-lost")))

        def keyboard_button_on():
            width, _, rgb = self.screenshot()
            x, y = origin[0] + KEYBOARD_BUTTON[0], origin[1] + KEYBOARD_BUTTON[1]
            r, g, b = (rgb[(y * width + x) * 3 + i] for i in range(3))
            return g > 150 and g > r + 40 and g > b + 40

        if keyboard_button_on():
            raise Failure("the plug-in window's keyboard button is on before it was pressed (screenshot: %s)"
                          % self.keep_screenshot("keyboard-button"))
        # An even and an odd number of clicks elsewhere: a focus that flips on every click fails either way.
        for i, bpm in enumerate(TYPED_TEMPOS):
            type_tempo(bpm, 1 + i % 2, "keyboard button off, tempo %d of %d" % (i + 1, len(TYPED_TEMPOS)))
        ok("with the keyboard button off, %d tempos typed one after another into the Source tempo field were each "
           "saved (%s); every click into the field left the keyboard with the page"
           % (len(TYPED_TEMPOS), ", ".join(map(str, TYPED_TEMPOS))))

        # Ardour's own shortcut, typed while the page holds the keyboard but no text field: Ctrl+S saves.
        self.click_page(origin, PAGE_EMPTY)
        focus = self.x("xdotool", "getwindowfocus", "-f").stdout.strip()
        before = os.stat(self.session_file()).st_mtime_ns
        self.x("xdotool", "key", "ctrl+s")
        self.wait_for(lambda: os.stat(self.session_file()).st_mtime_ns != before, 15,
                      lambda: "Ctrl+S typed while the page held the keyboard (window %s, the page's %d) did not "
                      "save the session: the page kept a key it has no use for (screenshot: %s)"
                      % (focus, view, self.keep_screenshot("shortcut-lost")))
        ok("Ctrl+S typed while the page held the keyboard outside a text field reached Ardour: it saved the session")

        self.x("xdotool", "mousemove", str(origin[0] + KEYBOARD_BUTTON[0]), str(origin[1] + KEYBOARD_BUTTON[1]),
               "click", "1")
        self.wait_for(keyboard_button_on, 5, lambda: "the plug-in window's keyboard button did not turn on "
                      "(screenshot: %s)" % self.keep_screenshot("keyboard-button"))
        for i, bpm in enumerate((TYPED_TEMPOS[-1] + 11, TYPED_TEMPOS[-1] + 22)):
            type_tempo(bpm, 1 + i % 2, "keyboard button on, tempo %d of 2" % (i + 1))
        ok("with the keyboard button on, two more typed tempos were saved (%d, %d)"
           % (TYPED_TEMPOS[-1] + 11, TYPED_TEMPOS[-1] + 22))

        # A note of the MIDI Out roll, selected with a click and deleted with the Delete key.
        self.x("xdotool", "mousemove", str(origin[0] + 500), str(origin[1] + 400))
        for _ in range(12):
            self.x("xdotool", "click", "5")
        time.sleep(0.8)
        self.x("xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5))
        time.sleep(0.3)
        note = self.midi_out_note(origin)
        if note is None:
            raise Failure("no MIDI Out note found on the page scrolled to its end (screenshot: %s)"
                          % self.keep_screenshot("no-note"))
        before = self.saved_page_state()[1] or {}
        removed_before = len(before.get("removedNotes") or {}) + len(before.get("removedVoices") or {})
        self.click_page(origin, note)
        self.x("xdotool", "key", "Delete")
        time.sleep(0.5)
        ui = None
        deadline = time.time() + 20
        while time.time() < deadline:
            ui = save_in_place()[1] or {}
            if len(ui.get("removedNotes") or {}) + len(ui.get("removedVoices") or {}) > removed_before:
                break
        else:
            raise Failure("the Delete key on a selected MIDI Out note removed nothing (saved removedNotes %r, "
                          "removedVoices %r; screenshot: %s)" % (ui.get("removedNotes"), ui.get("removedVoices"),
                                                               self.keep_screenshot("note-kept")))
        ok("the Delete key removed the selected MIDI Out note: the saved edit state records it (removedNotes %s, "
           "removedVoices %s; screenshot: %s)" % (json.dumps(ui.get("removedNotes")), json.dumps(ui.get("removedVoices")),
                                                 self.keep_screenshot("note-deleted")))
        self.x("xdotool", "mousemove", str(origin[0] + KEYBOARD_BUTTON[0]), str(origin[1] + KEYBOARD_BUTTON[1]),
               "click", "1")
        self.wait_for(lambda: not keyboard_button_on(), 5, "the plug-in window's keyboard button did not turn off")

    def midi_out_note(self, origin):
        """A point inside a note of the MIDI Out roll, on the page scrolled to its end (the editor's size is
        fixed, so the roll then lies in one band of the page): the leftmost column with 10 or more strongly
        coloured pixels one above the other in that band (the beat lines and labels there are grey)."""
        width, _, rgb = self.screenshot()

        def coloured(x, y):
            i = ((origin[1] + y) * width + origin[0] + x) * 3
            r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
            return max(r, g, b) > 110 and max(r, g, b) - min(r, g, b) > 70

        for x in range(20, 1000):
            run = 0
            for y in range(MIDI_OUT_BAND[0], MIDI_OUT_BAND[1]):
                run = run + 1 if coloured(x, y) else 0
                if run >= 10:
                    right = x
                    while right < 1000 and coloured(right + 1, y - 4):
                        right += 1
                    return (x + right) // 2, y - 4
        return None

    def drop_in_daw(self, wid):
        """Drags a WAV of our own from a file manager's stand-in (tests/tools/drag_source.c) onto Kestrin's
        window, as a hand does: Ardour hands the drop to the plug-in's window and the page loads the file."""
        source = os.path.join(self.work, "drag_source")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], capture_output=True, text=True)
        built = subprocess.run(["cc", "-O1", "-o", source, os.path.join(HERE, "..", "tools", "drag_source.c")]
                               + flags.stdout.split(), capture_output=True, text=True)
        if flags.returncode != 0 or built.returncode != 0:
            raise Failure("the drag source did not build: %s%s" % (flags.stderr, built.stderr))
        take = os.path.join(self.work, "dropped take.wav")
        with open(take, "wb") as f:
            f.write(drum_loop_wav())
        ex, ey, ew, eh = self.geometry(wid)
        said = os.path.join(self.work, "drag-source.out")
        with open(said, "w") as out:
            proc = self.start([source, "--at", str(min(ex + ew + 40, SCREEN[0] - 200)), str(ey + 100), take],
                              self.env(), "drag source", stdout=out, stderr=subprocess.DEVNULL)

        def source_window():
            with open(said) as f:
                lines = [l.split() for l in f if l.startswith("window ")]
            return int(lines[0][1]) if lines else None

        try:
            sx, sy, sw, sh = self.geometry(self.wait_for(source_window, 20, "the drag source showed no window"))
            sx, sy = sx + sw // 2, sy + sh // 2
            tx, ty = ex + ew // 2, ey + eh // 2
            self.x("xdotool", "mousemove", str(sx), str(sy))
            time.sleep(0.3)
            self.x("xdotool", "mousedown", "1")
            for i in range(1, 26):
                self.x("xdotool", "mousemove", str(sx + (tx - sx) * i // 25), str(sy + (ty - sy) * i // 25))
                time.sleep(0.04)
            time.sleep(0.5)
            self.x("xdotool", "mouseup", "1")
            self.wait_for_saved(lambda tree, _ui: tree.get("srcName") == "dropped take.wav", 30,
                                lambda: "a WAV dropped on Kestrin's window did not load (saved loop %r; the drag "
                                "source said %r; screenshot: %s)" % (self.saved_tree()[1].get("srcName"),
                                                                    open(said).read(), self.keep_screenshot("no-drop")))
            ok("a WAV dragged from another program onto Kestrin's window loaded in the page and reached the "
               "plug-in (screenshot: %s)" % self.keep_screenshot("dropped"))
        finally:
            proc.terminate()
            proc.wait(10)

    def save_dialog_in_daw(self, wid):
        """The export strip in Ardour: a right-click opens nothing; a click opens "Save groove", which stays
        above the plug-in window after Ardour's main window is activated; a click and Escape cancel it."""
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "^Kestrin$").stdout.split()
        if len(found) != 1:
            raise Failure("found %d web view windows, not Kestrin's one" % len(found))
        vx, vy, vw, vh = self.geometry(int(found[0]))
        strip = (vx + vw // 3, vy + vh + 17)  # the strip is the 34 px below the web view

        def dialogs():
            return self.windows("^Save groove$")

        def stacking():
            out = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
            return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

        self.x("xdotool", "mousemove", str(strip[0]), str(strip[1]), "click", "3")
        time.sleep(2)
        check(not dialogs(), "a right-click on Kestrin's export strip opens no \"Save groove\" (screenshot: %s)"
              % self.keep_screenshot("strip-right-click"))
        self.x("xdotool", "mousemove", str(strip[0]), str(strip[1]), "click", "1")
        dialog = self.wait_for(lambda: (dialogs() or [None])[0], 20, lambda: "a click on Kestrin's export strip "
                               "opened no \"Save groove\" (screenshot: %s)" % self.keep_screenshot("no-save-dialog"))
        self.x("xdotool", "windowactivate", "--sync", str(self.main))
        time.sleep(1.5)
        order = stacking()
        above = dialog in order and wid in order and order.index(dialog) > order.index(wid)
        shot = self.keep_screenshot("save-dialog-after-main-window")
        check(above and dialogs(), "\"Save groove\" stays above Kestrin's window after Ardour's main window is "
              "activated (stacking bottom to top: %s; dialog %s, plug-in window %s, main %s; screenshot: %s)"
              % (" ".join(hex(w) for w in order), hex(dialog), hex(wid), hex(self.main), shot))
        dx, dy, dw, dh = self.geometry(dialog)
        self.x("xdotool", "mousemove", str(dx + dw // 2), str(dy + 8), "click", "1")
        time.sleep(0.5)
        self.x("xdotool", "key", "Escape")
        self.wait_for(lambda: not dialogs(), 10, lambda: "a click on \"Save groove\" and Escape did not cancel it "
                      "(screenshot: %s)" % self.keep_screenshot("save-dialog-stays"))
        self.x("xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5))
        time.sleep(1)  # the windows below repaint
        ok("a click on \"Save groove\" and Escape cancel it: the click reached the dialog, not the page "
           "(screenshot: %s)" % self.keep_screenshot("save-dialog-cancelled"))

    # ---- the whole run -----------------------------------------------------

    def run(self):
        started = time.time()
        laps, lap_start = [], [started]

        def lap(name):
            now = time.time()
            laps.append("%s %.0f s" % (name, now - lap_start[0]))
            lap_start[0] = now

        self.prepare()

        lines = self.lua("make_session.lua")
        for line in lines:
            log("       " + line)
        self.write_take(lines)
        self.put_state()
        # A restart after Ardour went down starts from this copy, without a crash to recover.
        shutil.copytree(self.session_dir, self.session_dir + "-saved", symlinks=True)
        ok("session built headless with Kestrin and our drum take on the track Loop, and a known Kestrin state")
        lap("set-up and session")

        self.start_display()
        self.start_ardour()
        kestrin_title = r"^Loop: Kestrin"
        survived = self.cycles(0, kestrin_title, "Kestrin")
        check(survived >= 1, "the first open and close of Kestrin's editor leaves Ardour up")
        if survived < CYCLES:
            self.explain_later_cycles(survived)
        else:
            self.save()
            self.quit_ardour()
            ok("Ardour saved and quit")
        self.check_nothing_left("after quitting Ardour,")
        lap("editor cycles")

        _, tree = self.saved_tree()
        check(tree.get("srcName") == LOOP_NAME and tree.get("srcDemo") is False,
              "the session's loop is still the saved one after the editor ran (%r, demo %r)"
              % (tree.get("srcName"), tree.get("srcDemo")))

        for line in self.lua("check_session.lua"):
            log("       " + line)
        ok("the drum take through Kestrin inside Ardour is bit-identical to the region's audio")
        check(self.saved_state("reloaded") == self.saved_state(),
              "the reloaded session gives Kestrin back exactly the state that was saved")
        self.check_nothing_left("after the headless reload,")
        lap("headless reload")

        self.capture_in_daw()
        lap("capture")
        self.reload_in_daw()
        lap("reopened session")
        log("DAW test passed in %.0f s (%s)" % (time.time() - started, ", ".join(laps)))

    def explain_later_cycles(self, survived):
        """Later cycles took Ardour down: shows whether the control plug-in does the same."""
        log("       Ardour exited after %d of %d editor cycles (log: %s)" % (survived, CYCLES, self.ardour_log.name))
        if self.control_bundle is None:
            raise Failure("Kestrin's editor took Ardour down in cycle %d and no control plug-in is installed "
                          "to tell a host limit from our fault" % (survived + 1))
        self.check_nothing_left("after Ardour exited,")
        shutil.rmtree(self.session_dir)
        shutil.copytree(self.session_dir + "-saved", self.session_dir, symlinks=True)
        self.start_ardour()
        control_survived = self.cycles(1, r"^Control[^:]*: %s" % CONTROL, CONTROL)
        if control_survived >= survived + 1 and control_survived >= CYCLES:
            raise Failure("Kestrin's editor took Ardour down in cycle %d, the control plug-in's survived all %d"
                          % (survived + 1, CYCLES))
        log("note   the control plug-in %s took Ardour down in cycle %d as well: later cycles fail for a reason "
            "in the host; Kestrin passed %d of %d" % (CONTROL, control_survived + 1, survived, CYCLES))
        if self.ardour_alive():
            self.quit_ardour()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2

    def ended(signum, _frame):
        raise Failure("ended by signal %d before the run finished" % signum)

    signal.signal(signal.SIGTERM, ended)
    run = Run(sys.argv[1], sys.argv[2])
    try:
        run.run()
        return 0
    except Skip as e:
        log("SKIPPED: " + str(e))
        return 77
    except Failure as e:
        log("FAILED: " + str(e))
        return 1
    finally:
        run.stop_all()


if __name__ == "__main__":
    sys.exit(main())

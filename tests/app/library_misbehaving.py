#!/usr/bin/env python3
"""Drives the app window (AppWindowCheck) against a library service that
misbehaves on purpose (tests/tools/misbehaving_service.py): while a library
request hangs, drips, floods or redirects, the window keeps answering (a
JavaScript round trip through the message thread, and a page resource), and
SIGTERM during a silent fetch ends the app with its session saved. Beside
them, a service that behaves but whose one starter loop is larger than a JSON
answer may be (a 10.6 MB WAV): the page loads it at start and reports it.

Usage: library_misbehaving.py CHECK_BINARY WORK_FOLDER [--bench] [--modes a,b]
Prints one "figure" line per measurement; with --bench nothing fails, without
it a hang fails the run: the message thread answering after --fail-ms, any
probe after --hang-ms, or no exit within --exit-fail-s. The figures are
printed beside nothing: the targets are the benchmark's.
"""
import argparse
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "tools", "misbehaving_service.py")
ALL_MODES = ["silent", "drip", "huge", "endless", "redirect-loop", "hostile-redirect", "large-starter"]


class App:
    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(env["KS_ERR"], "ab"), env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
        self.lines.put((time.monotonic(), None))

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def wait_line(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                at, line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            if re.search(pattern, line):
                return at, line

    def rss_kb(self, field="VmRSS"):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for l in f:
                    if l.startswith(field + ":"):
                        return int(l.split()[1])
        except OSError:
            pass
        return 0


def emit(body_js):
    return "window.__JUCE__.backend.emitEvent('ksToNative', { type: 'probe', body: String(%s) })" % body_js


def in_flight(log_path, path):
    with open(log_path) as f:
        text = f.read()
    return text.count("start " + path) > text.count("end " + path)


def check_large_starter(app, failures):
    """The service's starter (over the JSON cap, under the audio cap) loads by itself and is reported."""
    t0 = time.monotonic()
    got = app.wait_line(r"^source Long Starter$", 60)
    if got is None:
        failures.append("large-starter: the 10.6 MB starter loop was never loaded and reported")
    else:
        print("figure large-starter: the 10.6 MB starter loop loaded and reported %.1f s after ready" % (got[0] - t0))
        app.send("text document.querySelector('[data-loaded-name]')?.textContent")
        shown = app.wait_line(r"^text ", 15)
        if shown is None or shown[1] != "text Long Starter":
            failures.append("large-starter: the page shows %r" % (shown[1] if shown else None))
    app.send("quit")
    try:
        app.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        failures.append("large-starter: no exit within 10 s of quit")


def run_mode(mode, args, failures):
    work = os.path.join(args.work, mode)
    os.makedirs(os.path.join(work, "home"), exist_ok=True)
    log_path = os.path.join(work, "service.log")
    open(log_path, "w").close()
    service = subprocess.Popen([sys.executable, SERVICE, mode, "--log", log_path, "--lifetime", "300"],
                               stdout=subprocess.PIPE)
    port = int(service.stdout.readline().split()[1])

    env = dict(os.environ)
    env.update({
        "KESTRIN_LIBRARY_URL": "http://127.0.0.1:%d/" % port,
        "HOME": os.path.join(work, "home"),
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "KS_ERR": os.path.join(work, "app.err"),
    })
    app = App(args.check, env)
    figures = {}
    try:
        if app.wait_line(r"^ready ", 90) is None:
            failures.append("%s: the page never became ready" % mode)
            return figures
        if mode == "large-starter":
            check_large_starter(app, failures)
            return figures
        time.sleep(1.0)
        idle_rss = app.rss_kb()
        app.send("size 1020 810")
        got = app.wait_line(r"^size ", 30)
        size = tuple(int(v) for v in got[1].split()[1:3]) if got else (1020, 810)

        path = "/releases?limit=3&probe=" + mode
        app.send("text (fetch('corvelapi/releases?limit=3&probe=%s').then((r) => r.status, () => 'error')"
                 ".then((s) => %s), 'asked')" % (mode, emit("'lib ' + s")))
        deadline = time.monotonic() + 10
        while not in_flight(log_path, path) and time.monotonic() < deadline:
            time.sleep(0.01)
        if not in_flight(log_path, path):
            # Fast modes (a capped flood, refused redirects) may be over already.
            print("note: %s: the request was over before the first probe" % mode)

        # Three kinds of probe: the message thread alone (a resize to the
        # current size, answered there), a JavaScript round trip through it
        # and the web view, and a page resource from the resource provider.
        longest = {"thread": 0.0, "js": 0.0, "resource": 0.0}
        probes = 0
        peak_rss = idle_rss
        window_end = time.monotonic() + args.probe_s
        n = 0

        def probe(kind, command, pattern):
            t0 = time.monotonic()
            app.send(command)
            got = app.wait_line(pattern, args.probe_timeout_s)
            took = (got[0] - t0) * 1000 if got else args.probe_timeout_s * 1000
            longest[kind] = max(longest[kind], took)

        while time.monotonic() < window_end and (in_flight(log_path, path) or probes == 0):
            n += 1
            probe("thread", "size %d %d" % size, r"^size ")
            probe("js", "text 'p%d'" % n, r"^text p%d$" % n)
            if n % 5 == 1:
                probe("resource", "text (fetch('plugin.html').then((r) => r.text()).then((t) => %s), 'asked')"
                      % emit("'res%d ' + t.length" % n), r"^res%d \d+" % n)
            probes += 1
            peak_rss = max(peak_rss, app.rss_kb())
            time.sleep(0.01)
        still = in_flight(log_path, path)
        figures.update({"longest": longest, "probes": probes, "in flight after": still})
        print("figure %s: longest message-thread answer %.1f ms, JS round trip %.1f ms, page resource %.1f ms, over %d probes%s"
              % (mode, longest["thread"], longest["js"], longest["resource"], probes,
                 " (request still in flight)" if still else ""))
        # Only a hang fails: on a loaded machine the web view's own processes
        # can take a while to be scheduled, the message thread itself must not.
        worst = max(longest.values())
        if not args.bench and (longest["thread"] > args.fail_ms or worst > args.hang_ms):
            failures.append("%s: the window took %.0f ms (message thread %.0f ms) to answer while a library request was in flight"
                            % (mode, worst, longest["thread"]))

        if mode in ("huge", "endless"):
            # Let the flood run its course (or the observation end), sampling memory.
            end = time.monotonic() + args.flood_s
            while time.monotonic() < end and in_flight(log_path, path):
                peak_rss = max(peak_rss, app.rss_kb())
                time.sleep(0.02)
            peak_rss = max(peak_rss, app.rss_kb())
            figures["peak above idle MB"] = (peak_rss - idle_rss) / 1024.0
            print("figure %s: peak memory %.1f MB above idle (idle %.1f MB)%s"
                  % (mode, (peak_rss - idle_rss) / 1024.0, idle_rss / 1024.0,
                     " (answer still arriving when observation ended)" if in_flight(log_path, path) else ""))
            if not args.bench and peak_rss - idle_rss > 400 * 1024:
                failures.append("%s: memory grew by %.0f MB" % (mode, (peak_rss - idle_rss) / 1024.0))

        if mode == "silent":
            # A fresh request, so that one is surely in flight at the signal.
            path = "/releases?limit=3&probe=term"
            app.send("text (fetch('corvelapi/releases?limit=3&probe=term'), 'asked')")
            deadline = time.monotonic() + 30
            while not in_flight(log_path, path) and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.3)
            if not in_flight(log_path, path):
                failures.append("silent: the request was not in flight at SIGTERM")
            settings = os.path.join(work, "home", ".config", "Kestrin.settings")
            if os.path.exists(settings):
                os.remove(settings)
            t0 = time.monotonic()
            app.proc.send_signal(signal.SIGTERM)
            try:
                app.proc.wait(timeout=args.exit_wait_s)
                took = time.monotonic() - t0
                saved = os.path.exists(settings) and "filterState" in open(settings, errors="replace").read()
                figures.update({"exit s": took, "saved": saved})
                print("figure silent: SIGTERM to exit %.2f s with a fetch in flight, session %s"
                      % (took, "saved" if saved else "NOT saved"))
                if not args.bench and (took > args.exit_fail_s or not saved):
                    failures.append("silent: SIGTERM took %.2f s, session %s" % (took, "saved" if saved else "not saved"))
            except subprocess.TimeoutExpired:
                figures.update({"exit s": None, "saved": False})
                print("figure silent: SIGTERM to exit: still running after %.0f s (killed), session NOT saved"
                      % args.exit_wait_s)
                failures.append("silent: still running %.0f s after SIGTERM" % args.exit_wait_s)
        else:
            app.send("quit")
            try:
                app.proc.wait(timeout=args.exit_wait_s)
            except subprocess.TimeoutExpired:
                failures.append("%s: no exit within %.0f s of quit" % (mode, args.exit_wait_s))
        return figures
    finally:
        if app.proc.poll() is None:
            app.proc.kill()
            app.proc.wait()
        service.send_signal(signal.SIGTERM)
        try:
            service.wait(timeout=5)
        except subprocess.TimeoutExpired:
            service.kill()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("check")
    ap.add_argument("work")
    ap.add_argument("--bench", action="store_true")
    ap.add_argument("--modes", default=",".join(ALL_MODES))
    ap.add_argument("--probe-s", type=float, default=1.5)
    ap.add_argument("--probe-timeout-s", type=float, default=15.0)
    ap.add_argument("--flood-s", type=float, default=5.0)
    ap.add_argument("--exit-wait-s", type=float, default=10.0)
    ap.add_argument("--fail-ms", type=float, default=1000.0)
    ap.add_argument("--hang-ms", type=float, default=5000.0)
    ap.add_argument("--exit-fail-s", type=float, default=5.0)
    args = ap.parse_args()
    failures = []
    for mode in args.modes.split(","):
        run_mode(mode, args, failures)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A library service on 127.0.0.1 that misbehaves on purpose, for the app
checks and benchmarks. Every request gets the behaviour the mode names:

  silent            accepts and reads the request, never answers
  drip              headers, then 200 bytes a second, for ever
  huge              a 2 GB body, as fast as the reader takes it
  endless           a body without a length, for ever
  redirect-loop     after 400 ms, a redirect to itself
  hostile-redirect  after 400 ms, a redirect to a refused address (file:, javascript:,
                    plain http off loopback, https with user information), in turn
  ok                a small JSON list
  large-starter     a well-behaved service whose one starter loop is a 60 s
                    stereo 16-bit WAV (10.6 MB, over the 8 MB JSON cap); other
                    paths get the small JSON list

Prints "listening PORT" when ready. Each request writes "start <path>" and,
when it ends, "end <path>" to the log file, so a driver knows what is in
flight. Ends on SIGTERM or SIGINT, or after --lifetime seconds.
"""
import argparse
import json
import math
import random
import signal
import socket
import struct
import sys
import threading
import time

HOSTILE = ["file:///etc/passwd", "javascript:alert(1)", "http://example.com/x",
           "https://user@example.com/x", "ftp://127.0.0.1/x"]


LARGE_STARTER = {"label": "Long Starter", "bpm": 100, "file": "long starter.wav"}


def drum_take_wav(seconds=60, bpm=100, rate=44100):
    """A stereo 16-bit drum take: kick on 1 and 3, snare on 2 and 4, eighth-note hats."""
    frames = seconds * rate
    samples = [0.0] * frames
    rng = random.Random(7)
    eighth = 60.0 / bpm / 2

    def hit(start, length, level, tone):
        for i in range(min(length, frames - start)):
            env = math.exp(-6.0 * i / length)
            v = math.sin(2 * math.pi * tone * i / rate) if tone else rng.uniform(-1, 1)
            samples[start + i] += level * env * v

    step = 0
    while step * eighth < seconds:
        at = int(step * eighth * rate)
        if step % 4 == 0:
            hit(at, int(0.15 * rate), 0.8, 55.0)
        elif step % 4 == 2:
            hit(at, int(0.12 * rate), 0.6, 0)
        hit(at, int(0.03 * rate), 0.25, 0)
        step += 1
    pcm = bytearray(frames * 4)
    for i, v in enumerate(samples):
        q = max(-32768, min(32767, int(v * 32767)))
        struct.pack_into("<hh", pcm, i * 4, q, q)
    header = b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(pcm))
    return header + bytes(pcm)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode")
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=120.0)
    args = ap.parse_args()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    log_lock = threading.Lock()
    log = open(args.log, "a", buffering=1)
    counter = [0]
    starter_wav = drum_take_wav() if args.mode == "large-starter" else b""

    def note(text):
        with log_lock:
            log.write(text + "\n")

    def send(conn, data):
        view = memoryview(data)
        while view and not stop.is_set():
            try:
                n = conn.send(view)
            except socket.timeout:
                continue
            except OSError:
                return False
            view = view[n:]
        return not view

    def serve(conn):
        conn.settimeout(0.1)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536 and not stop.is_set():
            try:
                chunk = conn.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                chunk = b""
            if not chunk:
                conn.close()
                return
            request += chunk
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        path = line.split(" ")[1] if line.count(" ") >= 2 else "?"
        note("start " + path)
        tail = b"Content-Type: application/json\r\nConnection: close\r\n\r\n"
        block = b"x" * 65536
        mode = args.mode
        try:
            if mode == "silent":
                while not stop.is_set():
                    # A peer that hung up ends the wait.
                    try:
                        if conn.recv(1, socket.MSG_PEEK) == b"":
                            break
                    except socket.timeout:
                        pass
            elif mode == "drip":
                if send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n" + tail):
                    # 200 bytes a second: slow, yet too fast for a low-speed cut-off.
                    while not stop.is_set() and send(conn, b"[1,2,3,4,5,6,7,8,9,"):
                        stop.wait(0.1)
            elif mode == "huge":
                if send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n" + tail):
                    sent = 0
                    while sent < 2147483648 and send(conn, block):
                        sent += len(block)
            elif mode == "endless":
                if send(conn, b"HTTP/1.1 200 OK\r\n" + tail):
                    while send(conn, block):
                        pass
            elif mode == "redirect-loop":
                stop.wait(0.4)
                send(conn, ("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n" % path).encode() + tail)
            elif mode == "hostile-redirect":
                stop.wait(0.4)
                with log_lock:
                    target = HOSTILE[counter[0] % len(HOSTILE)]
                    counter[0] += 1
                send(conn, ("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n" % target).encode() + tail)
            elif mode == "large-starter" and path == "/plugin/starterloops":
                body = json.dumps({"loops": [LARGE_STARTER]}).encode()
                send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n" % len(body) + tail + body)
            elif mode == "large-starter" and path.startswith("/plugin/starterloops/audio/"):
                send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nContent-Type: audio/wav\r\nConnection: close\r\n\r\n"
                     % len(starter_wav) + starter_wav)
            else:
                body = b'{"releases": [], "total": 0}'
                send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n" % len(body) + tail + body)
        finally:
            note("end " + path)
            try:
                conn.close()
            except OSError:
                pass

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    server.settimeout(0.1)
    print("listening %d" % server.getsockname()[1], flush=True)
    deadline = time.monotonic() + args.lifetime
    while not stop.is_set() and time.monotonic() < deadline:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
    stop.set()
    server.close()


if __name__ == "__main__":
    sys.exit(main())

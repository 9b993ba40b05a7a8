"""Writes a drum loop of our own as a 16-bit stereo WAV: kick on beats 1 and 3,
snare on 2 and 4, closed hats on every eighth, the same in every bar.
Usage: drum_loop.py OUT.wav [--bpm 100] [--bars 4] [--rate 44100]
"""
import argparse
import math
import random
import struct
import wave


def render(bpm, bars, rate):
    beat = 60.0 / bpm
    length = int(round(bars * 4 * beat * rate))
    out = [0.0] * length
    noise = random.Random(7)

    def add(at, kind):
        start = int(round(at * rate))
        n = int(rate * (0.3 if kind == "kick" else 0.18 if kind == "snare" else 0.05))
        prev1 = prev2 = 0.0
        for i in range(min(n, length - start)):
            t = i / rate
            if kind == "kick":
                v = 0.9 * math.sin(2 * math.pi * (50 + 100 * math.exp(-t * 30)) * t) * math.exp(-t * 12)
            elif kind == "snare":
                v = (0.6 * (noise.random() * 2 - 1) + 0.3 * math.sin(2 * math.pi * 190 * t)) * math.exp(-t * 20)
            else:
                # Twice-differenced noise: a hat's energy sits above the snare's.
                white = noise.random() * 2 - 1
                v = 0.25 * (white - 2 * prev1 + prev2) * math.exp(-t * 80)
                prev2, prev1 = prev1, white
            out[start + i] += v

    for b in range(bars * 4):
        add(b * beat, "kick" if b % 2 == 0 else "snare")
        add(b * beat, "hat")
        add((b + 0.5) * beat, "hat")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--bpm", type=float, default=100.0)
    ap.add_argument("--bars", type=int, default=4)
    ap.add_argument("--rate", type=int, default=44100)
    args = ap.parse_args()
    samples = render(args.bpm, args.bars, args.rate)
    frames = bytearray()
    for v in samples:
        s = struct.pack("<h", max(-32767, min(32767, int(v * 32767))))
        frames += s + s
    with wave.open(args.out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(args.rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()

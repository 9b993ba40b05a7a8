#!/usr/bin/python3
"""Reads a Standard MIDI File from stdin with mido and prints what it holds as JSON.

An independent reader for the page's MIDI writer tests: mido rejects corrupt
files, so a file that parses here is well-formed. Every message gets its
absolute tick. Exit status 1 with the error on stderr when mido refuses the file.
"""
import json
import sys

import mido


def main() -> int:
    data = sys.stdin.buffer.read()
    try:
        midi = mido.MidiFile(file=__import__("io").BytesIO(data), clip=False)
    except Exception as err:  # mido raises several kinds; all mean "not a valid file"
        print(f"mido refused the file: {err}", file=sys.stderr)
        return 1
    tracks = []
    for track in midi.tracks:
        tick = 0
        messages = []
        for msg in track:
            tick += msg.time
            entry = {"tick": tick, "delta": msg.time, "type": msg.type}
            for field in ("channel", "note", "velocity", "tempo", "numerator", "denominator",
                          "clocks_per_click", "notated_32nd_notes_per_beat", "name"):
                if hasattr(msg, field):
                    entry[field] = getattr(msg, field)
            messages.append(entry)
        tracks.append(messages)
    json.dump({"type": midi.type, "ticks_per_beat": midi.ticks_per_beat, "tracks": tracks}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())

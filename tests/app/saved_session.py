"""Prints a saved Kestrin session as one line of JSON: {"name", "bpm", "demo",
"uiState" (the page's edit state, parsed), "wavBytes"}, or {"none": reason}.

Usage: saved_session.py settings FILE   the standalone's settings file (its
                                        "filterState" value)
       saved_session.py state FILE      a file of "Save current state..." (the
                                        processor's state bytes as they are)
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "daw"))
import vst3_state  # noqa: E402

# The framework's own base64 form of a block: "<size>.<characters>", six bits a
# character, least significant first, from this table.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    digits = [JUCE_BASE64.index(c) for c in chars] + [0, 0, 0]
    out = bytearray()
    # Four characters are exactly three bytes.
    for i in range(0, len(chars), 4):
        v = digits[i] | digits[i + 1] << 6 | digits[i + 2] << 12 | digits[i + 3] << 18
        out += v.to_bytes(3, "little")
    return bytes(out[:size])


def describe(state):
    _, tree = vst3_state.read_tree(state)
    try:
        ui = json.loads(tree.get("uiState") or "null")
    except ValueError:
        ui = {"unreadable": tree.get("uiState")}
    return {"name": tree.get("srcName"), "bpm": tree.get("srcBpm"), "demo": tree.get("srcDemo"),
            "uiState": ui, "wavBytes": len(tree.get("srcWav") or b"")}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if not os.path.exists(path):
        print(json.dumps({"none": "no file " + os.path.basename(path)}))
        return
    if kind == "state":
        with open(path, "rb") as f:
            print(json.dumps(describe(f.read())))
        return
    for value in ET.parse(path).getroot().iter("VALUE"):
        if value.get("name") == "filterState":
            print(json.dumps(describe(juce_base64_decode(value.get("val") or ""))))
            return
    print(json.dumps({"none": "no filterState in " + os.path.basename(path)}))


if __name__ == "__main__":
    main()

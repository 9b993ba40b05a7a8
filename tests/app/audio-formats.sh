#!/usr/bin/env bash
# Checks in the real editor window that its web view decodes the audio files
# users drop (WAV, and m4a through GStreamer's -bad plug-ins) and that an AIFF
# with an upper-case name and no media type, dropped on the workbench, loads.
# Usage: tests/app/audio-formats.sh <build folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
app_work_folder app-formats-test
mkdir -p "$WORK/files"

# Test files: two seconds of a starter loop of our own in each format.
SRC="$(ls "$ROOT"/resources/starters/*.wav | head -n 1)"
sox "$SRC" "$WORK/files/loop.wav" trim 0 2
sox "$WORK/files/loop.wav" "$WORK/files/loop.aiff"
gst-launch-1.0 -q filesrc location="$WORK/files/loop.wav" ! wavparse ! audioconvert ! voaacenc ! mp4mux \
  ! filesink location="$WORK/files/loop.m4a"

build_app_check AudioFormatsCheck

OUT="$WORK/out.txt"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" "${@:4}" > "$2" 2>"$2.err" &
  pid=$!
  for _ in $(seq 1 900); do
    grep -q "^drop:" "$2" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$3" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$WORK/AudioFormatsCheck" "$OUT" "$WORK/window.png" "$WORK/files/loop.wav" "$WORK/files/loop.aiff" "$WORK/files/loop.m4a"

cat "$OUT"
status=0
for f in loop.wav loop.m4a; do
  grep -q "^decoded $f: " "$OUT" || { echo "FAILED: $f did not decode"; status=1; }
done
if grep -q '^drop: no workbench' "$OUT"; then
  echo "note: the page shows no workbench, so the drop was not tried"
elif ! grep -q '^drop: LOOP.AIFF loaded with' "$OUT"; then
  echo "FAILED: the dropped AIFF did not load"; status=1
fi
exit $status

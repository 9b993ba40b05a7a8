#!/usr/bin/env bash
# The capture flow in the real app window (WebKitGTK under a virtual display):
# a take captured through the processor arrives in the page as a cut loop
# with its loop-length bar. Chromium's browser tests cover the same flow with
# a fake backend; this one runs it where users see it.
# Usage: tests/app/capture-flow.sh <build folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
app_work_folder app-capture-test

build_app_check CaptureFlowCheck

OUT="$WORK/out.txt"
: > "$OUT"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" > "$2" 2>"$2.err" &
  pid=$!
  for _ in $(seq 1 2700); do
    grep -q "^loop bar:\|^capture not loaded" "$2" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$3" 2>/dev/null || true
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$WORK/CaptureFlowCheck" "$OUT" "$WORK/editor.png"

cat "$OUT"
if ! grep -q '^capture loaded: DAW capture 1' "$OUT"; then
  echo "FAILED: the captured take did not arrive in the page as a loop"
  grep "^captured\|^status\|^page\|^starter" "$OUT.err" | tail -n 8 | cut -c1-400 || true
  exit 1
fi
if ! grep -q '^loop bar: .*+Full take | ' "$OUT"; then
  echo "FAILED: the loop-length bar did not show after the capture"
  exit 1
fi
echo "ok: a captured take arrived as a cut loop with its loop-length bar (screenshot: $WORK/editor.png)"
grep "^starter loaded\|^capture reported" "$OUT.err" || true

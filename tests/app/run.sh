#!/usr/bin/env bash
# Opens the real editor under a virtual display and checks that the page loads
# from the resource table and starts in order: "uiState", "exportState", "ready".
# Usage: tests/app/run.sh <build folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
app_work_folder app-test

build_app_check EditorWindowCheck

OUT="$WORK/out.txt"
: > "$OUT"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" > "$2" 2>"$2.err" &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q "^proxied:\|^no message" "$2" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  import -window root "$3" 2>/dev/null || true
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$WORK/EditorWindowCheck" "$OUT" "$WORK/editor.png"

cat "$OUT"
if [ "$(grep '^page message: ' "$OUT" | head -n 3 | sed 's/^page message: //' | tr '\n' ' ')" != "uiState exportState ready " ]; then
  echo "FAILED: the page's first three messages are not uiState, exportState, ready"; sed -n 1,40p "$OUT.err" || true
  exit 1
fi
echo "ok: the page loaded and sent uiState, exportState, ready (screenshot: $WORK/editor.png)"
if ! grep -qxF 'proxied: /releases?limit=20' "$OUT"; then
  echo "FAILED: the library request did not reach the service with its query"
  exit 1
fi
echo "ok: a library request reached the service through the proxy with its query"
if ! grep -qxF 'page library base: ok' "$OUT"; then
  echo "FAILED: the page did not get the library service's address"; grep '^page library base' "$OUT" || true
  exit 1
fi
echo "ok: the page got the library service's address from the native side"
if ! grep -qxF 'service asked: /assets/7/preview-audio' "$OUT"; then
  echo "FAILED: a preview did not reach the service straight from the web view"
  exit 1
fi
echo "ok: a preview reached the service straight from the web view"

#!/usr/bin/env bash
# One run of the engine benchmark in the app's own view (WebKitGTK under a
# virtual display): builds AppEngineBench once per build folder, then runs
# one case in a fresh app window and prints its "result <json>" line.
# Usage: bench/app/engine-bench.sh <build folder> <bundle.js> <loop|capture> <rehearsed|kernels|own>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
BUNDLE="$(cd "$(dirname "${2:?bundle}")" && pwd)/$(basename "$2")"
. "$ROOT/tests/app/lib.sh"
app_work_folder app-engine-bench-run
BIN="$BUILD/app-engine-bench/AppEngineBench"
if [ ! -x "$BIN" ] || [ "$HERE/AppEngineBench.cpp" -nt "$BIN" ] || [ "$ROOT/tests/app/CheckSupport.h" -nt "$BIN" ]; then
  ( WORK="$BUILD/app-engine-bench"; mkdir -p "$WORK"; build_app_check AppEngineBench ) >&2
fi
OUT="$WORK/out.txt"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" "$3" "$4" "$5" > "$2" 2>"$2.err" &
  pid=$!
  for _ in $(seq 1 2400); do
    grep -qE "^(result|error) " "$2" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$BIN" "$OUT" "$BUNDLE" "$3" "$4"
cat "$OUT"

#!/usr/bin/env bash
# Figures for a library service that misbehaves (tests/tools/misbehaving_service.py)
# against the app window: the longest JavaScript round trip and page-resource
# load while each kind of library request is in flight, the message thread's
# longest answer among them (target <= 50 ms), the
# time from SIGTERM to exit with a silent fetch in flight (target <= 2 s,
# session saved), and peak memory with a 2 GB or endless answer (target
# <= 100 MB above idle). Each observation is bounded, so a build that waits
# on the network prints a lower bound instead of hanging.
# Usage: bench/library-service.sh <build folder> [modes, comma-separated]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:?build folder}" && pwd)"
MODES="${2:-silent,drip,huge,endless,redirect-loop,hostile-redirect}"
. "$HERE/lib.sh"
app_work_folder bench-library-service

build_app_check AppWindowCheck

echo "load before: $(uptime)"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
  timeout -s KILL 900 python3 "$HERE/library_misbehaving.py" "$WORK/AppWindowCheck" "$WORK/runs" \
    --bench --modes "$MODES" --probe-s 8 --probe-timeout-s 30 --flood-s 20 --exit-wait-s 10 2>"$WORK/driver.err" || true
echo "load after: $(uptime)"
echo "targets: message-thread answer <= 50 ms; SIGTERM to exit <= 2 s, session saved; peak <= 100 MB above idle"

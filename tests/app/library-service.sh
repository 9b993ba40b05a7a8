#!/usr/bin/env bash
# The app window against a library service that misbehaves on purpose
# (silent, dripping, a 2 GB body, an endless body, a redirect loop, hostile
# redirects): the window keeps answering while each request is in flight, and
# SIGTERM during a silent fetch ends the app with its session saved; and a
# service whose one starter loop is a 10.6 MB WAV, which the page loads.
# Usage: tests/app/library-service.sh <build folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
app_work_folder app-library-service

build_app_check AppWindowCheck

set +e
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
  timeout -s KILL 300 python3 "$HERE/library_misbehaving.py" "$WORK/AppWindowCheck" "$WORK/runs" 2>"$WORK/driver.err"
rc=$?
set -e
if [ $rc -ne 0 ]; then
  echo "FAILED: the window or quitting waited on a misbehaving library service (status $rc)"
  tail -n 20 "$WORK/driver.err" || true
  exit 1
fi
echo "ok: the window answered while every misbehaving request was in flight, SIGTERM ended the app with its session saved, and a 10.6 MB starter loop loaded"

#!/usr/bin/env bash
# Sets up, builds and starts the standalone app. Without KESTRIN_LIBRARY_URL
# the local library service is started beside it, so the library works; it
# runs in a process group of its own, which ends with the app, however the
# app ends.
#
# Usage: scripts/run.sh [--no-build] [app arguments...]
#   --no-build   start what is already built (skips set-up and build)
# KESTRIN_APP runs another program in the app's place (used by the tests).
set -Eeuo pipefail
trap 'rc=$?; echo "run: failed (exit $rc): $BASH_COMMAND" >&2' ERR
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi
if [ "$build" = 1 ]; then
  bash scripts/setup.sh
  bash scripts/build.sh Release
fi

APP="${KESTRIN_APP:-$ROOT/build/release/Kestrin_artefacts/Release/Standalone/Kestrin}"
SERVICE="$ROOT/tools/library-service/server.ts"
if [ ! -x "$APP" ]; then
  echo "run: no app at $APP (build it with scripts/build.sh, or drop --no-build)" >&2
  exit 1
fi

service_pid=""
app_pid=""

# Ends the service's whole process group and waits until it has gone.
stop_service() {
  [ -n "$service_pid" ] || return 0
  kill -TERM -- "-$service_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 -- "-$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}

cleanup() {
  # The app first: a signal that ended this script must not leave it running.
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -INT "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  stop_service
}
trap cleanup EXIT

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if [ -z "${KESTRIN_LIBRARY_URL:-}" ] && [ -f "$SERVICE" ]; then
  port="${KESTRIN_LIBRARY_PORT:-8787}"
  if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "run: KESTRIN_LIBRARY_PORT must be a port number, not \"$port\"" >&2
    exit 1
  fi
  if port_answers "$port"; then
    echo "run: port $port is already taken by another program (perhaps a library service left from an earlier run);" \
      "free it, or choose another with KESTRIN_LIBRARY_PORT, or point the app elsewhere with KESTRIN_LIBRARY_URL" >&2
    exit 1
  fi
  # setsid: the service leads a process group of its own, which stop_service ends whole.
  setsid node --import tsx "$SERVICE" --port "$port" </dev/null &
  service_pid=$!
  for _ in $(seq 300); do
    port_answers "$port" && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "run: the local library service stopped before it answered on port $port" >&2
      exit 1
    fi
    sleep 0.1
  done
  if ! port_answers "$port"; then
    echo "run: the local library service did not answer on port $port within 30 s" >&2
    exit 1
  fi
  export KESTRIN_LIBRARY_URL="http://127.0.0.1:$port/"
  echo "run: local library service at $KESTRIN_LIBRARY_URL (process group $service_pid)"
fi

# The app runs in a session of its own, so a Ctrl-C in the terminal reaches
# only this script, which hands it on once as SIGINT, the signal that ends
# the app the way closing its window does. A background job would start with
# SIGINT ignored; env gives it back its default.
forward() { [ -n "$app_pid" ] && kill -INT "$app_pid" 2>/dev/null || true; }
trap forward INT TERM HUP
setsid env --default-signal=INT,QUIT "$APP" "$@" </dev/null &
app_pid=$!
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid" || true
done
app_rc=0
wait "$app_pid" || app_rc=$?
app_pid=""
trap - INT TERM HUP
stop_service
exit "$app_rc"

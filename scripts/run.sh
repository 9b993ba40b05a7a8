#!/usr/bin/env bash
# Sets up, builds and starts the standalone app. Without KESTRIN_LIBRARY_URL
# the local library service is started beside it, so the library works.
set -Eeuo pipefail
trap 'rc=$?; echo "run: failed (exit $rc): $BASH_COMMAND" >&2' ERR
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh
bash scripts/build.sh Release

APP="$ROOT/build/release/Kestrin_artefacts/Release/Standalone/Kestrin"
SERVICE="$ROOT/tools/library-service/server.ts"
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${KESTRIN_LIBRARY_URL:-}" ] && [ -f "$SERVICE" ]; then
  port="${KESTRIN_LIBRARY_PORT:-8787}"
  npx tsx "$SERVICE" --port "$port" &
  service_pid=$!
  export KESTRIN_LIBRARY_URL="http://127.0.0.1:$port/"
  echo "run: local library service at $KESTRIN_LIBRARY_URL"
fi

"$APP" "$@"

#!/usr/bin/env bash
# The library tab in the standalone application's own window (WebKitGTK),
# under a virtual display of its own, against the local library service
# flooding its release list with generated packs (--flood: it ignores the
# limit the native proxy asks for). Per size: the time from the list's answer
# reaching the page to the first frame that shows the grid, after a click on
# the "Corvel Library" tab (with xdotool, as a user's); then from a click on
# the grid's last tile to the frame that shows its pack. Prints figures with
# the load average; asserts nothing about speed.
# Usage: bench/library-grid-app.sh [build folder] [generated packs ...]
#        (defaults: build/release, 10000 200000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  app_work_folder library-grid-bench
  build_app_check AppWindowCheck
  export WORK HOME="$WORK/home"
  mkdir -p "$HOME"
  run_in_display "$0" "$BUILD" "${@:2}" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  exit 0
fi

shift
SIZES=("$@")
[ "${#SIZES[@]}" -gt 0 ] || SIZES=(10000 200000)
# Before the tab opens: when the list's request is answered, and the first
# frame after the grid's tiles are in the document.
OBSERVE="(() => { const b = window.__bench = { answerAt: 0, gridAt: 0, shownAt: 0 }; const f = window.fetch; window.fetch = async (...a) => { const r = await f(...a); if (String(a[0]) === 'corvelapi/releases') b.answerAt = performance.now(); return r; }; new MutationObserver(() => { if (b.gridAt === 0 && document.querySelector('[data-testid=\"library-grid\"] > button')) { b.gridAt = -1; requestAnimationFrame(() => setTimeout(() => { b.gridAt = performance.now(); }, 0)); } }).observe(document.body, { childList: true, subtree: true }); return 1; })()"
# A click on the last tile, and the first frame that shows its pack.
CLICK="(() => { const b = window.__bench; const tiles = document.querySelectorAll('[data-testid=\"library-grid\"] > button'); const t0 = performance.now(); tiles[tiles.length - 1].click(); const wait = () => document.querySelector('[data-asset]') ? requestAnimationFrame(() => setTimeout(() => { b.shownAt = performance.now() - t0; }, 0)) : setTimeout(wait, 5); wait(); return tiles.length; })()"

SERVICE_PID=""
trap 'app_stop 2>/dev/null || true; [ -z "$SERVICE_PID" ] || kill -TERM -- "-$SERVICE_PID" 2>/dev/null || true' EXIT

echo "library grid in the app's window (WebKitGTK); load average $(load_average)"
for size in "${SIZES[@]}"; do
  (cd "$ROOT" && exec setsid node --import tsx tools/library-service/server.ts --port 0 --flood "$size" > "$WORK/service.out" 2>&1) &
  SERVICE_PID=$!
  for _ in $(seq 1 300); do grep -q 'listening on' "$WORK/service.out" && break; sleep 0.1; done
  export KESTRIN_LIBRARY_URL="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$WORK/service.out")"

  app_start
  # The page's own start-up work done: the first starter loop analysed.
  for _ in $(seq 1 300); do [ "$(app_ask text "document.querySelector('[data-stats]') ? 1 : 0")" = 1 ] && break; sleep 0.1; done
  app_click "$(by_text button Skip)" >/dev/null 2>&1 || true
  sleep 1
  app_ask text "$OBSERVE" >/dev/null
  app_click "$(by_text button 'Corvel Library')"
  grid=""
  for _ in $(seq 1 3000); do
    grid="$(app_ask text "window.__bench.gridAt > 0 ? (window.__bench.gridAt - window.__bench.answerAt).toFixed(0) : ''" || true)"
    [ -n "$grid" ] && break
    sleep 0.1
  done
  tiles="$(app_ask text "$CLICK")"
  click=""
  for _ in $(seq 1 3000); do
    click="$(app_ask text "window.__bench.shownAt > 0 ? window.__bench.shownAt.toFixed(0) : ''" || true)"
    [ -n "$click" ] && break
    sleep 0.1
  done
  app_shot "$WORK/library-$size.png"
  app_stop
  kill -TERM -- "-$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=""

  echo "$((size + 20)) releases answered, $tiles tiles shown; load average $(load_average)"
  echo "  answer → grid shown        ${grid:-none} ms   (target ≤ 1000 ms)"
  echo "  tile click → pack shown    ${click:-none} ms"
done
echo "window pictures in $WORK"

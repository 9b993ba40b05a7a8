#!/usr/bin/env bash
# Figures of the standalone application in its own window, under a virtual
# display of its own:
# - start to "ready": from the process's start to the page's "ready" message,
#   cold (fresh settings, web storage and caches each run) and warm (the same
#   folders again); the operating system's file cache is warm in both;
# - the page's script and style sheet in page/dist, raw and gzipped;
# - memory (RSS and PSS) of the application and its WebKit processes after
#   start, and after a 60 s drum take was loaded through the page's file
#   chooser (clicked, and the path typed, with xdotool).
# - the platform's floor beside it: bench/native/webview-floor.c, a bare GTK
#   window with a WebKitGTK view set up as the product's (nothing of the
#   product's native code), cold and warm in the same runs, with a page of one
#   line and with the product's page (page/dist) behind a stand-in bridge.
# The application is tests/app/AppWindowCheck: the standalone wrapper with
# the product's code, plus an observer that reports "ready" and answers where
# page elements are.
# Usage: bench/app-figures.sh [build folder] [runs]   (defaults: build/release, 5)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
RUNS="${2:-5}"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"

# Memory of a process and all its descendants, one line per process and a total:
# "<pid> <name> rss <KiB> pss <KiB>".
memory_of_tree() {
  local pids=("$1") i=0 pid kids total_rss=0 total_pss=0 rss pss name
  while [ "$i" -lt "${#pids[@]}" ]; do
    kids="$(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null || true)"
    for pid in $kids; do pids+=("$pid"); done
    i=$((i + 1))
  done
  for pid in "${pids[@]}"; do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    rss="$(awk '/^Rss:/{print $2}' "/proc/$pid/smaps_rollup")"
    pss="$(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup")"
    name="$(cat "/proc/$pid/comm")"
    # JUCE runs the web view's GTK side in a child forked from the application.
    tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q -- '--juce-gtkwebkitfork-child' && name="$name (web view)"
    printf '    %-28s rss %7d KiB  pss %7d KiB\n' "$name" "$rss" "$pss"
    total_rss=$((total_rss + rss)); total_pss=$((total_pss + pss))
  done
  printf '    %-28s rss %7d KiB  pss %7d KiB  (%.1f MiB / %.1f MiB)\n' "total" "$total_rss" "$total_pss" \
    "$(echo "$total_rss / 1024" | bc -l)" "$(echo "$total_pss / 1024" | bc -l)"
}

# Fresh settings, web storage and caches for the next start.
fresh_folders() {
  rm -rf "$WORK/state"
  mkdir -p "$WORK/state/tmp" "$WORK/state/home"
  export TMPDIR="$WORK/state/tmp" HOME="$WORK/state/home"
  export XDG_DATA_HOME="$WORK/state/data" XDG_CACHE_HOME="$WORK/state/cache" XDG_CONFIG_HOME="$WORK/state/config"
}

# One start inside its own D-Bus session; prints the ready time in ms.
if [ "${KESTRIN_FIGURES_STEP:-}" = start ]; then
  app_start >/dev/null
  # The page's own navigation times, placed on the process's clock.
  started="$(sed -n 's/^started //p' "$APP_OUT" | head -n 1)"
  page="$(app_ask text "(() => { const n = performance.getEntriesByType('navigation')[0] || {}; return [performance.timeOrigin, n.responseEnd || 0, n.domContentLoadedEventEnd || 0].join(' '); })()")"
  read -r origin response dcl <<< "$page"
  nav="$(echo "$origin - $started" | bc -l)"
  echo "$(sed -n 's/^shown //p' "$APP_OUT" | head -n 1) $(sed -n 's/^ready //p' "$APP_OUT" | head -n 1)" \
    "$nav $(echo "$nav + $response" | bc -l) $(echo "$nav + $dcl" | bc -l) $(sed -n 's/^holder //p' "$APP_OUT" | head -n 1)"
  app_stop
  exit 0
fi

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  app_work_folder app-figures
  build_app_check AppWindowCheck
  # shellcheck disable=SC2046
  cc -O2 -o "$WORK/webview-floor" "$ROOT/bench/native/webview-floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
  npx --prefix "$ROOT" tsx "$ROOT/bench/app-take.ts" "$WORK/take-60s.wav"
  export WORK RUNS
  echo "load average before: $(load_average)  ($(nproc) processors)"
  echo "page bundle (page/dist/assets):"
  for f in "$ROOT"/page/dist/assets/*.js "$ROOT"/page/dist/assets/*.css; do
    printf '  %-28s %8d bytes raw  %7d bytes gzipped (-9)\n' "$(basename "$f")" "$(wc -c < "$f")" "$(gzip -9c "$f" | wc -c)"
  done
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  echo "load average after: $(load_average)"
  exit 0
fi

summary() { # label, then values: min / median / max
  local label="$1"; shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "  %-18s min %7.1f  median %7.1f  max %7.1f ms  (%d runs:", label, v[1], m, v[NR], NR
    for (i = 1; i <= NR; i++) printf " %.1f", v[i]; print ")" }'
}

echo "start, in ms since the process started (cold: fresh settings, web storage and caches; warm: the same again):"
echo "  holder: the wrapper's processor and audio device made; window: the window with the editor shown;"
echo "  navigation: the web view starts loading the page; page-served: the page file has arrived; dom-ready: the page's script has run; ready: its \"ready\" message"
phases=(holder window navigation page-served dom-ready ready)
declare -A cold warm
start_once() {
  KESTRIN_FIGURES_STEP=start dbus-run-session -- bash "$0" "$BUILD" 2>>"$WORK/app.err" \
    | grep -m1 -E '^[0-9.]+ [0-9.]+ -?[0-9.]+ -?[0-9.]+ -?[0-9.]+ [0-9.]+$' || echo "0 0 0 0 0 0"
}
for _ in $(seq 1 "$RUNS"); do
  fresh_folders
  read -r shown ready nav served dom holder < <(start_once)
  cold[holder]+="$holder "; cold[window]+="$shown "; cold[navigation]+="$nav "; cold[page-served]+="$served "; cold[dom-ready]+="$dom "; cold[ready]+="$ready "
  read -r shown ready nav served dom holder < <(start_once)
  warm[holder]+="$holder "; warm[window]+="$shown "; warm[navigation]+="$nav "; warm[page-served]+="$served "; warm[dom-ready]+="$dom "; warm[ready]+="$ready "
done
for p in "${phases[@]}"; do summary "cold $p" ${cold[$p]}; done
for p in "${phases[@]}"; do summary "warm $p" ${warm[$p]}; done
# The floors hold at a load average below 2; above it the figures are inflated.
floor_line() { # label, floor ms, values
  local label="$1" floor="$2"; shift 2
  printf '%s\n' "$@" | sort -n | awk -v label="$label" -v floor="$floor" -v load="$(load_average)" '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    verdict = (m <= 0 ? "no figure: the runs did not report ready" : (m <= floor ? "met" : "NOT met"))
    printf "  %-18s median %7.1f ms  floor %d ms  %s  (load average %s)\n", label, m, floor, verdict, load }'
}
# The bare web view: one start per line, "window <ms> ready <ms>".
floor_once() {
  # The accessibility registry that D-Bus starts writes to the same output.
  dbus-run-session -- "$WORK/webview-floor" "$@" 2>>"$WORK/floor.err" | grep -E '^(window|ready) ' | tr '\n' ' ' \
    | sed -n 's/^window \([0-9.]*\) ready \([0-9.]*\).*/\1 \2/p' | grep . || echo "0 0"
}
declare -A floor
for _ in $(seq 1 "$RUNS"); do
  for page in empty ours; do
    args=(); [ "$page" = ours ] && args=(--page "$ROOT/page/dist")
    fresh_folders
    read -r shown ready < <(floor_once "${args[@]}")
    floor[cold-$page-window]+="$shown "; floor[cold-$page-ready]+="$ready "
    read -r shown ready < <(floor_once "${args[@]}")
    floor[warm-$page-window]+="$shown "; floor[warm-$page-ready]+="$ready "
  done
done
echo "the platform's floor: a bare GTK window with a WebKitGTK view (webview-floor), ms since its process started;"
echo "  empty: a page of one line that says ready; ours: page/dist's page behind a stand-in bridge"
for run in cold warm; do
  for page in empty ours; do
    summary "$run $page window" ${floor[$run-$page-window]}
    summary "$run $page ready" ${floor[$run-$page-ready]}
  done
done

echo "start to \"ready\" beside its floor:"
floor_line "cold ready" 1200 ${cold[ready]}
floor_line "warm ready" 800 ${warm[ready]}

echo "memory of the application and its WebKit processes:"
# The application itself, for comparison: it reports nothing, so it gets a fixed 10 s.
fresh_folders
APP="$BUILD/Kestrin_artefacts/Release/Standalone/Kestrin"
if [ -x "$APP" ]; then
  "$APP" > /dev/null 2>> "$WORK/app.err" &
  app_pid=$!
  sleep 10
  echo "  Kestrin (the application itself), 10 s after its start:"
  memory_of_tree "$app_pid"
  kill -INT "$app_pid"
  for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
fi
fresh_folders
app_start
for _ in $(seq 1 300); do [ "$(app_ask text "document.querySelector('[data-stats]') ? 1 : 0")" = 1 ] && break; sleep 0.1; done
app_click "$(by_text button Skip)" || true  # the guided tour of a first start
sleep 3
echo "  AppWindowCheck, started, with the first starter loop analysed:"
memory_of_tree "$APP_PID"

TAKE="$WORK/take-60s.wav"
app_choose_file "$TAKE"
loaded=""
for _ in $(seq 1 600); do
  state="$(app_ask text "[document.querySelector('[data-loaded-name]')?.textContent, document.querySelector('[data-tile=\"Hits\"] div:last-child')?.textContent, document.querySelector('[data-load-error]')?.textContent].join('|')")"
  case "$state" in
    take-60s.wav\|[0-9]*\|) loaded="$state"; break ;;
    take-60s.wav\|*\|?*) echo "  the take did not load: $state"; break ;;
  esac
  sleep 0.1
done
if [ -n "$loaded" ]; then
  sleep 3
  echo "  after loading the 60 s take (take-60s.wav, $(IFS='|' read -r _ hits _ <<< "$loaded"; echo "$hits") hits):"
  memory_of_tree "$APP_PID"
  import -window root "$WORK/take-loaded.png"
else
  echo "  the 60 s take did not load (last page state: ${state:-none}); see $WORK"
  import -window root "$WORK/take-failed.png"
fi
app_stop

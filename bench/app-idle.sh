#!/usr/bin/env bash
# What the standalone application costs while nothing happens: CPU seconds
# per minute of its whole process tree (the application, its web-view child
# and WebKit's web and network processes), from utime + stime in /proc,
# after the first start's starter loop is loaded and analysed, with the
# guided tour open (as a first start shows it) and then closed. Each figure is
# printed beside its floor (2 % of one core with the tour closed, 3 % open)
# and with the load average, since other work on the machine inflates it.
# The application is tests/app/AppWindowCheck (the standalone wrapper with the
# product's code and an observer that answers only when asked).
# Usage: bench/app-idle.sh [build folder] [seconds per window]   (defaults: build/release, 30)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
SECONDS_PER_WINDOW="${2:-30}"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"

# The process and all its descendants, one pid a line.
tree_of() {
  local pids=("$1") i=0 pid
  while [ "$i" -lt "${#pids[@]}" ]; do
    for pid in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null || true); do pids+=("$pid"); done
    i=$((i + 1))
  done
  printf '%s\n' "${pids[@]}"
}

# "<pid> <ticks> <name>" for each process of the tree (utime + stime, fields 14 and 15).
ticks_of_tree() {
  local pid stat name
  for pid in $(tree_of "$1"); do
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
    name="$(cat "/proc/$pid/comm")"
    tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q -- '--juce-gtkwebkitfork-child' && name="$name(web-view)"
    echo "$pid $(echo "${stat##*) }" | awk '{print $12 + $13}') $name"
  done
}

# Usage: measure LABEL FLOOR_PERCENT — CPU of the tree over the window, per process and in all.
measure() {
  local label="$1" floor="$2" before after hz
  hz="$(getconf CLK_TCK)"
  before="$(ticks_of_tree "$APP_PID")"
  local load_before; load_before="$(load_average)"
  sleep "$SECONDS_PER_WINDOW"
  after="$(ticks_of_tree "$APP_PID")"
  echo "$label (${SECONDS_PER_WINDOW} s; load average $load_before at the start, $(load_average) at the end):"
  awk -v hz="$hz" -v secs="$SECONDS_PER_WINDOW" -v floor="$floor" '
    NR == FNR { b[$1] = $2; next }
    { d = $2 - ($1 in b ? b[$1] : 0); total += d
      printf "    %-34s %6.2f CPU-s/min  %5.2f %% of one core\n", $3 " (" $1 ")", d / hz * 60 / secs, d / hz / secs * 100 }
    END { pct = total / hz / secs * 100
      printf "  whole tree: %.2f CPU-s per minute = %.2f %% of one core   (floor %.2f CPU-s/min = %s %%)  %s\n",
        total / hz * 60 / secs, pct, floor * 0.6, floor, (pct <= floor ? "met" : "NOT met") }
  ' <(echo "$before") <(echo "$after")
}

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  app_work_folder app-idle
  build_app_check AppWindowCheck
  export WORK SECONDS_PER_WINDOW
  echo "load average before: $(load_average)  ($(nproc) processors)"
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  echo "load average after: $(load_average)"
  exit 0
fi

mkdir -p "$WORK/state/home"
export HOME="$WORK/state/home" XDG_CONFIG_HOME="$WORK/state/config"
app_start
for _ in $(seq 1 300); do [ "$(app_ask text "document.querySelector('[data-stats]') ? 1 : 0")" = 1 ] && break; sleep 0.1; done
tour="$(app_ask text "$(by_text button Skip) ? 1 : 0")"
sleep 3 # the analysis and the first renders settle
if [ "$tour" = 1 ]; then
  measure "idle, starter loop loaded, guided tour open" 3
  app_click "$(by_text button Skip)"
  sleep 3
else
  echo "  (no guided tour at this start: tour-open figure skipped)"
fi
measure "idle, starter loop loaded, guided tour closed" 2
app_stop

#!/usr/bin/env bash
# Editor drags in the standalone application's own window (WebKitGTK under a
# virtual display of its own), on the 60 s take loaded through the page's
# file chooser: for each gesture the main-thread CPU of the web process per
# pointer move (its scheduler run time) and the page's frame intervals while
# the gesture ran, beside the baseline (the same moves where nothing reacts)
# and beside the floors a 60 Hz display sets: at most 8 ms of CPU per move,
# frame p95 at most 16.7 ms.
# Pointer moves come from xdotool at about 60 a second. Prints figures;
# asserts nothing about speed. Leaves a screenshot of the window after the
# drags in the work folder. The work at a drag's release (the file built
# once, an audio render) is printed apart from the moves, and the note drag's
# floor: the rescale of every Pocket dot that its moves force
# (bench/drag-floor.js), with no edit behind it.
# Usage: bench/app-drags.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"
MOVES=90
CPU_FLOOR=8
P95_FLOOR=16.7
# WebKit gives the page whole milliseconds (performance.now() and frame
# times), so frames that keep time read 16 or 17 ms.
FRAME_SLACK=1

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  app_work_folder app-drags
  build_app_check AppWindowCheck
  npx --prefix "$ROOT" tsx "$ROOT/bench/app-take.ts" "$WORK/take-60s.wav"
  export WORK
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)  ($(nproc) processors)"
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

mkdir -p "$WORK/state/tmp" "$WORK/state/home"
export TMPDIR="$WORK/state/tmp" HOME="$WORK/state/home"
app_start
for _ in $(seq 1 300); do [ "$(app_ask text "document.querySelector('[data-stats]') ? 1 : 0")" = 1 ] && break; sleep 0.1; done
app_click "$(by_text button Skip)" || true  # the guided tour of a first start

app_choose_file "$WORK/take-60s.wav"
loaded=""
for _ in $(seq 1 600); do
  state="$(app_ask text "[document.querySelector('[data-loaded-name]')?.textContent, document.querySelector('[data-tile=\"Hits\"] div:last-child')?.textContent].join('|')")"
  case "$state" in take-60s.wav\|[0-9]*) loaded="$state"; break ;; esac
  sleep 0.1
done
[ -n "$loaded" ] || { echo "the take did not load (${state:-no answer})"; app_stop; exit 1; }
sleep 2

# The web process: the WebKit process of the application's tree that draws the page.
pids=("$APP_PID"); i=0
while [ "$i" -lt "${#pids[@]}" ]; do
  for p in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null || true); do pids+=("$p"); done
  i=$((i + 1))
done
WEB=""
for p in "${pids[@]}"; do [ "$(cat /proc/"$p"/comm 2>/dev/null)" = WebKitWebProces ] && WEB="$p"; done
[ -n "$WEB" ] || { echo "no WebKit web process"; app_stop; exit 1; }
echo "60 s take: ${loaded#*|} hits; $MOVES pointer moves per gesture; web process $WEB"
echo "floors: $CPU_FLOOR ms main-thread CPU per move, frame p95 $P95_FLOOR ms; load average $(cut -d' ' -f1-3 /proc/loadavg)"
cpu_ns() { cut -d' ' -f1 "/proc/$WEB/task/$WEB/schedstat"; }

# Frame times, and the export publications ("exportState" messages) counted at the bridge.
FRAMES_ON="(() => { const b = window.__JUCE__ && window.__JUCE__.backend; if (b && !b.__counting) { const send = b.emitEvent; b.emitEvent = function (id, m) { if (m && m.type === 'exportState') { window.__exports += 1; window.__exported = m.filename; } return send.call(this, id, m); }; b.__counting = true; } window.__exports = 0; window.__frames = []; window.__framesOn = true; const tick = (t) => { window.__frames.push(t); if (window.__framesOn) requestAnimationFrame(tick); }; requestAnimationFrame(tick); return 'on'; })()"
FRAMES_OFF="(() => { window.__framesOn = false; const f = window.__frames; const g = f.slice(1).map((t, i) => t - f[i]).sort((a, b) => a - b); const q = (p) => g[Math.min(g.length - 1, Math.floor(p * (g.length - 1)))] || 0; return [g.length, q(0.5), q(0.95), g[g.length - 1] || 0, g.filter((x) => x > 50).length, window.__exports].map((x) => +x.toFixed(1)).join(' '); })()"

# Usage: gesture NAME PRESS(0|1) X Y DX DY SHAPE [SETTLE] — SHAPE "wave" goes out and back
# along (DX, DY) and back again; "arc" goes out along DX and back, drifting by DY.
# SETTLE: seconds counted after the last move (0.2), for work done at the release.
gesture() {
  local name="$1" press="$2" x="$3" y="$4" dx="$5" dy="$6" shape="$7" settle="${8:-0.2}" args before moved after frames
  read -r -a args < <(python3 - "$x" "$y" "$dx" "$dy" "$shape" "$MOVES" <<'PY'
import math, sys
x, y, dx, dy = (float(v) for v in sys.argv[1:5])
shape, n = sys.argv[5], int(sys.argv[6])
out = []
for k in range(1, n + 1):
    if shape == 'wave':
        s = math.sin(k / n * math.pi * 2)
        px, py = x + dx * s, y + dy * s
    else:
        px, py = x + dx * math.sin(k / n * math.pi), y + dy * k / n
    out += ['mousemove', str(round(px)), str(round(py)), 'sleep', '0.016']
print(' '.join(out))
PY
)
  xdotool mousemove --sync "$x" "$y"
  sleep 0.3
  app_ask text "$FRAMES_ON" > /dev/null
  before="$(cpu_ns)"
  if [ "$press" = 1 ]; then
    xdotool mousedown 1 "${args[@]}"
    moved="$(cpu_ns)"
    xdotool mouseup 1
  else
    xdotool "${args[@]}"
    moved="$(cpu_ns)"
  fi
  sleep "$settle"
  after="$(cpu_ns)"
  frames="$(app_ask text "$FRAMES_OFF")"
  read -r n med p95 max over exports <<< "$frames"
  cpu="$(echo "($moved - $before) / $MOVES / 1000000" | bc -l)"
  release="$(echo "($after - $moved) / 1000000" | bc -l)"
  local once=ok
  [ "$exports" -le $((n + 2)) ] || once='TOO MANY'
  printf '%-30s main thread CPU %6.1f ms/move (floor %s) %s  frames %4s  median %5s  p95 %5s ms (floor %s) %s  max %6s ms  over 50 ms: %s  exports %s (at most one a frame and the end: %s)  release %.1f ms  (load %s)\n' \
    "$name" "$cpu" "$CPU_FLOOR" "$(verdict "$cpu" "$CPU_FLOOR")" "$n" "$med" "$p95" "$P95_FLOOR" "$(verdict "$p95" "$P95_FLOOR + $FRAME_SLACK")" \
    "$max" "$over" "$exports" "$once" "$release" "$(cut -d' ' -f1 /proc/loadavg)"
}

verdict() { # value, floor (frame times get the clock's slack) → "ok" or "OVER"
  if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo 'ok  '; else echo OVER; fi
}

centre() { # page script → "x y" of the element's centre on screen
  local r x y w h
  r="$(app_ask rect "$1")"
  [ -n "$r" ] && [ "$r" != none ] || { echo "no element: $1" >&2; return 1; }
  read -r x y w h <<< "$r"
  echo "$((x + w / 2)) $((y + h / 2))"
}

# The note drag's floor: the Pocket's rescale alone, written straight to the
# dots once a frame with nothing else changing (one line for the driver).
FLOOR_JS="$(sed '1,/\*\//d' "$ROOT/bench/drag-floor.js" | tr '\n' ' ')"
floor() { # label
  local before dots
  before="$(cpu_ns)"
  dots="$(app_ask text "($FLOOR_JS)($MOVES)")"
  sleep 1.6  # 90 frames at 60 a second, without asking the page meanwhile
  for _ in $(seq 1 100); do [ "$(app_ask text 'window.__floorDone')" = true ] && break; sleep 0.1; done
  printf '%-30s main thread CPU %6.1f ms/frame (%s dots)  (load %s)\n' "$1" \
    "$(echo "($(cpu_ns) - $before) / $MOVES / 1000000" | bc -l)" "$dots" "$(cut -d' ' -f1 /proc/loadavg)"
}
read -r tx ty < <(centre "document.querySelector('[data-editor=transients]')")
r="$(app_ask rect "document.querySelector('[data-editor=transients]')")"; read -r _ _ tw _ <<< "$r"
gesture "baseline (moves, no reaction)" 0 "$((tx - tw / 2))" "$((ty - 120))" "$tw" 0 arc
read -r x y < <(centre "document.querySelector('[data-editor=transients] [data-hit=\"200\"] rect')")
gesture "Transients velocity drag" 1 "$x" "$((y + 25))" 0 -40 wave
read -r tx ty < <(centre "document.querySelector('[data-editor=transients]')")
gesture "Transients hover sweep" 0 "$((tx - tw / 2))" "$ty" "$tw" 0 arc
read -r x y < <(centre "document.querySelector('[data-editor=pocket] [data-hit=\"200\"]')")
gesture "Pocket nudge drag" 1 "$x" "$y" 0 -30 wave
read -r x y < <(centre "document.querySelector('[data-editor=midi-out] [data-note=\"100\"]')")
gesture "MIDI Out note drag" 1 "$((x - 1))" "$y" 60 0 arc
# That drag's floor: the rescale its moves force on every dot.
floor "  its floor: the rescale alone"
r="$(app_ask rect "document.querySelector('[data-editor=midi-out]')")"; read -r rx ry rw rh <<< "$r"
gesture "MIDI Out lasso" 1 "$((rx + 100))" "$((ry + 2))" 500 78 arc
xdotool mousemove --sync "$((rx + rw - 3))" "$((ry + 3))" click 1
# With an audio export chosen, a groove edit also re-renders the 60 s WAV; the
# drag ends away from its start, so the render at the release is a new file.
choose_map() {
  app_ask text "(() => { const s = document.querySelector('select[aria-label=\"Export Map\"]'); s.value = '$1'; s.dispatchEvent(new Event('change', { bubbles: true })); return s.value; })()"
}
app_ask text "$FRAMES_ON" > /dev/null
[ "$(choose_map wav-both)" = wav-both ] || echo "the export choice did not take"
# The choice's first render is published (a WAV file name) before the drag begins.
for _ in $(seq 1 300); do case "$(app_ask text 'window.__exported')" in *.wav) break ;; esac; sleep 0.1; done
sleep 0.5
read -r x y < <(centre "document.querySelector('[data-editor=pocket] [data-hit=\"200\"]')")
gesture "Pocket nudge, WAV export" 1 "$x" "$y" 0 -30 arc 2
choose_map gm > /dev/null
sleep 1
app_click "$(by_text button '✂ Trim')"
sleep 0.5
r="$(app_ask rect "document.querySelector('[data-role=trim-drawing]')")"; read -r mx my _ _ <<< "$r"
gesture "Trim handle drag" 1 "$((mx + 2))" "$((my + 30))" 400 0 arc
xdotool mousemove --sync 1 1
sleep 0.5
app_shot "$WORK/after-drags.png"
echo "screenshot: $WORK/after-drags.png"
app_stop

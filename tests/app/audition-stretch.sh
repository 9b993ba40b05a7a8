#!/usr/bin/env bash
# The audition at a changed tempo in the real app window (WebKitGTK under a
# virtual display): the starter loop goes to the native stretch job, the
# answer comes back through the web view, and the mix the page then hands
# the processor is that answer (at unity levels, held below 0.98, 16-bit),
# playing. Chromium's browser tests cover the same road with a fake backend.
# Usage: tests/app/audition-stretch.sh <build folder> [full]
#   full: every case of the benchmark (bench/app-audition.sh prints them).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
MODE="${2:-quick}"
. "$HERE/lib.sh"
app_work_folder "app-audition-$MODE"

build_app_check AuditionStretchCheck

OUT="$WORK/out.txt"
: > "$OUT"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  "$1" "$4" > "$2" 2>"$2.err" &
  pid=$!
  for _ in $(seq 1 3100); do
    grep -q "^done\|^failed" "$2" && { import -window root "$3" 2>/dev/null || true; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$WORK/AuditionStretchCheck" "$OUT" "$WORK/window.png" "$MODE"

if [ "$MODE" = full ]; then
  cat "$OUT"
  exit 0
fi
grep -v '^case ' "$OUT" || true
status=0
if ! grep -q '^done' "$OUT"; then
  echo "FAILED: the audition did not finish"; status=1
  grep "^page error\|^stretchAudio\|^host emitted" "$OUT.err" | tail -n 8 | cut -c1-400 || true
fi
python3 - "$OUT" <<'PY' || status=1
import json, re, sys
lines = open(sys.argv[1]).read().splitlines()
cases = [json.loads(l[5:]) for l in lines if l.startswith('case ')]
matches = [l for l in lines if l.startswith('native match ')]
if not cases:
    sys.exit('FAILED: no audition was played')
c = cases[0]
for key in ('requestArrived', 'resultEmitted', 'bufferArrived', 'playArrived', 'playing'):
    if not isinstance(c.get(key), (int, float)) or c[key] < 0:
        sys.exit(f'FAILED: the native road has no "{key}" step: {c}')
if not c['resultEmitted'] < c['bufferArrived'] < c['playArrived'] <= c['playing']:
    sys.exit(f'FAILED: the steps came out of order: {c}')
m = re.match(r'native match .*: (\S+) over (\d+) frames \(result (\d+), mix (\d+)', matches[0] if matches else '')
if not m:
    sys.exit('FAILED: the mix was not compared with the stretch result')
worst, frames, result, mix = float(m.group(1)), *map(int, m.group(2, 3, 4))
if result != mix or worst > 2 / 32768:
    sys.exit(f'FAILED: the mix that plays is not the native stretch result ({matches[0]})')
print(f"ok: the starter at ratio {c['ratio']:.3f} played the native stretch answer ({result} frames), "
      f"{c['playing']:.0f} ms from the press")
PY
exit $status

#!/usr/bin/env bash
# The audition's native stretch road in the real app window (WebKitGTK under
# a virtual display), timed step by step on one wall clock: the starter loop
# at 0.8 and 1.25, the 16 s loop cut from a 60 s take captured through the
# processor at 0.8 and 1.25, and the full 60 s take at 0.5. Prints figures;
# asserts nothing about speed.
# Usage: bench/app-audition.sh [build folder] [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/release}"
RUNS="${2:-1}"
for run in $(seq 1 "$RUNS"); do
  echo "== run $run of $RUNS; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  bash "$ROOT/tests/app/audition-stretch.sh" "$BUILD" full > /dev/null 2>&1 || true
  OUT="$BUILD/app-audition-full/out.txt"
  echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 - "$OUT" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
cases = [json.loads(l[5:]) for l in lines if l.startswith('case ')]
matches = [l for l in lines if l.startswith('native match ')]
def ms(c, k):
    v = c.get(k)
    return v if isinstance(v, (int, float)) and v >= 0 else None
def span(c, a, b):
    x, y = ms(c, a), ms(c, b)
    return f'{y - x:6.0f}' if x is not None and y is not None else '     -'
print('ms; host steps are the editor\'s message thread, page steps the web view\'s')
print(f'{"case":<22}{"press→req":>10}{"→host":>7}{"job":>7}{"→page":>7}{"page":>6}{"send":>6}{"→host":>7}{"→play":>7}{"TOTAL":>7}'
      f'{"stall:req":>10}{"answer":>7}{"play":>6}  sizes MB (request, answer, mix)')
for c in cases:
    gaps = c.get('gaps', [])
    emitted = ms(c, 'resultEmitted') or 0
    after = max([b - a for a, b in gaps if b > emitted], default=0)
    label = f'{c["label"]} {c["ratio"]:.3f}'
    total = ms(c, 'playing')
    print(f'{label:<22}{ms(c, "requestSentEnd") or 0:10.0f}{span(c, "requestSentEnd", "requestArrived"):>7}'
          f'{span(c, "requestArrived", "resultEmitted"):>7}{span(c, "resultEmitted", "answerEvent"):>7}'
          f'{span(c, "answerEvent", "bufferSent"):>6}{span(c, "bufferSent", "bufferSentEnd"):>6}'
          f'{span(c, "bufferSentEnd", "bufferArrived"):>7}{span(c, "bufferArrived", "playing"):>7}'
          f'{(f"{total:7.0f}" if total is not None else "   none")}'
          f'{c.get("stallToRequest") or 0:10.0f}{after:7.0f}{c.get("stallPlaying") or 0:6.0f}'
          f'  {c["requestSize"] / 1e6:.1f}, {c["answerSize"] / 1e6:.1f}, {c["bufferSize"] / 1e6:.1f}')
print('columns: press→req = press to "stretchAudio" handed to the bridge; →host = until the host has it;')
print('  job = host: stretch job and emitting "ksStretchResult"; →page = until the page\'s result event (the web')
print('  view\'s parse included); page = answer read, mixed and written; send = the bridge taking "previewBuffer";')
print('  →host = until the host has it; →play = host decodes it and plays; TOTAL = press to the host playing.')
print('  stall = the page\'s longest main-thread gap: from the press to the request, after the answer was')
print('  emitted, and in the 1.5 s of playing that follow.')
print()
print('press → "previewPlay" handed to the bridge, ms (floor 60 ms again at a ratio already stretched, or at the loop\'s own tempo):')
for c in cases:
    again = c['label'].endswith(('again', 'unity'))
    sent = ms(c, 'playSent')
    figure = f'{sent:7.0f}' if sent is not None else '   none'
    verdict = ('met' if sent is not None and sent <= 60 else 'NOT met') if again else '(first stretch at this ratio: no floor)'
    print(f'  {c["label"]:<18} ratio {c["ratio"]:.3f} {figure} ms   {verdict}')
for m in matches:
    print(m)
if not any(l.startswith('done') for l in lines):
    print('run did not finish:', [l for l in lines if l.startswith('failed')])
PY
done

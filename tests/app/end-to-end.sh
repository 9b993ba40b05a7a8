#!/usr/bin/env bash
# The road of one capture through the real plug-in editor and its web view
# under a virtual display: capture from the page, a cut and analysed loop,
# the export and its MIDI notes, an edit, then a saved and restored session.
# Usage: tests/app/end-to-end.sh <build folder>
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
app_work_folder app-end-to-end

build_app_check EndToEndCheck

OUT="$WORK/out.txt"
set +e
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- \
  timeout -s INT 300 "$WORK/EndToEndCheck" > "$OUT" 2> "$OUT.err"
rc=$?
set -e
cat "$OUT"
if [ $rc -ne 0 ] || ! grep -q '^ok: the restored page' "$OUT"; then
  echo "FAILED: end-to-end check ended with status $rc; its diagnostics:"
  grep -v "dbus-daemon\|SpiRegistry\|^ALSA lib" "$OUT.err" | tail -n 20 | cut -c1-400 || true
  exit 1
fi
echo "ok: one capture end to end, through a saved and restored session"

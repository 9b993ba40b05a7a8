#!/usr/bin/env bash
# A new plug-in editor in a host: from the host asking for the editor to the
# page painted, read from the screen (bench/native/EditorOpenBench.cpp). The
# host loads the built VST3 module, runs its audio thread, and opens and
# closes the editor again and again; each open builds a new editor, web view
# and page, as JUCE's plug-in host does. Two host processes in turn: cold
# (fresh web storage, caches and temporary folder) and warm (the same folders
# again). Each figure is printed beside the 1 s floor with the load average.
# Usage: bench/editor-open.sh [build folder] [opens per host]   (defaults: build/release, 5)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HERE="$ROOT/tests/app"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
OPENS="${2:-5}"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"

BENCH="$BUILD/bench/native/KestrinEditorOpenBench_artefacts/Release/KestrinEditorOpenBench"
BUNDLE="$BUILD/Kestrin_artefacts/Release/VST3/Kestrin.vst3"

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  [ -x "$BENCH" ] && [ -d "$BUNDLE" ] || { echo "build first: $BENCH and $BUNDLE are needed"; exit 1; }
  app_work_folder editor-open
  export WORK OPENS
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)  ($(nproc) processors)"
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry\|ALSA lib" >&2)
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

# The web view's helper and WebKit's files stay inside the work folder.
mkdir -p "$WORK/home"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config"
for run in cold warm; do
  echo "$run host ($OPENS opens; ms from the host asking for the editor):"
  timeout -k 5 300 "$BENCH" "$BUNDLE" "$OPENS" 2>> "$WORK/bench.err" | sed 's/^/  /' || echo "  the host did not finish; see $WORK/bench.err"
done

#!/usr/bin/env bash
# Runs Kestrin inside Ardour (see daw_check.py). Usage: tests/daw/run.sh <build folder>
# Exit status: 0 passed, 1 failed, 77 skipped because the machine lacks something.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
BUNDLE="$BUILD/Kestrin_artefacts/Release/VST3/Kestrin.vst3"
[ -d "$BUNDLE" ] || BUNDLE="$(find "$BUILD/Kestrin_artefacts" -maxdepth 3 -name Kestrin.vst3 -type d | head -1)"
# A hard bound on the whole run; the check bounds each of its own waits.
exec timeout -k 10 600 /usr/bin/python3 -B "$HERE/daw_check.py" "${BUNDLE:-$BUILD/Kestrin.vst3}" "$BUILD/daw-test"

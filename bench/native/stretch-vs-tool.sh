#!/usr/bin/env bash
# The stretch job beside the rubberband command-line tool on one, two and all
# cores (taskset), seconds per job for a 16-second stereo loop at ratios 0.5,
# 0.8, 1.25 and 2. Both run on the same cores in the same run; the load
# average is printed with each table, since other work on the machine shows
# in the figures.
# Usage: bench/native/stretch-vs-tool.sh [runs per figure, default 3]
#        (build first: scripts/build.sh; build folder: build/release or $KESTRIN_BUILD_DIR)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${KESTRIN_BUILD_DIR:-$ROOT/build/release}"
BENCH="$BUILD/bench/native/KestrinStretchBench"
RUNS="${1:-3}"

[ -x "$BENCH" ] || { echo "no $BENCH: build first (scripts/build.sh)" >&2; exit 1; }
command -v rubberband >/dev/null || echo "rubberband (package rubberband-cli) is not installed: the tool's column stays empty" >&2
command -v taskset >/dev/null || { echo "taskset (package util-linux) is needed" >&2; exit 1; }

ALL="$(nproc)"
for CORES in "0" "0-1" "0-$((ALL - 1))"; do
  echo "== taskset -c $CORES"
  taskset -c "$CORES" "$BENCH" "$RUNS"
  echo
done

#!/usr/bin/env bash
# Builds the page, then both deliverables, the tests and the benchmarks.
# Usage: scripts/build.sh [Release|Debug]   (build folder: build/<config>, or $KESTRIN_BUILD_DIR)
set -Eeuo pipefail
STEP="start"
trap 'rc=$?; echo "build: step \"$STEP\" failed (exit $rc): $BASH_COMMAND" >&2' ERR
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CONFIG="${1:-Release}"
BUILD="${KESTRIN_BUILD_DIR:-$ROOT/build/${CONFIG,,}}"
JOBS="${KESTRIN_JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"   # also speeds up juceaide, built during configure
# Shared by every clone on this machine, so a fresh clone builds from the cache.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrin-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths below the checkout are hashed relative to it, so clones share hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"

STEP="analysis kernels (C++ to WebAssembly with clang and wasm-ld)"
(cd "$ROOT" && node page/engine/wasm/compile.mjs >/dev/null)

STEP="page (vite build)"
(cd "$ROOT" && npx vite build --logLevel warn)

STEP="native configure (cmake)"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$CONFIG" >/dev/null
fi
STEP="native build"
cmake --build "$BUILD" --parallel "$JOBS"

#!/usr/bin/env bash
# Builds the native tests with Debian's clang under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer, and runs them with
# CTest. Usage: scripts/sanitize.sh [asan|tsan]...   (default: both)
# Build folders: build/asan and build/tsan. Any sanitizer report fails the run.
set -Eeuo pipefail
STEP="start"
trap 'rc=$?; echo "sanitize: step \"$STEP\" failed (exit $rc): $BASH_COMMAND" >&2' ERR
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${KESTRIN_JOBS:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrin-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

STEP="set-up"
bash "$ROOT/scripts/setup.sh" >/dev/null
if [ ! -f "$ROOT/page/dist/plugin.html" ]; then
  STEP="page (the resource table needs it)"
  (cd "$ROOT" && node page/engine/wasm/compile.mjs >/dev/null && npx vite build --logLevel warn)
fi

# What is built and run under the sanitizers: the unit tests. The host
# checks load the plug-in, which is built without sanitizers; they run in the
# normal suite. Tests are selected by the label of the target that builds
# them, so a test of another target is never asked for here.
targets=(KestrinTests)
labels="^($(IFS='|'; echo "${targets[*]}"))\$"

failed=()
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined" ;;
    tsan) flags="-fsanitize=thread" ;;
    *) echo "sanitize: unknown kind $kind (asan or tsan)" >&2; exit 2 ;;
  esac
  BUILD="$ROOT/build/$kind"
  STEP="$kind configure"
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
  fi
  STEP="$kind build"
  cmake --build "$BUILD" --target "${targets[@]}" --parallel "$JOBS"

  mkdir -p "$BUILD/tmp"
  # ALSA's plug-in loading crawls under TSan's dlopen hook; the tests open no
  # sound card, so an empty configuration serves them.
  : > "$BUILD/tmp/empty-alsa.conf"
  STEP="$kind tests"
  start=$SECONDS
  if ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0" \
     UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
     TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
     ALSA_CONFIG_PATH="$BUILD/tmp/empty-alsa.conf" \
     ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -L "$labels" --no-tests=error; then
    echo "sanitize: $kind passed ($((SECONDS - start)) s of tests)"
  else
    echo "sanitize: $kind FAILED ($((SECONDS - start)) s of tests)"
    failed+=("$kind")
  fi
done
STEP="summary"
if [ ${#failed[@]} -gt 0 ]; then echo "sanitize: failed: ${failed[*]}"; exit 1; fi
echo "sanitize: all passed"

#!/usr/bin/env bash
# Sets up, builds and runs every test: native (CTest), page (Vitest),
# type check, and browser tests (Debian's chromium). Exits non-zero on any failure.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh || { echo "test: set-up failed (see the step named above)" >&2; exit 1; }
bash scripts/build.sh Release || { echo "test: build failed (see the step named above)" >&2; exit 1; }

BUILD="$ROOT/build/release"
mkdir -p "$BUILD/tmp"
failed=()
summary=()

step() {
  local name="$1"; shift
  echo; echo "== $name"
  local start=$SECONDS
  if "$@"; then summary+=("ok     $name ($((SECONDS - start)) s)")
  else summary+=("FAILED $name ($((SECONDS - start)) s)"); failed+=("$name"); fi
}

step "native tests (ctest)" ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
# The same unit tests once more, all in one process in their declared order:
# ctest gives each test a process of its own, which hides a test that leaves
# something behind for the next. Same environment as ctest gives them (see
# tests/native/CMakeLists.txt); none needs a display. Every test runs here.
one_process_step() {
  mkdir -p "$BUILD/tmp/config"
  TMPDIR="$BUILD/tmp" XDG_CONFIG_HOME="$BUILD/tmp/config" \
    timeout 900 "$BUILD/tests/native/KestrinTests" --gtest_brief=1
}
step "native tests in one process (KestrinTests)" one_process_step
step "page tests (vitest)" npx vitest run
step "type check (tsc)" npx tsc --noEmit -p tsconfig.json
if [ -f tests/browser/run.mjs ]; then
  step "browser tests (chromium)" node tests/browser/run.mjs
fi
if [ -x tests/app/run.sh ]; then
  step "app window (Xvfb)" bash tests/app/run.sh "$BUILD"
fi
if [ -f tests/app/end-to-end.sh ]; then
  step "end to end: capture, export, saved session (Xvfb)" bash tests/app/end-to-end.sh "$BUILD"
fi
if [ -f tests/app/audio-formats.sh ]; then
  step "app window audio formats (Xvfb)" bash tests/app/audio-formats.sh "$BUILD"
fi
if [ -f tests/app/audition-stretch.sh ]; then
  step "app window audition stretch (Xvfb)" bash tests/app/audition-stretch.sh "$BUILD"
fi
if [ -f tests/app/library-service.sh ]; then
  step "app window with a misbehaving library service (Xvfb)" bash tests/app/library-service.sh "$BUILD"
fi
if [ -f tests/app/user-hand.sh ]; then
  step "app window as a user's hand: drops, page menu, reload, Options menu (Xvfb)" bash tests/app/user-hand.sh "$BUILD"
fi
# The plug-in inside Ardour; exit status 77 means the machine lacks what it needs.
daw_step() {
  bash tests/daw/run.sh "$BUILD"
  local rc=$?
  if [ $rc -eq 77 ]; then summary+=("SKIPPED DAW test (Ardour): see the reason above"); return 0; fi
  return $rc
}
step "DAW (Ardour under Xvfb)" daw_step

echo; echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"

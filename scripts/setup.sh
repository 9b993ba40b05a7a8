#!/usr/bin/env bash
# Installs everything the project needs from Debian's packages and the npm registry.
# Idempotent: a second run only checks stamps and exits in seconds.
set -Eeuo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="$ROOT/.cache"
mkdir -p "$CACHE"

# Every failure names the step it happened in; nothing exits silently.
STEP="start"
trap 'rc=$?; echo "setup: step \"$STEP\" failed (exit $rc): $BASH_COMMAND" >&2' ERR

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# Prints the listed packages that are not fully installed. dpkg-query exits
# non-zero when any name is unknown to dpkg, which is exactly the fresh-machine
# case, so its status is not an error here.
missing_packages() {
  local status
  status=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  local p
  for p in "$@"; do
    grep -qxF "$p install ok installed" <<<"$status" || echo "$p"
  done
}

install_packages() {
  STEP="Debian packages"
  local wanted missing
  mapfile -t wanted < <(sed 's/#.*//' "$ROOT/scripts/apt-packages.txt" | tr -s ' \t' '\n' | sed '/^$/d')
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    STEP="apt-get update"
    $SUDO apt-get update -qq
    STEP="apt-get install"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

install_packages
# Lets a test run the package step alone with stand-in commands.
if [ "${1:-}" = "--packages-only" ]; then exit 0; fi

STEP="JUCE source"
# JUCE 8.0.6 from Debian's source package (trixie), through a private apt
# configuration so the system's sources are never touched.
JUCE_VERSION="8.0.6+ds-2"
JUCE_DIR="$CACHE/juce-8.0.6"
# Our own small patches on top of Debian's (scripts/patches); the stamp names
# them, so a changed patch set unpacks the tree afresh.
patch_sum=$(cat "$ROOT"/scripts/patches/*.patch 2>/dev/null | sha256sum | cut -d' ' -f1)
if [ "$(cat "$JUCE_DIR/.complete" 2>/dev/null)" != "$patch_sum" ]; then
  APTDIR="$CACHE/apt"
  mkdir -p "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial" "$APTDIR/parts" "$CACHE/juce-src"
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$mirror" ]; then
    echo "setup: step \"$STEP\" failed: no URIs: line in /etc/apt/sources.list.d/debian.sources to fetch JUCE from" >&2
    exit 1
  fi
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$APTDIR/sources.list"
  APTOPTS=(-o "Dir::Etc::SourceList=$APTDIR/sources.list" -o "Dir::Etc::SourceParts=$APTDIR/parts"
           -o "Dir::State::Lists=$APTDIR/lists" -o "Dir::Cache=$APTDIR/cache" -o "APT::Sandbox::User=root")
  if [ ! -f "$CACHE/juce-src/juce_8.0.6+ds-2.dsc" ]; then
    apt-get "${APTOPTS[@]}" update -qq
    (cd "$CACHE/juce-src" && apt-get "${APTOPTS[@]}" source --download-only "juce=$JUCE_VERSION")
  fi
  rm -rf "$JUCE_DIR"
  # apt has checked the files against the signed index; dpkg-source only unpacks.
  (cd "$CACHE/juce-src" && dpkg-source --no-check -x juce_8.0.6+ds-2.dsc "$JUCE_DIR" >/dev/null)
  for p in "$ROOT"/scripts/patches/*.patch; do
    [ -e "$p" ] && patch -s -p1 -d "$JUCE_DIR" < "$p"
  done
  echo "$patch_sum" > "$JUCE_DIR/.complete"
fi

# Node packages from the committed lock file.
STEP="npm ci"
command -v npm >/dev/null || { echo "setup: step \"$STEP\" failed: npm is not installed" >&2; exit 1; }
stamp="$CACHE/npm.stamp"
want=$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)
if [ ! -d "$ROOT/node_modules" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  (cd "$ROOT" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
echo "setup: done"

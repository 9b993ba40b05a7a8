#!/usr/bin/env bash
# Installs everything the project needs from Debian's packages and the npm registry.
# Idempotent: a second run only checks stamps and exits in seconds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="$ROOT/.cache"
mkdir -p "$CACHE"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils ccache
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libcurl4-gnutls-dev
  libfreetype-dev libfontconfig-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libjpeg-dev libpng-dev
  zlib1g-dev libgl-dev librubberband-dev rubberband-cli
  libgtest-dev libgmock-dev
  xvfb xauth x11-apps imagemagick dbus-daemon dbus-x11 fonts-dejavu-core
  chromium python3-mido libxml2-utils sox
)

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# One dpkg query for all packages keeps a second run fast.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null | awk '/install ok installed/{print $1}')
missing=()
for p in "${APT_PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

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
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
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
stamp="$CACHE/npm.stamp"
want=$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)
if [ ! -d "$ROOT/node_modules" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  (cd "$ROOT" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
echo "setup: done"

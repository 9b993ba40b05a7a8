#!/usr/bin/env bash
# Screenshots of the standalone application's own window: both tabs in every
# theme at the window's default, smallest and largest size (with the trim
# editor open, and one library release open), plus the guided tour, the theme
# menu and the save dialog. Themes and tabs are chosen by clicking (xdotool);
# "hybrid", which the menu does not offer, through the page's stored theme.
# The local library service runs beside it, so the library tab has content.
# Usage: tests/app/screenshots.sh <build folder>   (pictures: <build folder>/screenshots)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  app_work_folder screenshots
  build_app_check AppWindowCheck
  export WORK HOME="$WORK/home"
  mkdir -p "$HOME"
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  ls "$WORK"/*.png | wc -l | xargs echo "screenshots in $WORK:"
  exit 0
fi

# The window sizes the editor allows, from its own source.
read -r MIN_W MIN_H MAX_W MAX_H < <(sed -n 's/.*setResizeLimits (\([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\));.*/\1 \2 \3 \4/p' "$ROOT/plugin/KestrinEditor.cpp")
read -r DEF_W DEF_H < <(sed -n 's/.*setSize (\([0-9]*\), \([0-9]*\));.*/\1 \2/p' "$ROOT/plugin/KestrinEditor.cpp" | head -n 1)

(cd "$ROOT" && exec setsid node --import tsx tools/library-service/server.ts --port 0 > "$WORK/service.out" 2>&1) &
SERVICE_PID=$!
trap 'app_stop 2>/dev/null || true; kill -TERM -- "-$SERVICE_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do grep -q 'listening on' "$WORK/service.out" && break; sleep 0.1; done
export KESTRIN_LIBRARY_URL="$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$WORK/service.out")"

app_start
# Wait for the starter loop to be analysed.
for _ in $(seq 1 200); do [ "$(app_ask text "document.querySelector('[data-stats]') ? 1 : 0")" = 1 ] && break; sleep 0.1; done
sleep 1
app_shot "$WORK/tour-${DEF_W}x${DEF_H}.png"
app_click "$(by_text button Skip)" || echo "no tour to skip"
sleep 0.5

THEME_BUTTON="document.querySelector('[aria-label=\"Theme settings\"]')"
THEME_BACKDROP="document.querySelector('[data-testid=\"theme-menu-backdrop\"]')"
theme_menu_open() { [ "$(app_ask text "$THEME_BACKDROP ? 1 : 0")" = 1 ]; }
close_theme_menu() { # a click beside the menu, as a user closes it; fails when it stays open
  if theme_menu_open; then app_click "$THEME_BACKDROP"; sleep 0.3; fi
  if theme_menu_open; then echo "the theme menu does not close" >&2; return 1; fi
}
# Every picture is named after what it shows: a theme that did not take
# stops the run rather than being saved under the wrong name.
pick_theme() {
  close_theme_menu
  app_click "$THEME_BUTTON"
  sleep 0.3
  app_click "document.querySelector('[data-theme-key=\"$1\"]')"
  sleep 0.5
  close_theme_menu
  local shown
  shown="$(app_ask text "document.documentElement.getAttribute('data-theme')")"
  [ "$shown" = "$1" ] || { echo "asked for the theme $1, the page shows $shown" >&2; return 1; }
}
scroll_page() { # 5: down to the end, 4: back to the top, with the mouse wheel over the window's middle
  local x y w h
  read -r x y w h < <(xwininfo -id "$APP_WINDOW" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  xdotool mousemove --sync "$((x + w / 2))" "$((y + h / 2))" click --repeat 60 --delay 15 "$1"
  xdotool mousemove --sync 1 1
  sleep 0.5
}
pick_tab() {
  app_click "$(by_text button "$1")"
  sleep 2  # the library's list and artwork arrive from the service
}

for size in "$DEF_W $DEF_H" "$MIN_W $MIN_H" "$MAX_W $MAX_H"; do
  got="$(app_ask size "$size")"
  [ "$got" = "$size" ] || echo "asked for $size, the editor has $got"
  xdotool windowmove --sync "$APP_WINDOW" 0 0  # all of it on the screen
  sleep 1
  tag="${size/ /x}"
  for theme in dark aurora cool-light; do
    pick_tab Extractor
    pick_theme "$theme"
    app_shot "$WORK/$tag-$theme-extractor.png"
    scroll_page 5
    app_shot "$WORK/$tag-$theme-extractor-end.png"
    scroll_page 4
    # The trim editor, open.
    app_click "$(by_text button '✂ Trim')"
    sleep 0.8
    app_ask rect "document.querySelector('[data-editor=\"trim\"]')" > /dev/null  # scrolled into sight
    sleep 0.3
    app_shot "$WORK/$tag-$theme-trim.png"
    app_click "$(by_text button '✂ Trim')"
    pick_tab "Corvel Library"
    app_shot "$WORK/$tag-$theme-library.png"
    # One release, opened, with its loops.
    app_click "document.querySelector('[data-testid=\"library-grid\"] button')"
    sleep 2
    app_shot "$WORK/$tag-$theme-library-release.png"
    app_click "$(by_text button '← All packs')"
  done
  pick_tab Extractor
  # Every step of the guided tour, opened again from its button.
  app_click "document.querySelector('[aria-label=\"Product tour\"]')"
  for step in 1 2 3 4 5 6 7; do
    for _ in $(seq 1 50); do
      shown="$(app_ask text "document.querySelector('[data-testid=\"tour-card\"] span')?.textContent")"
      [ "$shown" = "$step / 7" ] && break
      sleep 0.1
    done
    [ "$shown" = "$step / 7" ] || { echo "$tag tour step $step: the card reads $shown" >&2; exit 1; }
    sleep 0.5  # the spotlight's move
    placed="$(app_ask text "(() => { const r = document.querySelector('[data-testid=\"tour-card\"]').getBoundingClientRect(), d = document.documentElement; return r.left >= 0 && r.right <= d.clientWidth && r.top >= 0 && r.bottom <= d.clientHeight ? 'inside' : 'outside: ' + [r.left, r.top, r.right, r.bottom].map(Math.round) + ' in ' + d.clientWidth + 'x' + d.clientHeight; })()")"
    [ "$placed" = inside ] || echo "$tag tour step $step: the card is $placed" >&2
    app_shot "$WORK/$tag-tour-$step.png"
    app_click "$(by_text button Next)" 2>/dev/null || app_click "$(by_text button "Let's go")" 2>/dev/null || break
  done
  scroll_page 4
  # The open theme menu.
  close_theme_menu
  app_click "$THEME_BUTTON"
  sleep 0.3
  theme_menu_open || { echo "the theme menu did not open" >&2; exit 1; }
  app_shot "$WORK/$tag-menu.png"
  close_theme_menu
done

# "Save groove", opened by a click on the export strip along the window's bottom edge.
read -r wx wy ww wh < <(xwininfo -id "$APP_WINDOW" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
xdotool mousemove --sync "$((wx + ww / 3))" "$((wy + wh - 17))" click 1
sleep 2
import -window root "$WORK/save-dialog.png"
xdotool key Escape
sleep 1

# "hybrid" is only reachable through storage; a reload starts the page in it.
app_ask size "$DEF_W $DEF_H" > /dev/null
app_ask text "(localStorage.setItem('corvel.theme', 'hybrid'), setTimeout(() => location.reload(), 50), 'ok')" > /dev/null
sleep 4
app_shot "$WORK/${DEF_W}x${DEF_H}-hybrid-extractor.png"
pick_tab "Corvel Library"
app_shot "$WORK/${DEF_W}x${DEF_H}-hybrid-library.png"
app_stop

#!/usr/bin/env bash
# The standalone app in its own window under a window manager, driven as a
# user's hand drives it: files dragged from another program (a GTK drag source
# of our own, tests/tools/drag_source.c) onto the workbench, a drag of the
# export strip back onto the window, right-clicks on the page, a page reload,
# and the window's Options menu (save, load, reset). Each check prints "ok: ..."
# or "FAILED: ..."; a failed check does not stop the independent ones after it,
# and the exit status is 1 when any failed. Screenshots of every stage are kept
# in <build folder>/user-hand/shots.
# Usage: tests/app/user-hand.sh <build folder>
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "${1:?build folder}" && pwd)"
. "$HERE/lib.sh"
. "$HERE/window-driver.sh"
# Debian's own Python starts in a tenth of a second; the suite calls it often.
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3

if [ -z "${KESTRIN_IN_DISPLAY:-}" ]; then
  set -e
  app_work_folder user-hand
  build_app_check AppWindowCheck
  # shellcheck disable=SC2046 # pkg-config's flags are separate words
  cc -O1 -o "$WORK/drag_source" "$ROOT/tests/tools/drag_source.c" $(pkg-config --cflags --libs gtk+-3.0)
  # Loops of our own, each 4 bars; a name per case, so what loaded shows which won.
  mkdir -p "$WORK/files" "$WORK/shots"
  "$PY" "$ROOT/tests/tools/drum_loop.py" "$WORK/files/dropped-loop.wav" --bpm 100
  "$PY" "$ROOT/tests/tools/drum_loop.py" "$WORK/files/picked-loop.wav" --bpm 112
  cp "$WORK/files/dropped-loop.wav" "$WORK/files/first-dropped.wav"
  cp "$WORK/files/dropped-loop.wav" "$WORK/files/then-dropped.wav"
  cp "$WORK/files/picked-loop.wav" "$WORK/files/then-picked.wav"
  cp "$WORK/files/picked-loop.wav" "$WORK/files/first-picked.wav"
  cp "$WORK/files/picked-loop.wav" "$WORK/files/early-dropped.wav"
  # Not audio: a one-page PDF.
  printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' > "$WORK/files/x.pdf"
  export WORK HOME="$WORK/home"
  mkdir -p "$HOME"
  echo "prepared (check program, drag source, loops) in $SECONDS s"
  set +e
  run_in_display "$0" "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
  rc=$?
  echo "screenshots in $WORK/shots; $SECONDS s in all"
  exit $rc
fi

FAILS=0
ok() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; FAILS=$((FAILS + 1)); }
note() { echo "  $*"; }

# ---- the desktop: a window manager, the app and the drag sources ----

openbox --sm-disable > /dev/null 2>&1 &
WM_PID=$!
SRC_PID=""
cleanup() {
  [ -n "${APP_PID:-}" ] && kill -0 "$APP_PID" 2>/dev/null && app_stop
  [ -n "$SRC_PID" ] && kill "$SRC_PID" 2>/dev/null
  kill "$WM_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 100); do wmctrl -m > /dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m > /dev/null 2>&1 || { echo "FAILED: openbox did not start"; exit 1; }

SETTINGS="$HOME/.config/Kestrin.settings"
SHOT_N=0
# Usage: shot NAME — the app's window and the drag source beside it, as on screen.
shot() {
  SHOT_N=$((SHOT_N + 1))
  LAST_SHOT="$WORK/shots/$(printf '%02d' "$SHOT_N")-$1.png"
  import -window root -crop "$((SRC_X + 300))x$((AY + AH + 20))+0+0" +repage "$LAST_SHOT" 2>/dev/null
}
# Usage: pointer_to X Y — moves the pointer there and waits until it is
# (xdotool's --sync alone waits in vain when the pointer is there already).
pointer_to() {
  [ "$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')" = "$1 $2 " ] || xdotool mousemove --sync "$1" "$2"
}
win_geo() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }
wait_for() { # TENTHS COMMAND...: polls the command until it succeeds, for at most TENTHS tenths of a second
  local deadline=$(($(date +%s%N) + $1 * 100000000))
  shift
  while :; do
    "$@" && return 0
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Page scripts and the values they give.
OVERLAY="document.querySelector('[data-drop-overlay]') ? 'shown' : 'none'"
LOADED="document.querySelector('[data-loaded-name]')?.textContent ?? ''"
LOAD_ERROR="document.querySelector('[data-load-error]')?.textContent ?? ''"
TEMPO_FIELD="document.querySelector('input[aria-label=\"Source tempo in BPM\"]')"
WORKBENCH_SPOT="document.querySelector('[data-loaded-name]')"
LOGO="document.querySelector('img[alt=\"Ostwen\"]')"
page() { app_ask text "$1"; }
page_is() { [ "$(page "$1")" = "$2" ]; }
sources() { grep -c '^source ' "$APP_OUT"; }
last_source() { grep '^source ' "$APP_OUT" | tail -n 1 | cut -d' ' -f2-; }
readies() { grep -c '^ready ' "$APP_OUT"; }

# A value out of a session's JSON; text that holds JSON is read as JSON, and
# objects print in one form, whichever side they come from.
field() {
  "$PY" - "$1" "$2" <<'PY'
import json, sys
def parsed(v):
    if isinstance(v, str) and v[:1] in ("{", "["):
        try:
            return json.loads(v)
        except ValueError:
            pass
    return v
v = json.loads(sys.argv[1] or "null")
for k in sys.argv[2].split("."):
    v = parsed(v)
    v = v.get(k) if isinstance(v, dict) else None
v = parsed(v)
print(v if isinstance(v, str) else json.dumps(v, sort_keys=True, separators=(",", ":")))
PY
}
# Usage: fresh_edits STATE BPM — whether an edit state is a fresh page's:
# every edit at its default, the tempo the loop's own (or none).
fresh_edits() {
  "$PY" - "$1" "$2" <<'PY'
import json, sys
s = json.loads(sys.argv[1] or "null")
if isinstance(s, str):
    s = json.loads(s or "null")
fresh = {"sensitivity": 0.5, "gridDiv": 4, "gains": {"kick": 1, "snare": 1, "hat": 1}, "layered": True,
         "feelTiming": 100, "feelDynamics": 100, "overrides": {}, "velOverrides": {},
         "timeOverrides": {}, "muteSteps": {}, "addedNotes": [], "removedNotes": {}, "removedVoices": {}}
bad = [k for k, v in fresh.items() if not isinstance(s, dict) or s.get(k) != v]
if isinstance(s, dict) and s.get("bpmOverride") not in (None, float(sys.argv[2])):
    bad.append("bpmOverride")
print("fresh" if not bad else "edited: " + ", ".join("%s=%s" % (k, json.dumps(s.get(k) if isinstance(s, dict) else None)) for k in bad))
PY
}
same_number() { [[ "$1" =~ ^-?[0-9.]+$ ]] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 == b + 0) }'; }
processor_tempo_is() { same_number "$(field "$(app_ask state)" uiState.bpmOverride)" "$1"; }
processor_single_is() { [ "$(field "$(app_ask state)" uiState.layered)" = "$1" ]; }
saved() { "$PY" "$HERE/saved_session.py" settings "$SETTINGS"; }

# Starts the app, puts its window at the top left and waits until the page
# shows its workbench with the loop analysed; closes the guided tour.
start_app() {
  app_start || { echo "FAILED: the app did not start"; exit 1; }
  xdotool windowmove --sync "$APP_WINDOW" 0 0 2> /dev/null
  sleep 0.5
  read -r AX AY AW AH < <(win_geo "$APP_WINDOW")
  SRC_X=$((AX + AW + 60))
  SRC_Y=$((AY + 200))
  wait_for 200 page_is "document.querySelector('[data-stats]') ? 1 : 0" 1 || note "(the page shows no analysed loop after 20 s)"
  if [ "$(page "$(by_text button Skip) ? 1 : 0")" = 1 ]; then
    app_click "$(by_text button Skip)"
    sleep 0.5
  fi
  note "the app's window: ${AW}x${AH} at $AX,$AY; the page shows \"$(page "$LOADED")\""
}

# Types into the Source tempo field as a user does: a click, select all, the digits, Tab.
type_tempo() {
  app_click "$TEMPO_FIELD" || return 1
  xdotool key ctrl+a
  xdotool type --delay 80 "$1"
  xdotool key Tab
}

# Usage: pick_file PATH — picks PATH in the drop zone's file chooser. A click
# that opens no chooser within 4 s (seen while a dropped loop is loading) is
# made again once, as a user would, and said.
chooser_shown() { [ -n "$(xdotool search --onlyvisible --name '^Select File$' 2> /dev/null)" ]; }
chooser_gone() { ! chooser_shown; }
pick_file() {
  app_click "document.querySelector('[data-dropzone]')" || return 1
  if ! wait_for 40 chooser_shown; then
    shot "no-chooser"
    note "(a click on the drop zone opened no chooser within 4 s ($LAST_SHOT); clicked again)"
    app_click "document.querySelector('[data-dropzone]')" || return 1
  fi
  app_chooser_pick "$1"
}

# ---- the drag source ----

# Usage: start_source FILE... — a file manager's window beside the app's, its
# button holding FILEs; sets SRC_PID, SRC_OUT and the button's middle SBX SBY.
SOURCES=0
start_source() {
  SOURCES=$((SOURCES + 1))
  SRC_OUT="$WORK/source-$SOURCES.out"
  "$WORK/drag_source" --title "Files $SOURCES" --at "$SRC_X" "$SRC_Y" "$@" > "$SRC_OUT" 2>> "$WORK/source.err" &
  SRC_PID=$!
  wait_for 100 grep -q '^window ' "$SRC_OUT" || { echo "the drag source did not show"; return 1; }
  local wid sx sy sw sh
  wid="$(sed -n 's/^window //p' "$SRC_OUT" | head -n 1)"
  sleep 0.3
  read -r sx sy sw sh < <(win_geo "$wid")
  SBX=$((sx + sw / 2))
  SBY=$((sy + sh / 2))
}
stop_source() {
  kill "$SRC_PID" 2>/dev/null
  wait "$SRC_PID" 2>/dev/null
  SRC_PID=""
}
# Usage: carry FROM_X FROM_Y TO_X TO_Y [STEPS] — presses at FROM and moves
# onto TO in 25 steps (or STEPS), the button held, as a hand does.
carry() {
  local i n="${5:-25}"
  pointer_to "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for i in $(seq 1 "$n"); do
    xdotool mousemove "$(($1 + ($3 - $1) * i / n))" "$(($2 + ($4 - $2) * i / n))"
    sleep 0.04
  done
  sleep 0.6 # the target answers the drag's last position
}
# The drag source's last word on its drag: "end <action>" or "failed <reason>".
source_outcome() {
  wait_for 50 grep -q '^end \|^failed ' "$SRC_OUT"
  grep '^end \|^failed ' "$SRC_OUT" | tr '\n' ' ' | sed 's/ $//'
  local asked
  asked="$(grep -c '^data' "$SRC_OUT")"
  [ "$asked" -gt 0 ] && printf ' (the files were asked for %s times)' "$asked"
}
# The window that owns the X11 drag selection: the source of a drag under way.
xdnd_owner() {
  "$PY" - <<'PY'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
print(x.XGetSelectionOwner(d, x.XInternAtom(d, b"XdndSelection", 0)) if d else 0)
PY
}
# Where on the workbench the drags end: the loaded loop's name in its header.
drop_spot() {
  local r x y w h
  r="$(app_ask rect "$WORKBENCH_SPOT")"
  read -r x y w h <<< "$r"
  TX=$((x + w / 2))
  TY=$((y + h / 2))
}
# Usage: drag_file_onto_workbench FILE... — press on the drag source, carry
# onto the workbench and release. Sets MID_OVERLAY (the page's overlay while the
# drag was over the window) and OUTCOME.
drag_file_onto_workbench() {
  start_source "$@" || return 1
  drop_spot
  carry "$SBX" "$SBY" "$TX" "$TY"
  MID_OVERLAY="$(page "$OVERLAY")"
  shot "mid-drag-$(basename "$1")"
  MID_SHOT="$LAST_SHOT"
  xdotool mouseup 1
  OUTCOME="$(source_outcome)"
  stop_source
}
# Settled: no new loop reported for 2 s, at most 20 s.
settle() {
  local n i
  for i in $(seq 1 10); do
    n="$(sources)"
    sleep 2
    [ "$(sources)" = "$n" ] && return 0
  done
}

# ---- the page-menu detector ----

# Viewable override-redirect windows (menus, pop-ups) of at least 40x20: "id WxH+X+Y".
menu_windows() {
  local id geo
  xwininfo -root -children 2> /dev/null | awk '$1 ~ /^0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { print $1, $i; break } }' |
    while read -r id geo; do
      local w="${geo%%x*}" rest="${geo#*x}"
      local h="${rest%%[+-]*}"
      [ "$w" -ge 40 ] && [ "$h" -ge 20 ] || continue
      xwininfo -id "$id" 2> /dev/null | grep -q 'Map State: IsViewable' || continue
      xwininfo -id "$id" 2> /dev/null | grep -q 'Override Redirect State: yes' || continue
      echo "$id $geo"
    done | sort
}
# Usage: click_for_menu NAME X Y BUTTON — clicks and says whether a menu came up,
# as a user sees one: a new pop-up window on the screen, and the pixels around
# the pointer. Sets MENU (yes/no), MENU_WHAT and MENU_SHOT; closes the menu
# again with Escape.
click_for_menu() {
  local name="$1" x="$2" y="$3" button="$4" before after new changed crop
  crop="420x520+$((x - 20))+$((y - 20))"
  pointer_to "$x" "$y"
  sleep 0.5
  before="$(menu_windows)"
  import -window root -crop "$crop" +repage "$WORK/shots/near-$name-before.png" 2> /dev/null
  xdotool click "$button"
  sleep 1.2
  after="$(menu_windows)"
  import -window root -crop "$crop" +repage "$WORK/shots/near-$name-after.png" 2> /dev/null
  shot "menu-$name"
  MENU_SHOT="$LAST_SHOT"
  new="$(comm -13 <(echo "$before") <(echo "$after") | sed '/^$/d' | cut -d' ' -f2 | tr '\n' ' ' | sed 's/ $//')"
  changed="$(compare -metric AE -fuzz 8% "$WORK/shots/near-$name-before.png" "$WORK/shots/near-$name-after.png" null: 2>&1 | cut -d' ' -f1)"
  changed="${changed%%.*}"
  [[ "$changed" =~ ^[0-9]+$ ]] || changed=0
  MENU_WHAT="new pop-up windows: ${new:-none}; pixels changed near the pointer: $changed"
  if [ -n "$new" ] || [ "$changed" -gt 4000 ]; then MENU=yes; else MENU=no; fi
  xdotool key Escape
  sleep 0.5
  if [ -n "$(comm -13 <(echo "$before") <(menu_windows) | sed '/^$/d')" ]; then
    xdotool key Escape
    sleep 0.5
    [ -z "$(comm -13 <(echo "$before") <(menu_windows) | sed '/^$/d')" ] || note "(a menu stays open after Escape)"
  fi
}

# ---- the Options menu and the framework's own file dialog ----

# Usage: native_click TEXT — clicks the middle of the program's own control
# with that text (the Options button, a menu item, a dialog's button); fails
# when none shows within 5 s.
native_click() {
  local r="" x y w h _
  for _ in $(seq 1 25); do
    r="$(app_ask find "$1")"
    [ -n "$r" ] && [ "$r" != none ] && break
    sleep 0.2
  done
  [ -n "$r" ] && [ "$r" != none ] || { echo "  (no \"$1\" on the screen)"; return 1; }
  read -r x y w h <<< "$r"
  pointer_to "$((x + w / 2))" "$((y + h / 2))"
  xdotool click 1
  pointer_to 1 1 # no hover effects in the next screenshot
}
# Usage: options_menu ITEM — the Options button, then the menu's ITEM, with the mouse.
options_menu() {
  native_click Options || return 1
  sleep 0.5
  shot "options-menu"
  native_click "$1"
}
# Usage: dialog_choose PATH BUTTON — in the framework's file dialog: a click in
# its file name box, the path typed, Return, then a click on BUTTON.
dialog_choose() {
  native_click "file:" || return 1
  sleep 0.2
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  xdotool key Return
  sleep 0.5
  shot "file-dialog"
  native_click "$2" || return 1
  sleep 0.5
  wait_for 50 dialog_gone
}
dialog_gone() { [ "$(app_ask find "file:")" = none ]; }

# ---- the export strip's buttons and its "Save groove" dialog ----

save_dialog() { xdotool search --onlyvisible --name '^Save groove$' 2> /dev/null | head -n 1; }
save_dialog_shown() { [ -n "$(save_dialog)" ]; }
save_dialog_gone() { ! save_dialog_shown; }
# Usage: stacked_above LOWER UPPER — whether the window manager stacks window
# UPPER above window LOWER (its list of clients, bottom to top).
stacked_above() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | tr ' ' '\n' |
    awk -v lo="$(printf '0x%x' "$1")" -v up="$(printf '0x%x' "$2")" '$1 == lo { l = NR } $1 == up { u = NR } END { exit !(l && u && u > l) }'
}
# Usage: strip_click BUTTON — a click of that mouse button on the export strip.
strip_click() {
  pointer_to "$((AX + AW / 3))" "$((AY + AH - 17))"
  sleep 0.3
  xdotool click "$1"
  pointer_to 1 1
}

# A right-click on the strip opens nothing; a left click opens "Save groove",
# which stays above the window when the window is activated or clicked; a
# file dragged onto the workbench meanwhile is refused, every time, and leaves
# no overlay behind once the dialog is gone.
strip_and_save_dialog() {
  local dialog n0 loaded_before try after how
  strip_click 3
  if wait_for 20 save_dialog_shown; then
    shot right-click-strip
    fail "a right-click on the export strip opened \"Save groove\" ($LAST_SHOT)"
    native_click Cancel
    wait_for 50 save_dialog_gone
  else
    shot right-click-strip
    ok "a right-click on the export strip opens no \"Save groove\" ($LAST_SHOT)"
  fi
  strip_click 1
  wait_for 50 save_dialog_shown || { fail "a click on the export strip opened no \"Save groove\""; return; }
  dialog="$(save_dialog)"
  stacked_above "$APP_WINDOW" "$dialog" || fail "\"Save groove\" opened below the app's window"

  for how in "the app's window activated" "a click into the page"; do
    if [ "$how" = "a click into the page" ]; then
      app_click "$(by_text div KESTRIN)"
    else
      xdotool windowactivate --sync "$APP_WINDOW" 2> /dev/null
    fi
    sleep 1
    shot "save-dialog-after-$(echo "$how" | tr ' ' - | tr -d "'")"
    if save_dialog_shown && stacked_above "$APP_WINDOW" "$dialog"; then
      ok "\"Save groove\" stays above the app's window after $how ($LAST_SHOT)"
    else
      fail "after $how \"Save groove\" is no longer above the app's window (stacking: $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //'); dialog $(printf '0x%x' "$dialog"), window $(printf '0x%x' "$APP_WINDOW"); $LAST_SHOT)"
    fi
  done

  # Onto the drop zone's left end, beside the dialog, which sits over the window's middle.
  local r x y w h dx dy dw dh mid outcome
  r="$(app_ask rect "document.querySelector('[data-dropzone]')")"
  read -r x y w h <<< "$r"
  TX=$((x + 40))
  TY=$((y + h / 2))
  read -r dx dy dw dh < <(win_geo "$dialog")
  if [ "$TX" -ge "$dx" ] && [ "$TX" -lt "$((dx + dw))" ] && [ "$TY" -ge "$dy" ] && [ "$TY" -lt "$((dy + dh))" ]; then
    fail "the drop spot $TX,$TY lies under \"Save groove\" (${dw}x${dh} at $dx,$dy): the drops below would test the dialog"
  fi
  n0="$(sources)"
  loaded_before="$(page "$LOADED")"
  for try in 1 2; do
    start_source "$WORK/files/dropped-loop.wav" || return
    carry "$SBX" "$SBY" "$TX" "$TY"
    mid="$(page "$OVERLAY")"
    shot "mid-drag-while-save-dialog-$try"
    xdotool mouseup 1
    outcome="$(source_outcome)"
    stop_source
    sleep 1
    note "a WAV dropped at $TX,$TY on the drop zone while \"Save groove\" is open ($try): overlay mid-drag $mid ($LAST_SHOT), after the drop $(page "$OVERLAY"); the drag source: $outcome; loops reported: $(($(sources) - n0))"
    if [ "$mid" = none ] && [[ "$outcome" == failed* ]] && [ "$(sources)" = "$n0" ] && [ "$(page "$OVERLAY")" = none ]; then
      ok "a drop while \"Save groove\" is open is refused ($try): no overlay, the drag source told \"${outcome%% (*}\", nothing loads"
    else
      fail "a drop while \"Save groove\" is open ($try): overlay mid-drag $mid, after $(page "$OVERLAY"), the drag source told \"$outcome\", $(($(sources) - n0)) loops reported (expected a refusal; $LAST_SHOT)"
    fi
  done
  save_dialog_shown || fail "\"Save groove\" went away during the drops"

  native_click Cancel
  wait_for 50 save_dialog_gone || fail "\"Save groove\" did not close on Cancel"
  after="$(page "$OVERLAY")"
  app_click "document.querySelectorAll('[role=\"tab\"]')[1]"
  sleep 0.8
  after="$after, on the library tab $(page "$OVERLAY")"
  app_click "document.querySelectorAll('[role=\"tab\"]')[0]"
  sleep 0.8
  after="$after, back on the extractor $(page "$OVERLAY")"
  shot "after-save-dialog"
  if [ "$after" = "none, on the library tab none, back on the extractor none" ] && [ "$(page "$LOADED")" = "$loaded_before" ]; then
    ok "after \"Save groove\" is cancelled no overlay stays, through tab changes, and the page still shows \"$loaded_before\" ($LAST_SHOT)"
  else
    fail "after \"Save groove\" is cancelled: overlay $after; the page shows \"$(page "$LOADED")\" (was \"$loaded_before\"; $LAST_SHOT)"
  fi
}

###########################################################################
echo "== files dragged from another program onto the workbench (at ${SECONDS} s)"
start_app
shot start

# A drag that enters the window and leaves it again, and one cancelled with
# Escape over the workbench: no overlay stays, nothing loads.
n0="$(sources)"
start_source "$WORK/files/dropped-loop.wav"
drop_spot
carry "$SBX" "$SBY" "$TX" "$TY"
over="$(page "$OVERLAY")"
shot "drag-entered"
for i in $(seq 1 25); do
  xdotool mousemove "$((TX + (SBX - TX) * i / 25))" "$((TY + (SBY - TY) * i / 25))"
  sleep 0.04
done
sleep 0.6
left_over="$(page "$OVERLAY")"
shot "drag-left"
xdotool mouseup 1
outcome="$(source_outcome)"
stop_source
sleep 0.5
after="$(page "$OVERLAY")"
note "a drag over the workbench and out again: overlay over the window: $over, after leaving: $left_over, after the release outside: $after; the drag source: $outcome"
if [ "$left_over" = none ] && [ "$after" = none ] && [ "$(sources)" = "$n0" ]; then
  ok "a drag that entered the window and left it again leaves no overlay and loads nothing"
else
  fail "a drag that entered the window and left it again left the overlay $left_over (after the release: $after) or loaded something ($(($(sources) - n0)) new loops; screenshot: $LAST_SHOT)"
fi

start_source "$WORK/files/dropped-loop.wav"
drop_spot
carry "$SBX" "$SBY" "$TX" "$TY"
over="$(page "$OVERLAY")"
xdotool key Escape
sleep 0.5
cancelled="$(page "$OVERLAY")"
xdotool mouseup 1
outcome="$(source_outcome)"
stop_source
sleep 0.5
after="$(page "$OVERLAY")"
shot "drag-cancelled"
note "a drag cancelled with Escape over the workbench: overlay before Escape: $over, after: $cancelled, after the release: $after; the drag source: $outcome"
if [ "$cancelled" = none ] && [ "$after" = none ] && [ "$(sources)" = "$n0" ]; then
  ok "a drag cancelled with Escape over the workbench leaves no overlay and loads nothing"
else
  fail "a drag cancelled with Escape over the workbench left the overlay $cancelled (after the release: $after) or loaded something (screenshot: $LAST_SHOT)"
fi

# A 4-bar WAV dropped on the workbench loads; the overlay shows while the
# drag is over the window and goes with the drop.
n0="$(sources)"
drag_file_onto_workbench "$WORK/files/dropped-loop.wav"
wait_for 100 grep -q '^source dropped-loop.wav$' "$APP_OUT" && wait_for 50 page_is "$LOADED" dropped-loop.wav
sleep 1
after="$(page "$OVERLAY")"
shot "wav-dropped"
note "dropped-loop.wav dropped: the drag source: $OUTCOME; overlay mid-drag: $MID_OVERLAY, after the drop: $after; loops reported: $(grep '^source ' "$APP_OUT" | tail -n +"$((n0 + 1))" | cut -d' ' -f2- | tr '\n' ' ')"
if [ "$MID_OVERLAY" = shown ] && [ "$after" = none ]; then
  ok "the drop overlay shows while the drag is over the window ($MID_SHOT) and is gone after the drop"
else
  fail "the drop overlay while the drag was over the window: $MID_OVERLAY, after the drop: $after (expected shown, then none; screenshot: $MID_SHOT)"
fi
if grep '^source ' "$APP_OUT" | tail -n +"$((n0 + 1))" | grep -qx 'source dropped-loop.wav' && page_is "$LOADED" dropped-loop.wav; then
  ok "a 4-bar WAV dropped on the workbench loads: reported as \"dropped-loop.wav\" and shown by the page ($LAST_SHOT)"
else
  fail "a 4-bar WAV dropped on the workbench did not load: no \"source dropped-loop.wav\" report, the page shows \"$(page "$LOADED")\" (screenshot: $LAST_SHOT)"
fi
STATE_AT_QUIT="$(app_ask state)"
app_stop
SAVED="$(saved)"
note "the saved session after quitting: loop \"$(field "$SAVED" name)\" ($(field "$SAVED" wavBytes) bytes of audio); the processor held \"$(field "$STATE_AT_QUIT" name)\""
if [ "$(field "$SAVED" name)" = dropped-loop.wav ] && [ "$(field "$SAVED" wavBytes)" -gt 0 ]; then
  ok "the saved session names the dropped dropped-loop.wav and holds its audio"
else
  fail "the saved session names \"$(field "$SAVED" name)\", not the dropped dropped-loop.wav"
fi
start_app
if [ "$(field "$SAVED" name)" = dropped-loop.wav ]; then
  if wait_for 50 page_is "$LOADED" dropped-loop.wav; then
    ok "started again, the page restores the dropped dropped-loop.wav"
  else
    fail "started again, the page shows \"$(page "$LOADED")\", not the dropped dropped-loop.wav it saved"
  fi
fi

# Kestrin's own export strip dragged onto its own workbench changes nothing.
n0="$(sources)"
before_state="$(app_ask state)"
message_before="$(page "$LOAD_ERROR")"
drop_spot
strip_x=$((AX + AW / 3))
strip_y=$((AY + AH - 17))
owner_before="$(xdnd_owner)"
carry "$strip_x" "$strip_y" "$TX" "$TY"
over="$(page "$OVERLAY")"
owner="$(xdnd_owner)"
shot "export-strip-mid-drag"
strip_mid_shot="$LAST_SHOT"
xdotool mouseup 1
sleep 2
message="$(page "$LOAD_ERROR")"
after_state="$(app_ask state)"
shot "export-strip-dropped"
note "the export strip dragged from $strip_x,$strip_y onto the workbench: the X11 drag's owner mid-drag: $owner (before: $owner_before; the app's window: $APP_WINDOW); overlay mid-drag: $over"
note "after its release: the page's message: \"$message\"; loops reported: $(($(sources) - n0)); the processor's loop: $(field "$before_state" name) -> $(field "$after_state" name)"
if [ "$owner" != "$APP_WINDOW" ]; then
  fail "the export strip started no X11 drag from the app's window (the drag selection's owner: $owner; screenshot: $strip_mid_shot)"
elif [ "$over" = none ] && [ -z "$message" ] && [ -z "$message_before" ] && [ "$(sources)" = "$n0" ] && [ "$before_state" = "$after_state" ]; then
  ok "the export strip dragged onto Kestrin's own workbench changes nothing: no overlay, no message, no load"
else
  fail "the export strip dragged onto Kestrin's own workbench: overlay mid-drag $over ($strip_mid_shot), message \"$message\" (before: \"$message_before\"), $(($(sources) - n0)) loops reported, session $([ "$before_state" = "$after_state" ] && echo unchanged || echo changed)"
fi

# The window still takes drags from other programs after one of its own.
start_source "$WORK/files/dropped-loop.wav"
drop_spot
carry "$SBX" "$SBY" "$TX" "$TY"
over="$(page "$OVERLAY")"
shot "drag-after-own-drag"
xdotool key Escape
sleep 0.3
xdotool mouseup 1
outcome="$(source_outcome)"
stop_source
note "a drag from another program after the export strip's: overlay over the workbench: $over; the drag source: $outcome"
if [ "$over" = shown ]; then
  ok "after the export strip's own drag, a drag from another program still shows the drop overlay"
else
  fail "after the export strip's own drag, a drag from another program over the workbench shows no overlay (screenshot: $LAST_SHOT)"
fi

# A PDF alone: the page says what it takes, and nothing loads.
n0="$(sources)"
loaded_before="$(page "$LOADED")"
drag_file_onto_workbench "$WORK/files/x.pdf"
wait_for 50 page_is "$LOAD_ERROR" "Drop an audio file (wav, aiff, mp3, m4a, flac…)."
message="$(page "$LOAD_ERROR")"
sleep 1.5
shot "pdf-dropped"
note "x.pdf dropped: the drag source: $OUTCOME; the page's message: \"$message\"; loops reported since: $(($(sources) - n0)); the page shows \"$(page "$LOADED")\""
if [ "$message" = "Drop an audio file (wav, aiff, mp3, m4a, flac…)." ] && [ "$(sources)" = "$n0" ] && [ "$(page "$LOADED")" = "$loaded_before" ]; then
  ok "a PDF dropped alone shows \"$message\" and loads nothing (screenshot: $LAST_SHOT)"
else
  fail "a PDF dropped alone: the page shows the message \"$message\" (expected \"Drop an audio file (wav, aiff, mp3, m4a, flac…).\"), $(($(sources) - n0)) loops were reported, the page shows \"$(page "$LOADED")\" (screenshot: $LAST_SHOT)"
fi

# A drop and a chooser pick in quick succession: the later stays.
# Usage: later_stays WHAT EXPECTED SHOT — the last report, the page and the
# session must all name EXPECTED.
later_stays() {
  local got_page got_state
  settle
  shot "$3"
  got_page="$(page "$LOADED")"
  got_state="$(field "$(app_ask state)" name)"
  note "$1 (the drag source: $OUTCOME): loops reported: $(grep '^source ' "$APP_OUT" | cut -d' ' -f2- | tail -n 3 | tr '\n' ' ')"
  if [ "$(last_source)" = "$2" ] && [ "$got_page" = "$2" ] && [ "$got_state" = "$2" ]; then
    ok "$1: the later $2 stays (page, report and session)"
  else
    fail "$1: the last reported loop is \"$(last_source)\", the page shows \"$got_page\", the session holds \"$got_state\" (expected $2; screenshot: $LAST_SHOT)"
  fi
}

drag_file_onto_workbench "$WORK/files/first-dropped.wav"
pick_file "$WORK/files/then-picked.wav" || fail "the drop zone's file chooser did not open"
wait_for 150 grep -q '^source then-picked.wav$' "$APP_OUT"
later_stays "first-dropped.wav dropped, then then-picked.wav picked at once" then-picked.wav drop-then-pick

pick_file "$WORK/files/first-picked.wav" || fail "the drop zone's file chooser did not open"
wait_for 100 chooser_gone
drag_file_onto_workbench "$WORK/files/then-dropped.wav"
wait_for 100 grep -q '^source then-dropped.wav$' "$APP_OUT"
later_stays "first-picked.wav picked, then then-dropped.wav dropped right after the chooser closed" then-dropped.wav pick-then-drop

# A file dropped while the page is still starting (the window up, the page not
# yet ready) is handed over once the page is ready, and beats the restore of
# the session the window opened with.
# The drag is under way before the app starts and waits where its window
# shows (where the last one showed), so the hand only has to stir once it does.
read -r ex ey ew eh < <(win_geo "$APP_WINDOW")
app_stop
start_source "$WORK/files/early-dropped.wav"
carry "$SBX" "$SBY" $((ex + ew / 2)) $((ey + eh / 3)) 10
app_start early || fail "the app's window did not show"
xdotool mousemove_relative 4 4
sleep 0.1
xdotool mousemove_relative 4 4
sleep 0.15
ready_at_drop="$(readies)"
xdotool mouseup 1
OUTCOME="$(source_outcome)"
stop_source
app_wait_line '^ready ' 600
wait_for 150 grep -q '^source early-dropped.wav$' "$APP_OUT"
settle
sleep 1
shot "dropped-while-starting"
state="$(app_ask state)"
note "dropped while the page was starting ($([ "$ready_at_drop" = 0 ] && echo "before its ready" || echo "after its ready")): the drag source: $OUTCOME; loops reported: $(grep '^source ' "$APP_OUT" | cut -d' ' -f2- | tr '\n' ' '); the page shows \"$(page "$LOADED")\", the processor holds \"$(field "$state" name)\""
if [ "$ready_at_drop" = 0 ] && [ "$(last_source)" = early-dropped.wav ] && page_is "$LOADED" early-dropped.wav && [ "$(field "$state" name)" = early-dropped.wav ]; then
  ok "a file dropped before the page was ready loads once it is and stays over the restored session ($LAST_SHOT)"
else
  fail "a file dropped while the page was starting (ready before the drop: $ready_at_drop): the last loop reported is \"$(last_source)\", the page shows \"$(page "$LOADED")\", the processor holds \"$(field "$state" name)\" (screenshot: $LAST_SHOT)"
fi
app_stop
start_app

LOADED_BEFORE_MENUS="$(page "$LOADED")"

echo "== right-clicks on the page (at ${SECONDS} s)"
# The detector's control: the window's own Options menu is a pop-up it must see.
r="$(app_ask find Options)"
read -r ox oy ow oh <<< "$r"
click_for_menu options-button "$((ox + ow / 2))" "$((oy + oh / 2))" 1
note "the Options button clicked: $MENU_WHAT"
if [ "$MENU" = yes ]; then
  ok "the menu detector sees the window's Options menu ($MENU_SHOT)"
else
  fail "the menu detector did not see the window's Options menu: its findings below mean nothing ($MENU_SHOT)"
fi
for target in workbench logo; do
  case $target in
    workbench) spot="$WORKBENCH_SPOT" ;;
    logo) spot="$LOGO" ;;
  esac
  r="$(app_ask rect "$spot")"
  read -r x y w h <<< "$r"
  click_for_menu "$target" "$((x + w / 2))" "$((y + h / 2))" 3
  note "a right-click on the $target at $((x + w / 2)),$((y + h / 2)): $MENU_WHAT"
  if [ "$MENU" = no ]; then
    ok "a right-click on the $target opens no menu ($MENU_SHOT)"
  else
    fail "a right-click on the $target opened a menu: $MENU_WHAT (screenshot: $MENU_SHOT)"
  fi
done
r="$(app_ask rect "$TEMPO_FIELD")"
read -r x y w h <<< "$r"
click_for_menu tempo-field "$((x + w / 2))" "$((y + h / 2))" 3
note "a right-click in the Source tempo field (an editing menu may show there): menu $MENU; $MENU_WHAT ($MENU_SHOT)"
app_click "$WORKBENCH_SPOT" # the field's focus goes
sleep 0.5
if [ "$(page "$LOADED")" = "$LOADED_BEFORE_MENUS" ]; then
  ok "after the right-clicks the page still shows \"$LOADED_BEFORE_MENUS\""
else
  fail "after the right-clicks the page shows \"$(page "$LOADED")\" instead of \"$LOADED_BEFORE_MENUS\""
fi

echo "== the export strip's buttons and its save dialog (at ${SECONDS} s)"
strip_and_save_dialog

STATE_AT_QUIT="$(app_ask state)"
app_stop
SAVED="$(saved)"
if [ "$(field "$SAVED" name)" = "$(field "$STATE_AT_QUIT" name)" ] && [ "$(field "$SAVED" uiState)" = "$(field "$STATE_AT_QUIT" uiState)" ]; then
  ok "quitting saved the session the processor held (\"$(field "$SAVED" name)\")"
else
  fail "quitting saved \"$(field "$SAVED" name)\", the processor held \"$(field "$STATE_AT_QUIT" name)\""
fi

###########################################################################
echo "== a page reload in the same window keeps the session (at ${SECONDS} s)"
start_app
before_name="$(page "$LOADED")"
type_tempo 97
if wait_for 100 processor_tempo_is 97; then
  ok "typed into the Source tempo field, 97 reached the processor"
else
  fail "typed 97 into the Source tempo field, the processor holds $(field "$(app_ask state)" uiState.bpmOverride)"
fi
shot "typed-97"
n_ready="$(readies)"
app_ask reload > /dev/null
if wait_for 300 bash -c "[ \"\$(grep -c '^ready ' '$APP_OUT')\" -gt $n_ready ]"; then
  note "the page started again and sent \"ready\" ($(readies) times in all)"
else
  fail "after the reload the page sent no second \"ready\" within 30 s"
fi
wait_for 200 page_is "document.querySelector('[data-stats]') ? 1 : 0" 1
wait_for 50 page_is "$TEMPO_FIELD.value" 97
sleep 1.5
shot "reloaded"
shown_tempo="$(page "$TEMPO_FIELD.value")"
shown_name="$(page "$LOADED")"
state="$(app_ask state)"
note "after the reload: the page shows \"$shown_name\" at $shown_tempo BPM; the processor holds \"$(field "$state" name)\" with bpmOverride $(field "$state" uiState.bpmOverride)"
if [ "$shown_tempo" = 97 ] && [ "$shown_name" = "$before_name" ]; then
  ok "after a reload the page shows \"$shown_name\" at 97 BPM again ($LAST_SHOT)"
else
  fail "after a reload the page shows \"$shown_name\" at $shown_tempo BPM (expected \"$before_name\" at 97; screenshot: $LAST_SHOT)"
fi
if processor_tempo_is 97 && [ "$(field "$state" name)" = "$before_name" ]; then
  ok "after a reload the processor's session still holds bpmOverride 97"
else
  fail "after a reload the processor's session holds \"$(field "$state" name)\" with bpmOverride $(field "$state" uiState.bpmOverride) (expected \"$before_name\", 97)"
fi
app_stop
SAVED="$(saved)"
if same_number "$(field "$SAVED" uiState.bpmOverride)" 97 && [ "$(field "$SAVED" name)" = "$before_name" ]; then
  ok "after the reload and quitting the saved session holds \"$before_name\" with bpmOverride 97"
else
  fail "after the reload and quitting the saved session holds \"$(field "$SAVED" name)\" with bpmOverride $(field "$SAVED" uiState.bpmOverride) (expected \"$before_name\", 97)"
fi

###########################################################################
echo "== the window's Options menu: save, load, reset (at ${SECONDS} s)"
start_app
type_tempo 97
wait_for 100 processor_tempo_is 97 || fail "typed 97, the processor holds $(field "$(app_ask state)" uiState.bpmOverride)"
STATE_FILE="$WORK/files/at-97.kestrinstate"
rm -f "$STATE_FILE"
options_menu "Save current state..." && dialog_choose "$STATE_FILE" Save
wait_for 50 test -s "$STATE_FILE"
FILE_STATE="$("$PY" "$HERE/saved_session.py" state "$STATE_FILE")"
note "Save current state... wrote $(stat -c %s "$STATE_FILE" 2> /dev/null || echo no) bytes: loop \"$(field "$FILE_STATE" name)\", bpmOverride $(field "$FILE_STATE" uiState.bpmOverride)"
if same_number "$(field "$FILE_STATE" uiState.bpmOverride)" 97; then
  ok "\"Save current state...\" through the framework's file dialog saved the session at 97 BPM"
else
  fail "\"Save current state...\" did not save the session at 97 BPM ($(field "$FILE_STATE" none))"
fi
type_tempo 105
wait_for 100 processor_tempo_is 105 || fail "typed 105, the processor holds $(field "$(app_ask state)" uiState.bpmOverride)"
shot "typed-105"
options_menu "Load a saved state..." && dialog_choose "$STATE_FILE" Open
wait_for 50 page_is "$TEMPO_FIELD.value" 97
sleep 1
shot "state-loaded"
shown="$(page "$TEMPO_FIELD.value")"
state="$(app_ask state)"
note "after \"Load a saved state...\": the page shows $shown BPM, the processor holds bpmOverride $(field "$state" uiState.bpmOverride)"
if [ "$shown" = 97 ]; then
  ok "after \"Load a saved state...\" the page shows the loaded 97 BPM ($LAST_SHOT)"
else
  fail "after \"Load a saved state...\" the page shows $shown BPM, not the loaded 97 (screenshot: $LAST_SHOT)"
fi
if same_number "$(field "$state" uiState.bpmOverride)" 97; then
  ok "after \"Load a saved state...\" the processor holds the loaded 97 BPM"
else
  fail "after \"Load a saved state...\" the processor holds bpmOverride $(field "$state" uiState.bpmOverride), not the loaded 97"
fi
app_click "$(by_text button Single)" || fail "no detection \"Single\" button on the page"
wait_for 100 processor_single_is false
sleep 0.5
shot "single-after-load"
state="$(app_ask state)"
note "the next edit, detection \"Single\": the processor holds bpmOverride $(field "$state" uiState.bpmOverride), layered $(field "$state" uiState.layered)"
if same_number "$(field "$state" uiState.bpmOverride)" 97 && [ "$(field "$state" uiState.layered)" = false ]; then
  ok "the next edit after the load builds on it: bpmOverride 97, layered false"
else
  fail "the next edit after the load (detection \"Single\") left bpmOverride $(field "$state" uiState.bpmOverride), layered $(field "$state" uiState.layered) (expected 97, false)"
fi
# A saved state cut short is no state: the session in place stays, and the
# window loads no page for it.
# (In a folder of its own: the framework's dialog would otherwise open the
# state still selected in its list rather than the name typed.)
mkdir -p "$WORK/files/cut"
CUT_FILE="$WORK/files/cut/cut-short.kestrinstate"
head -c "$(( $(stat -c %s "$STATE_FILE") / 2 ))" "$STATE_FILE" > "$CUT_FILE"
before_state="$(app_ask state)"
n_ready="$(readies)"
options_menu "Load a saved state..." && dialog_choose "$CUT_FILE" Open
sleep 2
shot "cut-state-loaded"
after_state="$(app_ask state)"
note "\"Load a saved state...\" with the first $(stat -c %s "$CUT_FILE") of $(stat -c %s "$STATE_FILE") bytes: the processor held \"$(field "$before_state" name)\", now \"$(field "$after_state" name)\"; pages started since: $(( $(readies) - n_ready ))"
if [ "$before_state" = "$after_state" ] && [ "$(readies)" = "$n_ready" ] && page_is "$TEMPO_FIELD.value" 97; then
  ok "a saved state cut short leaves the session and the page as they were ($LAST_SHOT)"
else
  fail "a saved state cut short changed the session ($([ "$before_state" = "$after_state" ] && echo same || echo changed)), started $(( $(readies) - n_ready )) pages, the page shows $(page "$TEMPO_FIELD.value") BPM (screenshot: $LAST_SHOT)"
fi
app_stop
SAVED="$(saved)"
if same_number "$(field "$SAVED" uiState.bpmOverride)" 97 && [ "$(field "$SAVED" uiState.layered)" = false ]; then
  ok "the saved session after quitting holds bpmOverride 97, layered false"
else
  fail "the saved session after quitting holds bpmOverride $(field "$SAVED" uiState.bpmOverride), layered $(field "$SAVED" uiState.layered) (expected 97, false)"
fi

start_app
note "the app started again on \"$(page "$LOADED")\" at $(page "$TEMPO_FIELD.value") BPM"
n_ready="$(readies)"
options_menu "Reset to default state"
wait_for 100 grep -q '^editor 2$' "$APP_OUT" || fail "\"Reset to default state\" made no new editor"
wait_for 300 bash -c "[ \"\$(grep -c '^ready ' '$APP_OUT')\" -gt $n_ready ]" || fail "after \"Reset to default state\" the page sent no \"ready\""
wait_for 200 page_is "document.querySelector('[data-stats]') ? 1 : 0" 1
sleep 1.5
shot "reset"
shown_name="$(page "$LOADED")"
shown_tempo="$(page "$TEMPO_FIELD.value")"
first_starter="$(sed -n "s/.*{ name: '\([^']*\)'.*/\1/p" "$ROOT/page/src/content/starters.ts" | head -n 1)"
first_bpm="$(sed -n "s/.*{ name: '[^']*', bpm: \([0-9]*\).*/\1/p" "$ROOT/page/src/content/starters.ts" | head -n 1)"
state="$(app_ask state)"
edits="$(fresh_edits "$(field "$state" uiState)" "$first_bpm")"
note "after \"Reset to default state\": the page shows \"$shown_name\" at $shown_tempo BPM; the processor holds \"$(field "$state" name)\", edits $edits"
if [ "$shown_name" = "$first_starter" ] && [ "$shown_tempo" = "$first_bpm" ]; then
  ok "after \"Reset to default state\" the page starts fresh on the first starter loop, \"$first_starter\" at $first_bpm BPM ($LAST_SHOT)"
else
  fail "after \"Reset to default state\" the page shows \"$shown_name\" at $shown_tempo BPM (expected \"$first_starter\" at $first_bpm; screenshot: $LAST_SHOT)"
fi
if [ "$(field "$state" name)" = "$shown_name" ] && [ "$edits" = fresh ]; then
  ok "after \"Reset to default state\" the processor holds what the page shows: \"$shown_name\" with no edits"
else
  fail "after \"Reset to default state\" the processor holds \"$(field "$state" name)\" with $edits, the page shows \"$shown_name\""
fi
app_stop
SAVED="$(saved)"
saved_edits="$(fresh_edits "$(field "$SAVED" uiState)" "$first_bpm")"
if [ "$(field "$SAVED" name)" = "$first_starter" ] && [ "$saved_edits" = fresh ]; then
  ok "after the reset and quitting the saved session is a fresh start"
else
  fail "after the reset and quitting the saved session holds \"$(field "$SAVED" name)\", $saved_edits"
fi

echo
if [ "$FAILS" -gt 0 ]; then
  echo "$FAILS checks FAILED"
  exit 1
fi
echo "all checks passed"

# Drives the standalone application's window under a virtual display of its
# own: AppWindowCheck (the application as its wrapper builds it, with an
# observer) answers questions about the page on a command pipe; clicks and
# typing go through xdotool, as a user's would. Source after lib.sh, with
# HERE, BUILD and WORK set, inside run_in_display (below).

# Usage: run_in_display SCRIPT ARGS... — runs the script again under a fresh
# Xvfb (first free display from :81) inside a D-Bus session, with
# KESTRIN_IN_DISPLAY set, and stops the display afterwards.
run_in_display() {
  local n xpid rc=0
  for n in $(seq 81 120); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 2560x1920x24 -nolisten tcp >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    kill -0 "$xpid" 2>/dev/null && break
    xpid=""
  done
  [ -n "${xpid:-}" ] || { echo "no free X display"; return 1; }
  DISPLAY=":$n" KESTRIN_IN_DISPLAY=1 dbus-run-session -- bash "$@" || rc=$?
  kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null || true
  return $rc
}

# Usage: app_start [early] — starts the check program with a fresh command
# pipe; sets APP_PID, APP_OUT and APP_WINDOW (the X window id) once the page is
# ready, or with "early" as soon as the window shows.
app_start() {
  APP_OUT="$WORK/app.out"
  rm -f "$WORK/cmd"
  mkfifo "$WORK/cmd"
  : > "$APP_OUT"
  "$WORK/AppWindowCheck" < "$WORK/cmd" > "$APP_OUT" 2>> "$WORK/app.err" &
  APP_PID=$!
  exec 3> "$WORK/cmd"
  if [ "${1:-}" = early ]; then
    app_wait_line '^window ' 600 || { echo "the window did not show"; return 1; }
  else
    app_wait_line '^ready ' 600 || { echo "the page did not report ready"; return 1; }
  fi
  APP_WINDOW="$(grep -m1 '^window ' "$APP_OUT" | cut -d' ' -f2)"
}

# Usage: app_stop — quits the application as closing its window does; SIGINT,
# then SIGKILL, when it does not go.
app_stop() {
  echo quit >&3 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -INT "$APP_PID" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
}

# Usage: app_wait_line REGEX TENTHS — waits for a matching line of the output.
app_wait_line() {
  local i
  for i in $(seq 1 "$2"); do
    grep -q "$1" "$APP_OUT" && return 0
    kill -0 "$APP_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Usage: app_ask VERB ARGS — sends one command and prints its answer line
# (without the verb); empty after 10 s without one.
app_ask() {
  local verb="$1" before i line
  before="$(wc -l < "$APP_OUT")"
  echo "$*" >&3
  for i in $(seq 1 100); do
    line="$(tail -n +"$((before + 1))" "$APP_OUT" | grep -m1 "^$verb " || true)"
    [ -n "$line" ] && { echo "${line#"$verb "}"; return 0; }
    sleep 0.1
  done
  return 1
}

# Usage: app_click SCRIPT — clicks the middle of the element the page script
# gives; fails when there is none.
app_click() {
  local r x y w h
  r="$(app_ask rect "$1")"
  [ -n "$r" ] && [ "$r" != none ] || { echo "nothing to click: $1" >&2; return 1; }
  read -r x y w h <<< "$r"
  xdotool mousemove --sync "$((x + w / 2))" "$((y + h / 2))" click 1
  xdotool mousemove --sync 1 1  # hover effects off before the next screenshot
}

# Page scripts for the elements users click.
by_text() { # TAG TEXT: the first such element whose trimmed text is TEXT
  echo "[...document.querySelectorAll('$1')].find((e) => e.textContent.trim() === \"$2\")"
}

# Usage: app_shot FILE — the application's window as it is on screen.
app_shot() {
  local geo
  geo="$(xwininfo -id "$APP_WINDOW" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h "+" x "+" y}')"
  import -window root -crop "$geo" +repage "$1"
}

# Usage: app_choose_file PATH — opens the drop zone's file chooser and picks
# PATH by typing it, as a user would; fails when no chooser shows within 10 s.
app_choose_file() {
  app_click "document.querySelector('[data-dropzone]')" || return 1
  app_chooser_pick "$1"
}

# Usage: app_chooser_pick PATH — picks PATH in the file chooser the page has
# opened (waiting for it at most 10 s).
app_chooser_pick() {
  local chooser="" _
  for _ in $(seq 1 100); do
    chooser="$(xdotool search --onlyvisible --name '^Select File$' 2>/dev/null | head -n 1)"
    [ -n "$chooser" ] && break
    sleep 0.1
  done
  [ -n "$chooser" ] || { echo "no file chooser showed" >&2; return 1; }
  xdotool windowfocus --sync "$chooser"
  xdotool key --window "$chooser" ctrl+l
  sleep 0.3
  xdotool type --window "$chooser" --delay 5 "$1"
  sleep 0.3
  xdotool key --window "$chooser" Return
}

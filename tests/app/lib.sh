# Shared by the app-window checks: a clean work folder and a check program
# compiled with the shared code library's own flags and linked as the
# standalone application is linked. Source it after setting HERE and BUILD.

# Usage: app_work_folder NAME — sets WORK and keeps WebKit's files inside it.
app_work_folder() {
  WORK="$BUILD/$1"
  rm -rf "$WORK"
  mkdir -p "$WORK/tmp"
  export TMPDIR="$WORK/tmp"
  # WebKit keeps its storage under these, named after the program.
  export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache"
}

# Usage: build_app_check NAME — compiles $HERE/NAME.cpp into $WORK/NAME.
build_app_check() {
  local name="$1" flags libs
  flags="$(python3 - "$BUILD" <<'PY'
import json, sys, shlex
for e in json.load(open(sys.argv[1] + "/compile_commands.json")):
    if e["file"].endswith("/plugin/KestrinEditor.cpp"):
        args = shlex.split(e["command"])[1:]
        out = []
        skip = False
        for a in args:
            if skip: skip = False; continue
            if a in ("-o", "-c", "-MF", "-MT"): skip = True; continue
            if a.endswith("KestrinEditor.cpp") or a in ("-MD",): continue
            out.append(a)
        print(shlex.join(out)); break
PY
)"
  libs="$(sed -n '/^build Kestrin_artefacts\/[^/]*\/Standalone\/Kestrin:/,/LINK_LIBRARIES/{s/^  LINK_LIBRARIES = //p}' "$BUILD/build.ninja")"
  [ -n "$flags" ] && [ -n "$libs" ] || { echo "build folder lacks the compile or link settings"; return 1; }
  (cd "$BUILD" && eval c++ $flags -DJUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1 -c "$HERE/$name.cpp" -o "$WORK/$name.o" \
    && eval c++ -pthread -Wl,--export-dynamic "$WORK/$name.o" -o "$WORK/$name" $libs)
}

# The 1, 5 and 15 minute load averages, printed beside the benchmarks' figures.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

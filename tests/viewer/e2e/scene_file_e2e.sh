#!/usr/bin/env bash
# End-to-end check of a scene file in the window as a user opens one: the real program in a virtual
# X server with a file as its only argument builds the file's rod (the curved rod's 25 points, not
# the first scene's 99) and shows the file's name; F1 then leaves it for the first scene. A bad
# file is refused on the console with its file, line and key, exit status 2, and no window opens.
#
# Usage: scene_file_e2e.sh VIEWER HELPER WORKDIR SCENES
set -euo pipefail

viewer=$1
helper=$2
work=$3
scenes=$4

source "$(dirname "$0")/common.sh"

if [ "${STRANDORA_E2E_INSIDE:-}" != 1 ]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
    done
    rm -rf "$work"
    mkdir -p "$work"
    export STRANDORA_E2E_INSIDE=1
    # A server number apart from the other window tests' (they run side by side).
    exec xvfb-run -n 180 -a -s "-screen 0 1280x1280x24" bash "$0" "$@"
fi

export LIBGL_ALWAYS_SOFTWARE=1
out=$work/out.log
err=$work/err.log

# A bad file: refused before any window, in one line naming the file, its line and its key.
printf 'format = 1\npoints = 11\n[solver]\ndamping = 2.0\n' > "$work/bad.toml"
set +e
(cd "$work" && exec "$viewer" bad.toml < /dev/null) > "$out" 2> "$err"
status=$?
set -e
[ "$status" -eq 2 ] || fail "a bad file ended with exit status $status, expected 2"
grep -q '^ bad.toml:4: solver.damping: expected a number in \[0.9, 1\]' "$out" || fail "no line naming the bad file"
! find_window || fail "a window opened for a bad file"
echo "ok: a bad file: its line on the console, exit status 2, no window"

mkfifo "$work/out.fifo"
cat "$work/out.fifo" > "$out" &
reader=$!
(cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$viewer" "$scenes/curved-rod.toml") \
    > "$work/out.fifo" 2> "$err" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

has_line() { grep -qxF -- "$1" "$out"; }
wait_until 60 find_window || fail "no window appeared"
wait_until 30 has_line " Edges: 24 " || fail "the file's rod of 25 points was not built"
has_line " Edges: 98 " && fail "the first scene was built before the file"
echo "ok: the file's rod built first, 25 points"
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 300 900
xdotool key F1
wait_until 30 has_line " Edges: 98 " || fail "F1 did not leave the file for the first scene"
echo "ok: F1 left the file for the first scene"

xdotool key Escape
expect_clean_exit "Esc"

#!/usr/bin/env bash
# End-to-end check of the viewer as a user meets it: the real program in a virtual X server with
# software OpenGL, driven by real key and mouse events, judged by its console lines, its window
# title and screenshots of its window; then closed as a window manager closes it. Also the start-up
# failure without a display.
#
# Usage: viewer_e2e.sh VIEWER HELPER WORKDIR
# Screenshots and logs stay in WORKDIR when a check fails.
set -euo pipefail

viewer=$1
helper=$2
work=$3

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$work/out.log" ]; then
        echo "--- last console lines:" >&2
        tail -n 20 "$work/out.log" >&2
        echo "--- standard error:" >&2
        tail -n 20 "$work/err.log" >&2
    fi
    echo "--- files in $work" >&2
    exit 1
}

# Runs the command until it succeeds, for at most $1 seconds.
wait_until() {
    local timeout=$1
    shift
    local deadline=$((SECONDS + timeout))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# A start-up failure: the line shows at once, then the program waits for one character from
# standard input, then exits with status 1.
expect_startup_failure() { # NAME LINE [ENV...]
    local name=$1 line=$2 pid status
    shift 2
    { sleep 3; } | env "$@" "$viewer" > "$work/$name.out" 2> "$work/$name.err" &
    pid=$!
    wait_until 20 grep -qxF -- "$line" "$work/$name.out" || fail "$name: no line '$line'"
    kill -0 "$pid" 2> /dev/null || fail "$name: the program was not waiting for standard input when its line appeared"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1"
    [ "$(tail -n 1 "$work/$name.out")" = "$line" ] || fail "$name: '$line' is not the last line"
    [ "$(head -n 1 "$work/$name.out")" = " Strandora by Tavik. " ] || fail "$name: no banner before the failure"
    [ -s "$work/$name.err" ] || fail "$name: GLFW's error description did not reach standard error"
    echo "ok: $name: '$line', a wait for standard input, exit status 1"
}

if [ "${STRANDORA_E2E_INSIDE:-}" = noglx ]; then
    expect_startup_failure "no-opengl" "ERROR: glfwCreateWindow failed."
    exit 0
fi

if [ "${STRANDORA_E2E_INSIDE:-}" != 1 ]; then
    for tool in xvfb-run xauth xdotool xwininfo import compare stdbuf; do
        command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
    done
    rm -rf "$work"
    mkdir -p "$work"

    expect_startup_failure "no-display" "ERROR: glfwInit failed." -u DISPLAY -u WAYLAND_DISPLAY
    # A display without OpenGL: the window cannot be made.
    STRANDORA_E2E_INSIDE=noglx xvfb-run -a -s "-extension GLX -screen 0 640x480x24" bash "$0" "$@"

    export STRANDORA_E2E_INSIDE=1
    exec xvfb-run -a -s "-screen 0 1280x1280x24" bash "$0" "$@"
fi

# --- Inside the virtual X server.
export LIBGL_ALWAYS_SOFTWARE=1
out=$work/out.log
err=$work/err.log
# Line-buffered, so that each console line can be waited for while the program runs.
# In a sanitizer build: stdbuf preloads its small buffering library ahead of the sanitizer runtime,
# which is harmless but refused by default; and Mesa's software driver leaves a few hundred bytes
# allocated when GLFW unloads it at exit, in frames that can no longer be named, so no suppression
# can match them. Leak checking is left off for this one process (the unit tests keep it); every
# other sanitizer check stays fatal here.
sanitizer_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0
ASAN_OPTIONS=$sanitizer_options stdbuf -oL "$viewer" > "$out" 2> "$err" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

find_window() {
    win=$(xdotool search --onlyvisible --name '^\[Strandora\]' 2> /dev/null | head -n 1)
    [ -n "$win" ]
}
wait_until 60 find_window || fail "no window appeared"
echo "ok: window $win"

[ "$(head -n 1 "$out")" = " Strandora by Tavik. " ] || fail "banner missing"
line_count() { grep -cxF -- "$1" "$out" || true; }
has_lines() { [ "$(line_count "$1")" -ge "$2" ]; }
wait_for_lines() { # LINE COUNT
    wait_until 30 has_lines "$1" "$2" || fail "expected $2 lines '$1', saw $(line_count "$1")"
}
wait_for_lines " Edges: 98 " 1

read -r width height < <(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$width" = 1024 ] && [ "$height" = 1024 ] || fail "window is ${width}x${height}, not 1024x1024"

title_shows_rate() {
    xdotool getwindowname "$win" | grep -Eq '^\[Strandora\] FPS: [0-9]+\.[0-9]{2}, Frame time : [0-9]+\.[0-9]{4} msecs $'
}
wait_until 30 title_shows_rate || fail "title '$(xdotool getwindowname "$win")' shows no frame rate"
echo "ok: title '$(xdotool getwindowname "$win")'"

# Keys go to the focused window; GLFW ignores synthetic events sent to a window directly.
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 512 512

shot_number=0
shot() { # NAME
    shot_number=$((shot_number + 1))
    last_shot=$work/$(printf '%02d' "$shot_number")-$1.ppm
    import -window "$win" -depth 8 "ppm:$last_shot"
}
census() {
    eval "$("$helper" census "$last_shot")"
}

# What each draw mode shows: the grid always; yellow edges and blue points except in mode 1, whose
# frame tubes are green and light; ghost points (pink) in modes 0 and 2; unlit, flat colours in
# modes 2 and 3 only.
mode_shows() { # MODE
    shot "mode$1"
    census
    [ "$grid" -gt 50000 ] && [ "$blue" -gt 200 ] || return 1
    local rod=$((yellow + blue + green))
    case $1 in
    0) [ "$yellow" -gt 200 ] && [ "$green" -lt 50 ] && [ "$pink" -gt 50 ] && [ $((flat * 8)) -lt "$rod" ] ;;
    1) [ "$green" -gt 200 ] && [ "$yellow" -lt 50 ] && [ "$pink" -lt 20 ] && [ $((flat * 8)) -lt "$rod" ] ;;
    2) [ "$yellow" -gt 100 ] && [ "$green" -lt 50 ] && [ "$pink" -gt 50 ] && [ $((flat * 5)) -gt "$rod" ] ;;
    3) [ "$yellow" -gt 50 ] && [ "$green" -lt 50 ] && [ "$pink" -lt 20 ] && [ $((flat * 5)) -gt "$rod" ] ;;
    esac
}
expect_mode() {
    wait_until 20 mode_shows "$1" || fail "draw mode $1 not seen; last census of $last_shot: $("$helper" census "$last_shot")"
    echo "ok: draw mode $1 ($("$helper" census "$last_shot"))"
}

expect_mode 0
for mode in 1 2 3 0; do
    xdotool key F
    expect_mode "$mode"
done

# Two shots in a row that differ, or that are the same.
differs() { # FIRST SECOND
    [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]
}
moving() {
    local before
    shot moving
    before=$last_shot
    sleep 0.2
    shot moving
    differs "$before" "$last_shot"
}
still() {
    local before
    shot still
    before=$last_shot
    sleep 0.3
    shot still
    ! differs "$before" "$last_shot"
}

# Space pauses and resumes; a fresh rebuild makes sure the rod is falling.
xdotool key R
wait_for_lines "reinit " 1
wait_for_lines " Edges: 98 " 2
wait_until 20 moving || fail "the rod does not move"
xdotool key space
wait_until 20 still || fail "the picture does not stand still after a pause"
echo "ok: space pauses"

# While paused only the camera changes the picture.
camera_moves() { # COMMAND...
    local before
    shot camera
    before=$last_shot
    "$@"
    wait_until 10 eval 'shot camera; differs "$before" "$last_shot"' || fail "'$*' does not move the camera"
    wait_until 10 still || fail "picture not still after '$*'"
}
for key in w a s d; do
    camera_moves xdotool key "$key"
done
camera_moves xdotool click 4
camera_moves xdotool click 5
camera_moves eval 'xdotool mousedown 1; xdotool mousemove_relative 30 10; sleep 0.2; xdotool mousemove_relative 30 0; sleep 0.2; xdotool mouseup 1'
camera_moves eval 'xdotool mousedown 2; xdotool mousemove_relative 0 40; sleep 0.2; xdotool mouseup 2'
camera_moves eval 'xdotool mousedown 3; xdotool mousemove_relative 40 0; sleep 0.2; xdotool mouseup 3'
echo "ok: W, A, S, D, the scroll wheel and the three drags move the camera"

xdotool key space
wait_until 20 moving || fail "the rod does not move again after a second space"
echo "ok: space resumes"

# The point count and the rest values, with their console lines.
xdotool key KP_Add
wait_for_lines " Edges: 100 " 1
xdotool key minus
wait_for_lines " Edges: 98 " 3
xdotool key equal
wait_for_lines " Edges: 100 " 2
xdotool key KP_Subtract
wait_for_lines " Edges: 98 " 4
for pair in "KP_Home: bend_u: -0.300000 " "KP_Left: bend_u: -0.400000 " "KP_Up: bend_v: -0.300000 " \
    "KP_Begin: bend_v: -0.400000 " "KP_Prior: twist: 0.000000 " "KP_Right: twist: -0.050000 " \
    "Up: ground_height: 0.100000 " "Down: ground_height: 0.000000 "; do
    key=${pair%%:*}
    xdotool key "$key"
    wait_for_lines "${pair#*:}" 1
done
echo "ok: the point count and the rest values follow the keys"

# Scenes: F2 to F5 build, F6 builds nothing (F1 afterwards shows that only one build followed).
edges=4
for key in F2 F3 F4 F5; do
    xdotool key "$key"
    edges=$((edges + 1))
    wait_for_lines " Edges: 98 " "$edges"
done
xdotool key F6 F1
edges=$((edges + 1))
wait_for_lines " Edges: 98 " "$edges"
sleep 0.5
[ "$(line_count " Edges: 98 ")" -eq "$edges" ] || fail "F6 built a scene"
echo "ok: scene keys"

# By now several rate windows have closed: the title shows a measured rate.
title_shows_rate || fail "title '$(xdotool getwindowname "$win")' lost its format"
xdotool getwindowname "$win" | grep -q '^\[Strandora\] FPS: 0\.00,' && fail "the title's rate never updated"
echo "ok: title '$(xdotool getwindowname "$win")'"

# Closing the window as a user does ends the program with status 0.
"$helper" close "$win" || fail "could not send the close request"
wait_until 30 eval '! kill -0 "$pid" 2> /dev/null' || fail "the program did not end after the close request"
set +e
wait "$pid"
status=$?
set -e
trap - EXIT
[ "$status" -eq 0 ] || fail "exit status $status after closing the window"
if grep -q 'Error' "$err"; then
    fail "errors on standard error"
fi
echo "ok: closed with exit status 0"
rm -f "$work"/*.ppm

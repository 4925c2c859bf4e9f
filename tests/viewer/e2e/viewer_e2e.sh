#!/usr/bin/env bash
# End-to-end check of the viewer as a user meets it: the real program in a virtual X server with
# software OpenGL, driven by real key and mouse events, judged by its console lines (read from a
# pipe while it runs), its window title and screenshots of its window; then closed with Esc. A
# second run from the start view checks the docked panel, the start view restored, grabbing a rod
# point, single steps, saved pictures, the rod seen beside the panel after F2 and framed by C after
# any zoom, the panel following a resize; then closed as a window manager closes it. Also the
# start-up failures without a display and without OpenGL.
#
# Usage: viewer_e2e.sh VIEWER HELPER WORKDIR [scenes]
# With "scenes", only a run that builds every scene and checks that each one's rod is in view, beside
# the panel, at once and 5 s later (a part of its own, so that the two can run side by side).
# Screenshots and logs stay in WORKDIR when a check fails.
set -euo pipefail

viewer=$1
helper=$2
work=$3
part=${4:-all}

source "$(dirname "$0")/common.sh"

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
    for tool in xvfb-run xauth xdotool xwininfo import compare; do
        command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
    done
    rm -rf "$work"
    mkdir -p "$work"
    # Each run looks for a free server number from its own start, so that the window tests that
    # ctest starts side by side do not race for the same one.
    if [ "$part" = scenes ]; then
        export STRANDORA_E2E_INSIDE=1
        exec xvfb-run -n 140 -a -s "-screen 0 1280x1280x24" bash "$0" "$@"
    fi

    expect_startup_failure "no-display" "ERROR: glfwInit failed." -u DISPLAY -u WAYLAND_DISPLAY
    # A display without OpenGL: the window cannot be made.
    STRANDORA_E2E_INSIDE=noglx xvfb-run -n 110 -a -s "-extension GLX -screen 0 640x480x24" bash "$0" "$@"

    export STRANDORA_E2E_INSIDE=1
    exec xvfb-run -n 120 -a -s "-screen 0 1280x1280x24" bash "$0" "$@"
fi

# --- Inside the virtual X server.
export LIBGL_ALWAYS_SOFTWARE=1
out=$work/out.log
err=$work/err.log
# Runs the program in WORKDIR, where it saves its pictures, with its standard output a pipe (read
# into out.log) and its standard error a file: the program line-buffers both itself, so each console
# line can be waited for while it runs. Mesa's software driver leaves a few hundred bytes allocated
# when GLFW unloads it at exit, in frames that can no longer be named, so no suppression can match
# them: leak checking is off for this one process (the unit tests keep it), every other sanitizer
# check stays fatal.
start_viewer() {
    rm -f "$work/out.fifo"
    mkfifo "$work/out.fifo"
    cat "$work/out.fifo" > "$out" &
    reader=$!
    (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$viewer") \
        > "$work/out.fifo" 2> "$err" &
    pid=$!
    trap 'kill "$pid" 2> /dev/null || true' EXIT
    wait_until 20 grep -qxF " Strandora by Tavik. " "$out" || fail "no banner through the pipe"
    kill -0 "$pid" 2> /dev/null || fail "the program ended before its banner was read"
    echo "ok: the banner came through a pipe while the program runs"
    wait_until 60 find_window || fail "no window appeared"
    echo "ok: window $win"
}
# Closing the window as a user does ends the program with status 0.
close_viewer() {
    "$helper" close "$win" || fail "could not send the close request"
    expect_clean_exit "the close request"
}

start_viewer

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
last_shot=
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

if [ "$part" = scenes ]; then
    free=684
    region_census() { # X0 Y0 X1 Y1
        eval "$("$helper" census "$last_shot" "$@")"
    }
    rod_pixels() { echo $((yellow + blue + green)); }
    # Every scene starts in view and stays there: its rod inside the area beside the panel at once and
    # 5 s later, whatever the camera was before.
    in_free_area() { # WHEN
        shot "$1"
        region_census 0 0 "$free" 1024
        [ "$(rod_pixels)" -gt 150 ] && [ "$rodleft" -gt 0 ] && [ "$rodright" -lt $((free - 1)) ] &&
            [ "$rodtop" -gt 0 ] && [ "$rodbottom" -lt 1023 ]
    }
    scene_lines() { grep -cE '^ (Edges: [0-9]+|no scene on F[0-9]+) $' "$out" || true; }
    for n in 1 2 3 4 5 6 7 8; do
        builds=$(scene_lines)
        xdotool key "F$n"
        wait_until 30 eval '[ "$(scene_lines)" -gt "$builds" ]' || fail "F$n built nothing"
        tail -n 1 "$out" | grep -q 'no scene' && continue
        sleep 0.5
        in_free_area "f$n-built" || fail "F$n: the new rod is not in the free area: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
        sleep 5
        in_free_area "f$n-later" || fail "F$n: 5 s on, the rod left the free area: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
        echo "ok: F$n in view at once and 5 s on (spanning $((rodright - rodleft + 1)) by $((rodbottom - rodtop + 1)))"
    done
    close_viewer
    rm -f "$work"/*.ppm
    exit 0
fi

# The panel shows at start, with its title bar and text; H hides it, and the checks of the scene
# below see no panel.
panel_shown() {
    shot panel
    census
    [ "$panel" -gt 2000 ] && [ "$text" -gt 1000 ]
}
panel_hidden() {
    shot no-panel
    census
    [ "$panel" -lt 100 ] && [ "$text" -lt 50 ]
}
wait_until 20 panel_shown || fail "no panel at start; census of $last_shot: $("$helper" census "$last_shot")"
echo "ok: the panel at start ($("$helper" census "$last_shot"))"
xdotool key h
wait_until 10 panel_hidden || fail "H does not hide the panel; census of $last_shot: $("$helper" census "$last_shot")"
echo "ok: H hides the panel"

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

# Scenes: F2 to F6 build, F12 has no scene and says so (F1 afterwards shows that only one build
# followed).
edges=4
for key in F2 F3 F4 F5 F6; do
    xdotool key "$key"
    edges=$((edges + 1))
    wait_for_lines " Edges: 98 " "$edges"
done
xdotool key F12
wait_for_lines " no scene on F12 " 1
xdotool key F1
edges=$((edges + 1))
wait_for_lines " Edges: 98 " "$edges"
sleep 0.5
[ "$(line_count " Edges: 98 ")" -eq "$edges" ] || fail "F12 built a scene"
echo "ok: scene keys, and F12 says it has no scene"

# By now several rate windows have closed: the title shows a measured rate.
title_shows_rate || fail "title '$(xdotool getwindowname "$win")' lost its format"
xdotool getwindowname "$win" | grep -q '^\[Strandora\] FPS: 0\.00,' && fail "the title's rate never updated"
echo "ok: title '$(xdotool getwindowname "$win")'"

xdotool key Escape
expect_clean_exit "Esc"

# --- Second run, from the start view: the panel, grabbing, single steps, saved pictures.
start_viewer
wait_for_lines " Edges: 98 " 1
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 512 900
# Paused early, the rod hangs still near its start, on the left of the view.
xdotool key space
wait_until 20 panel_shown || fail "no panel at start of the second run"

# The panel docks to the right edge, a third of the window at most; the scene keeps the rest.
free=684
region_census() { # X0 Y0 X1 Y1
    eval "$("$helper" census "$last_shot" "$@")"
}
region_census 0 0 "$free" 1024
[ "$panel" -lt 50 ] && [ "$text" -lt 50 ] || fail "the panel reaches into the scene's area: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
region_census "$free" 0 1024 1024
[ "$panel" -gt 2000 ] || fail "no panel docked at the right edge: $("$helper" census "$last_shot" "$free" 0 1024 1024)"
echo "ok: the panel docked at the right edge"

# Home brings back the start view after zooming and turning (seen without the panel, whose figures
# change every frame); the program itself opens on the rod framed, not on this view.
xdotool key h
wait_until 10 panel_hidden || fail "H does not hide the panel"
wait_until 20 still || fail "the paused picture does not stand still"
framed_shot=$last_shot
xdotool key Home
wait_until 10 eval 'shot start-view; differs "$framed_shot" "$last_shot"' || fail "Home did not leave the framed view"
wait_until 20 still || fail "the paused picture does not stand still"
start_shot=$last_shot
xdotool mousemove --window "$win" 300 900
sleep 0.3
xdotool click --repeat 12 --delay 20 5
xdotool mousedown 1 mousemove_relative 60 30 sleep 0.2 mouseup 1
xdotool key w d
wait_until 10 eval 'shot moved; differs "$start_shot" "$last_shot"' || fail "the camera did not move"
xdotool key Home
wait_until 10 eval 'shot home; ! differs "$start_shot" "$last_shot"' || fail "Home did not bring back the start view ($last_shot)"
echo "ok: Home restores the start view"
xdotool mousemove --window "$win" 512 900
xdotool key h
wait_until 10 panel_shown || fail "H does not show the panel again"

# Over the panel the scroll wheel and a left drag leave the camera alone: the scene is the same
# before and after, seen each time with the panel hidden.
xdotool key h
wait_until 10 panel_hidden || fail "H does not hide the panel"
wait_until 20 still || fail "the paused picture does not stand still"
unmoved=$last_shot
xdotool key h
wait_until 10 panel_shown || fail "H does not show the panel again"
xdotool mousemove --window "$win" 860 200
sleep 0.5
xdotool click 4 click 4 click 5 click 4
xdotool mousedown 1 mousemove_relative 30 40 sleep 0.2 mousemove_relative 30 0 sleep 0.2 mouseup 1
xdotool mousemove --window "$win" 512 900
sleep 0.3
xdotool key h
wait_until 10 panel_hidden || fail "H does not hide the panel"
wait_until 20 still || fail "the paused picture does not stand still"
differs "$unmoved" "$last_shot" && fail "the camera moved for the wheel or a drag over the panel"
echo "ok: the wheel and a drag over the panel leave the camera alone"

# Ctrl with the left button pulls a rod point: in draw mode 3 the points are unlit discs, so a
# point's centre can be found in a screenshot; the grab itself is made on the thin tubes of draw
# mode 0, a few pixels off the point's centre, and while paused the point stays where it is left.
xdotool key F F F
grab_spot() {
    shot drag
    spot=$("$helper" spot "$last_shot" 2> /dev/null)
}
wait_until 10 grab_spot || fail "no rod point to grab in $last_shot"
read -r sx sy <<< "$spot"
dy=80
[ "$sy" -lt 600 ] || dy=-80
tx=$sx
ty=$((sy + dy))
[ "$("$helper" blue "$last_shot" "$tx" "$ty")" -lt 5 ] || fail "another point is already at $tx $ty"
xdotool key F
xdotool mousemove --window "$win" "$((sx + 3))" "$((sy + 3))"
sleep 0.3
xdotool keydown ctrl mousedown 1
sleep 0.3
xdotool mousemove --window "$win" "$((sx + 3))" "$((sy + 3 + dy / 2))"
sleep 0.2
xdotool mousemove --window "$win" "$((tx + 3))" "$((ty + 3))"
sleep 0.3
xdotool mouseup 1 keyup ctrl
xdotool mousemove --window "$win" 512 900
xdotool key F F F
point_moved() {
    shot dragged
    [ "$("$helper" blue "$last_shot" "$tx" "$ty")" -ge 20 ] && [ "$("$helper" blue "$last_shot" "$sx" "$sy")" -lt 10 ]
}
wait_until 10 point_moved || fail "the point at $sx $sy was not pulled to $tx $ty (see $last_shot)"
echo "ok: Ctrl and the left button pulled the point at $sx $sy to $tx $ty"

# The wheel zooms about the point under the pointer: a rod point away from the view's centre stays
# under it while the rest of the picture grows around it.
wait_until 10 grab_spot || fail "no rod point to zoom at in $last_shot"
read -r zx zy <<< "$spot"
before=$last_shot
xdotool mousemove --window "$win" "$zx" "$zy"
sleep 0.3
xdotool click --repeat 5 --delay 100 4
xdotool mousemove --window "$win" 512 900
sleep 0.3
zoomed_at_pointer() {
    shot zoomed
    differs "$before" "$last_shot" && [ "$("$helper" blue "$last_shot" "$zx" "$zy")" -ge 20 ]
}
wait_until 10 zoomed_at_pointer || fail "after five notches in at $zx $zy the point under the pointer moved away (see $last_shot)"
echo "ok: five notches in at $zx $zy kept the rod point under the pointer"

# N while paused: one step per press, reported with the simulated time, and no step between.
time_lines() { grep -cE '^ time: [0-9]+\.[0-9]{6} $' "$out" || true; }
wait_until 20 still || fail "the picture does not stand still after the drag"
before=$last_shot
for presses in 1 2 3; do
    xdotool key n
    wait_until 20 eval '[ "$(time_lines)" -ge '"$presses"' ]' || fail "no time line after N press $presses"
    wait_until 20 still || fail "the picture does not stand still after N"
    if [ "$presses" = 1 ]; then
        differs "$before" "$last_shot" || fail "N did not move the pulled rod"
    fi
done
sleep 0.5
[ "$(time_lines)" -eq 3 ] || fail "$(time_lines) time lines for three presses of N"
still || fail "the rod moved on after the single steps"
grep -E '^ time: ' "$out" | awk '{ t[NR] = $2 } END { for (i = 2; i <= NR; ++i) { d = t[i] - t[i - 1];
    if (d < 1 / 30 - 2e-6 || d > 1 / 30 + 2e-6) exit 1 } }' || fail "a press of N did not advance by one step of 1/30 s: $(grep -E '^ time: ' "$out" | tr '\n' ' ')"
echo "ok: N steps once per press: $(grep -E '^ time: ' "$out" | tr -s ' ' | tr '\n' ',')"

# The panel's buttons act as their keys: Step takes one step, Rebuild rebuilds (at their places in
# the panel as it opens, top right).
xdotool key F
xdotool key h
wait_until 10 panel_shown || fail "H does not show the panel again"
click_at() { # X Y
    xdotool mousemove --window "$win" "$1" "$2"
    sleep 0.5
    xdotool click 1
    sleep 0.3
    xdotool mousemove --window "$win" 512 900
}
click_at 830 355
wait_until 20 eval '[ "$(time_lines)" -ge 4 ]' || fail "the panel's Step button took no step"
click_at 733 332
wait_for_lines "reinit " 1
wait_for_lines " Edges: 98 " 2
echo "ok: the panel's Step and Rebuild buttons"

# P saves the window, panel included, as a PNG in the working directory's screenshots folder (made
# for it) and prints its full path.
xdotool key p
wait_until 20 grep -qE '^ screenshot: .+ $' "$out" || fail "no screenshot line after P"
png=$(sed -n 's/^ screenshot: \(.*\) $/\1/p' "$out" | tail -n 1)
[ "$(dirname "$png")" = "$(cd "$work" && pwd -P)/screenshots" ] || fail "the picture $png is not in the working directory's screenshots folder"
[ -f "$png" ] || fail "no file $png"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png has no PNG signature"
[ "$(identify -format '%m %w %h' "$png")" = "PNG 1024 1024" ] || fail "$png is not a 1024 by 1024 PNG"
eval "$("$helper" census "$png")"
[ "$panel" -gt 2000 ] && [ "$grid" -gt 50000 ] && [ "$blue" -gt 200 ] || fail "$png does not show the panel and the rod: $("$helper" census "$png")"
ls -A "$work/screenshots" | grep -q '\.tmp-' && fail "a temporary file was left beside $png"
grep -q 'screenshot failed' "$out" && fail "a screenshot failed"
echo "ok: P saved $png ($("$helper" census "$png"))"

# Ctrl and a click turn the points slider into a text field; what is typed there is the field's and
# rebuilds nothing until a quick tap of Enter (press and release within one frame) ends the edit,
# so the next key reaches the viewer again.
xdotool mousemove --window "$win" 820 401
sleep 0.5
xdotool keydown ctrl click 1 keyup ctrl
sleep 0.5
builds=$(grep -c '^ Edges: ' "$out")
xdotool type --delay 100 21
sleep 1
[ "$(grep -c '^ Edges: ' "$out")" -eq "$builds" ] || fail "typing into the points field rebuilt before Enter: $(tail -n 3 "$out" | tr '\n' ' ')"
xdotool key Return
wait_for_lines " Edges: 20 " 1
[ "$(grep -c '^ Edges: ' "$out")" -eq $((builds + 1)) ] || fail "Enter took more than one build"
sleep 0.5
xdotool key r
wait_for_lines "reinit " 2
wait_for_lines " Edges: 20 " 2
echo "ok: a value typed into the points slider built once, on Enter, and then R reaches the viewer"

# After F2 the rod swings towards the panel, and stays in sight beside it.
rod_pixels() { echo $((yellow + blue + green)); }
xdotool mousemove --window "$win" 300 900
xdotool key space F2
wait_for_lines " Edges: 20 " 3
sleep 3
xdotool key space
sleep 0.5
shot f2
region_census 0 0 "$free" 1024
[ "$(rod_pixels)" -gt 500 ] || fail "no rod beside the panel after F2: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
echo "ok: after F2 the rod shows beside the panel ($(rod_pixels) rod pixels in the free area)"

# C frames the rod after any zoom: most of the free area, whatever the wheel did.
framed() { # WHAT
    xdotool key c
    wait_until 10 eval 'shot framed; region_census 0 0 "$free" 1024; [ "$rodright" -ge 0 ] &&
        [ $((rodright - rodleft)) -gt $((free / 2)) ] || [ $((rodbottom - rodtop)) -gt 512 ]' ||
        fail "C after $1 did not frame the rod: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
    echo "ok: C after $1: $(rod_pixels) rod pixels in the free area, spanning $((rodright - rodleft + 1)) by $((rodbottom - rodtop + 1))"
}
xdotool click --repeat 900 --delay 2 5
wait_until 20 eval 'shot far; region_census 0 0 "$free" 1024; [ "$(rod_pixels)" -lt 300 ]' ||
    fail "900 notches out did not shrink the rod: $("$helper" census "$last_shot" 0 0 "$free" 1024)"
echo "ok: 900 notches out leave $(rod_pixels) rod pixels"
framed "900 notches out"
xdotool click --repeat 300 --delay 2 4
framed "300 notches in"
xdotool key Home d d d d d d
framed "Home and a pan"

# The panel follows a resize: still docked right, still a third at most, the scene beside it.
xdotool windowsize "$win" 900 600
wait_until 10 eval 'shot resized; [ "$(identify -format "%w %h" "$last_shot")" = "900 600" ]' || fail "the window was not resized"
xdotool key c
free=600
wait_until 10 eval 'shot resized; region_census "$free" 0 900 600; [ "$panel" -gt 1000 ]' ||
    fail "the panel did not follow the resize: $("$helper" census "$last_shot" "$free" 0 900 600)"
region_census 0 0 "$free" 600
[ "$panel" -lt 50 ] && [ "$(rod_pixels)" -gt 300 ] || fail "after the resize the scene's area holds panel or no rod: $("$helper" census "$last_shot" 0 0 "$free" 600)"
echo "ok: the panel follows a resize to 900 by 600, the rod framed beside it"

close_viewer
rm -rf "$work"/*.ppm "$work"/screenshots

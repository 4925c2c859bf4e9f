#!/usr/bin/env bash
# End-to-end check of the scenes at their defaults as a user meets them: the real program in a
# virtual X server, F6 pressed from the first scene. The cantilever's tip must come within 1% of L
# of beam theory's, which the program says on its console, within about 20 simulated seconds, with
# the theory's line drawn beside the rod.
#
# Usage: scenes_e2e.sh VIEWER HELPER WORKDIR
set -euo pipefail

viewer=$1
helper=$2
work=$3

source "$(dirname "$0")/common.sh"

if [ "${STRANDORA_E2E_INSIDE:-}" != 1 ]; then
    for tool in xvfb-run xdotool import; do
        command -v "$tool" > /dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
    done
    rm -rf "$work"
    mkdir -p "$work"
    export STRANDORA_E2E_INSIDE=1
    # A server number apart from the other window tests' (they run side by side).
    exec xvfb-run -n 160 -a -s "-screen 0 1280x1280x24" bash "$0" "$@"
fi

export LIBGL_ALWAYS_SOFTWARE=1
out=$work/out.log
err=$work/err.log
mkfifo "$work/out.fifo"
cat "$work/out.fifo" > "$out" &
reader=$!
(cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$viewer") > "$work/out.fifo" 2> "$work/err.log" &
pid=$!
trap 'kill "$pid" 2> /dev/null || true' EXIT

has_line() { grep -qxF -- "$1" "$out"; }
wait_until 60 find_window || fail "no window appeared"
wait_until 30 has_line " Edges: 98 " || fail "the first scene was not built"
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 300 900

# F6 builds the cantilever with its own defaults: 71 points, the direct solver, a straight rest
# shape, so that the theory holds and is drawn.
xdotool key F6
wait_until 30 has_line " Edges: 70 " || fail "F6 did not build the cantilever at its 71 points"
# The theory's line (0.95, 0.3, 0.8) shows in the scene's area beside the panel, below the rod that
# has yet to bend onto it.
theory_pixels() {
    import -window "$win" -depth 8 "ppm:$work/cantilever.ppm"
    theory=$(/usr/bin/convert "$work/cantilever.ppm" -crop 684x1024+0+0 +repage -fuzz 12% -fill white \
        -opaque 'rgb(242,77,204)' -fill black +opaque white -format '%[fx:mean*w*h]' info:)
    [ "${theory%.*}" -gt 60 ]
}
wait_until 30 theory_pixels || fail "no theory line in sight: $theory pixels of its colour"
echo "ok: the theory's line in sight ($theory pixels)"

settled() { grep -Eq '^ theory: tip within 1% of L at [0-9.]+ s $' "$out"; }
wait_until 180 settled || fail "the cantilever's tip never came within 1% of L of the theory"
at=$(grep -Eo '^ theory: tip within 1% of L at [0-9.]+' "$out" | head -n 1 | awk '{print $NF}')
awk -v t="$at" 'BEGIN { exit !(t <= 25) }' || fail "the tip came within 1% only at $at s"
echo "ok: F6: the cantilever's tip within 1% of L of the theory at $at s"

xdotool key Escape
expect_clean_exit "Esc"

# Shell functions the window tests share. The caller sets work (its folder, holding out.log and
# err.log); start a viewer with pid and reader set, and out and err naming its logs.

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

find_window() {
    win=$(xdotool search --onlyvisible --name '^\[Strandora\]' 2> /dev/null | head -n 1)
    [ -n "$win" ]
}

# The end of a run: exit status 0 and nothing wrong on standard error.
expect_clean_exit() { # HOW
    local status
    wait_until 30 eval '! kill -0 "$pid" 2> /dev/null' || fail "the program did not end after $1"
    set +e
    wait "$pid"
    status=$?
    set -e
    trap - EXIT
    wait "$reader" || true
    [ "$status" -eq 0 ] || fail "exit status $status after $1"
    if grep -q 'Error' "$err"; then
        fail "errors on standard error"
    fi
    echo "ok: $1 ended the program with exit status 0"
}

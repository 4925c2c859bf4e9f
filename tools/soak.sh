#!/usr/bin/env bash
# The long soak: every scene at each point count, with the rest values at the middle and the eight
# corners of their range and each ground, with the solver settings at every corner of their ranges
# (rod/SettingRanges.h, listed by strandora-soak --corners), and every pair of the position-based
# settings' range ends (strandora-soak --pairs), for STEPS steps each (18000 = 10
# simulated minutes), and the direct solver at its settings' range ends (DIRECT_STEPS steps each),
# many configurations side by side. Each prints one line (tools/strandora_soak.cpp); the last lines sum
# them up. Exit status 1 when any rod came apart: the lines marked FAILED name the configuration
# and its first failing step.
#
# Usage: tools/soak.sh [LOG]    (LOG defaults to soak.log in the current folder)
# Settings, from the environment:
#   SOAK_TOOL   the strandora-soak program (default build/tools/strandora-soak)
#   STEPS       steps per configuration (default 18000)
#   JOBS        configurations run at once (default: the number of cores)
#   POINTS      point counts (default "9 99 421")
#   GROUNDS     grounds: a fixed height in [-3, 3], or "sweep" for one that starts at 0 and moves
#               0.05 a step, up and down between -3 and 3 (default "-3 0 3 sweep")
#   RESTS       rest values as u,v,t (default: the middle and the eight corners)
#   GROUNDS_<n>, RESTS_<n>   the same for point count n alone, e.g. GROUNDS_421=sweep
#   CORNERS     1 (default) to add the settings' corners at every point count, 0 to leave them out
#   PAIRS       1 (default) to add every pair of the position-based settings' range ends, for both
#               solvers (strandora-soak --pairs; DIRECT_STEPS steps for the direct one), 0 to leave
#               them out
#   DIRECT      1 (default) to add the direct solver at both ends of each of its and contact's
#               settings' ranges, and in steel and rubber, for every scene at every point count
#               (strandora-soak --direct-list), 0 to leave them out
#   DIRECT_STEPS  steps of each direct run (default 300, the batch tool's default run: the time step
#               is one of the settings at an end)
set -euo pipefail

log=${1:-soak.log}
tool=${SOAK_TOOL:-build/tools/strandora-soak}
steps=${STEPS:-18000}
jobs=${JOBS:-$(nproc)}
[ -x "$tool" ] || { echo "soak.sh: no $tool; build first (make build) or set SOAK_TOOL" >&2; exit 2; }

# The rest values' range from the tool, so that it follows rod/SettingRanges.h.
b=$("$tool" --rest-limit)
all_rests="0,0,0"
for u in -$b $b; do for v in -$b $b; do for t in -$b $b; do all_rests+=" $u,$v,$t"; done; done; done
configurations() {
    local n grounds rests g r sweep var
    # Largest rods first, so the longest runs do not start last.
    for n in $(tr ' ' '\n' <<< "${POINTS:-9 99 421}" | sort -rn); do
        var=GROUNDS_$n
        grounds=${!var:-${GROUNDS:--3 0 3 sweep}}
        var=RESTS_$n
        rests=${!var:-${RESTS:-$all_rests}}
        for scene in 0 1 2 3 4 5 6 7; do
            for r in $rests; do
                for g in $grounds; do
                    sweep=0
                    if [ "$g" = sweep ]; then
                        g=0
                        sweep=0.05
                    fi
                    echo "$scene $n ${r//,/ } $g $sweep $steps"
                done
            done
        done
        if [ "${CORNERS:-1}" = 1 ]; then
            "$tool" --corners "$steps" "$n"
        fi
        if [ "${PAIRS:-1}" = 1 ]; then
            "$tool" --pairs "$steps" "${DIRECT_STEPS:-300}" "$n"
        fi
        if [ "${DIRECT:-1}" = 1 ]; then
            "$tool" --direct-list "${DIRECT_STEPS:-300}" "$n"
        fi
    done
}

count=$(configurations | wc -l)
echo "soak.sh: $count configurations of $steps steps, $jobs at a time, into $log" >&2
start=$SECONDS
set +e
configurations | xargs -P "$jobs" -L 1 "$tool" > "$log"
set -e
elapsed=$((SECONDS - start))

awk -v elapsed="$elapsed" '
    { for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    { n++; frames += f["degenerate_frames"] }
    f["result"] != "ok" { failed++ }
    /reason="an edge is/ { torn++ }
    /reason="a slot is/ { flung++ }
    f["worst_edge_ratio"] + 0 > worst { worst = f["worst_edge_ratio"] + 0; worstLine = $0 }
    END {
        printf "configurations: %d, failed: %d (torn: %d, flung: %d), wall time: %d s\n", n, failed, torn, flung, elapsed
        printf "worst edge ratio: %.6f in: %s\n", worst, worstLine
        printf "degenerate frames, all configurations: %d\n", frames
    }' "$log" | tee -a "$log"
[ "$(wc -l < "$log")" -eq "$((count + 3))" ] || { echo "soak.sh: some configurations gave no line" >&2; exit 1; }
! grep -q "result=FAILED" "$log"

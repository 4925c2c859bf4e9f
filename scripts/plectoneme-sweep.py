#!/usr/bin/python3
"""Twist against writhe in the plectoneme, over the turns of its clamped end.

Runs strandora-batch once per end-turn count, reads each run's JSON summary and plots the twist and
the writhe at the end of the run, with their sum (the turns made), against the turns made. With
its ends half its length apart the rod starts bowed, so even the first turns go mostly into
writhe as the bow turns out of its plane; twist builds up as the rod coils.

usage: plectoneme-sweep.py [--batch PATH] [--points N] [--output FILE.png] [--table]
"""

import argparse
import json
import subprocess
import sys

# The scene turns its far end one turn per 2 s for 10 turns, then holds it; --end-turns spreads
# its turns evenly over the whole run, on top of those. 900 steps of 1/30 s: 20 s of turning and
# 10 s more.
STEPS = 900


def run(batch, points, extra_turns):
    command = [batch, "--scene", "6", "--points", str(points), "--end-turns", str(extra_turns),
               "--steps", str(STEPS), "--summary", "json"]
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", default="build/tools/strandora-batch")
    parser.add_argument("--points", type=int, default=99)
    parser.add_argument("--output", default="plectoneme-sweep.png")
    parser.add_argument("--table", action="store_true", help="print the table, draw no plot")
    options = parser.parse_args()

    rows = []
    for extra in range(-9, 7, 2):
        summary = run(options.batch, options.points, extra)
        rows.append((summary["end_turns"], summary["twist_turns"], summary["writhe_turns"]))
        print(f"end turns {rows[-1][0]:6.2f}  twist {rows[-1][1]:6.2f}  writhe {rows[-1][2]:6.2f}")
    if options.table:
        return 0

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    turns = [row[0] for row in rows]
    figure, axes = plt.subplots(figsize=(6, 4))
    axes.plot(turns, [row[1] for row in rows], "o-", label="twist Tw")
    axes.plot(turns, [row[2] for row in rows], "s-", label="writhe Wr")
    axes.plot(turns, [row[1] + row[2] for row in rows], "k--", label="Tw + Wr")
    axes.set_xlabel("turns of the clamped end")
    axes.set_ylabel("turns")
    axes.set_title(f"Plectoneme, {options.points} points")
    axes.grid(True)
    axes.legend()
    figure.tight_layout()
    figure.savefig(options.output, dpi=100)
    print(f"plot: {options.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

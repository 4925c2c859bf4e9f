#!/usr/bin/env python3
"""The Python module's step against the batch tool's, and two threads stepping two simulations
against one thread stepping one (the interpreter lock released, they should take about as long).

    PYTHONPATH=build/python python3 bench/python_step.py [--batch build/tools/strandora-batch]

Prints per scene the median wall time of a step through the module (each step timed alone, as the
tool times its steps) and the tool's own median step, the mean step of one step(n) call, and the
ratio of two threads' time to one's. Not a test: the figures depend on the
machine and on what else runs on it.
"""
import argparse
import json
import statistics
import subprocess
import threading
import time

import strandora

SCENES = [
    ("first-end-fixed", {}, 400),
    ("cantilever", {"solver": {"type": "direct"}}, 200),
    ("knot", {"solver": {"type": "direct"}}, 200),
]


def seconds_per_step(make, steps, repeats):
    """The median step as the tool takes it (each step timed alone, through step(1)), and the mean
    step of one step(steps) call; each the median over repeats."""
    medians, means = [], []
    for _ in range(repeats):
        sim = make()
        each = []
        for _ in range(steps):
            start = time.perf_counter()
            sim.step(1)
            each.append(time.perf_counter() - start)
        medians.append(statistics.median(each))
        sim = make()
        start = time.perf_counter()
        sim.step(steps)
        means.append((time.perf_counter() - start) / steps)
    return statistics.median(medians), statistics.median(means)


def two_threads_over_one(make, steps, repeats):
    ratios = []
    for _ in range(repeats):
        one = make()
        start = time.perf_counter()
        one.step(steps)
        alone = time.perf_counter() - start
        sims = [make(), make()]
        threads = [threading.Thread(target=s.step, args=(steps,)) for s in sims]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        ratios.append((time.perf_counter() - start) / alone)
    return statistics.median(ratios)


def batch_step_ms(tool, scene, settings, steps):
    options = ["--scene", scene, "--steps", str(steps), "--summary", "json"]
    if settings.get("solver", {}).get("type") == "direct":
        options += ["--solver", "direct"]
    done = subprocess.run([tool, *options], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)["wall_time_per_step_median_ms"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", default="build/tools/strandora-batch")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print(f"{'scene':<24}{'module median':>14}{'batch median':>14}{'step(n) mean':>14}{'2 threads / 1':>15}")
    print(f"{'':<24}{'ms/step':>14}{'ms/step':>14}{'ms/step':>14}")
    for scene, settings, steps in SCENES:
        def make():
            return strandora.Simulation(scene, **settings)
        median, mean = seconds_per_step(make, steps, args.repeats)
        batch_ms = statistics.median(batch_step_ms(args.batch, scene, settings, steps) for _ in range(args.repeats))
        ratio = two_threads_over_one(make, steps, args.repeats)
        name = scene + (" (direct)" if settings else "")
        print(f"{name:<24}{1e3 * median:>14.4f}{batch_ms:>14.4f}{1e3 * mean:>14.4f}{ratio:>15.2f}")


if __name__ == "__main__":
    main()

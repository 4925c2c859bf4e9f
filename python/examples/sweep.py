#!/usr/bin/env python3
"""A sweep over Young's modulus, each run in a worker process: the cantilever's settled tip drop
beside small-deflection beam theory, q L^4 / (8 E I).

    PYTHONPATH=build/python python3 python/examples/sweep.py [--dask] [--workers 4]

Each task is a whole Simulation shipped by pickle and returned the same way, so any pool that
pickles its work (concurrent.futures, Dask) runs it; --dask uses a local Dask cluster.
"""
import argparse
import math
from concurrent.futures import ProcessPoolExecutor

import strandora

POINTS, STEPS = 17, 900  # 30 s of simulated time: enough for the tip to settle
MODULI = [5e6, 1e7, 2e7, 5e7, 1e8]  # Pa


def settle(sim):
    sim.step(STEPS)
    return sim


def theory(sim):
    """The tip's drop by beam theory for this rod, m: its beam runs from the clamped edge's middle."""
    radius, density, young = (sim.get(k) for k in ("material.radius", "material.density",
                                                   "material.young_modulus"))
    spacing = abs(sim.positions[1, 0] - sim.positions[0, 0])
    length = (POINTS - 1.5) * spacing
    q = density * math.pi * radius**2 * 0.0981  # N/m, the scenes' gravity
    return q * length**4 / (8 * young * math.pi * radius**4 / 4)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dask", action="store_true", help="run on a local Dask cluster")
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    scene = strandora.Scene("cantilever", points=POINTS, solver={"type": "direct", "damping": 0.95})
    sims = [strandora.Simulation(scene.with_(material={"young_modulus": e})) for e in MODULI]
    if args.dask:
        from distributed import Client, LocalCluster
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            done = client.gather(client.map(settle, client.scatter(sims)))
    else:
        with ProcessPoolExecutor(max_workers=args.workers) as pool:
            done = list(pool.map(settle, sims))
    print(f"{'E (Pa)':>10} {'tip drop (m)':>13} {'theory (m)':>11}")
    for sim in done:
        drop = sim.positions[0, 1] - sim.positions[-1, 1]
        print(f"{sim.get('material.young_modulus'):>10.3g} {drop:>13.5f} {theory(sim):>11.5f}")


if __name__ == "__main__":
    main()

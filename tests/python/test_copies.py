"""A copy or a pickle of a simulation carries its whole state: it steps on exactly as the original."""
import concurrent.futures
import copy
import multiprocessing
import os
import pickle
import warnings

import numpy as np
import pytest

import strandora

# Solver kept state a step reads: warm-start multipliers, contact forces, stick states, the contact
# stage's settled points; each case runs past the start so that there is some.
CASES = [
    ("cantilever", {"solver": {"type": "direct"}}),
    ("free", {"solver": {"type": "direct"}, "ground": {"height": -0.6}}),
    ("knot", {"solver": {"type": "direct"}}),
    ("plectoneme", {"points": 25}),
    ("knot", {}),
]
IDS = ["cantilever-direct", "free-on-ground-direct", "knot-direct", "plectoneme-iterative", "knot-iterative"]


def state(sim):
    return (sim.positions.copy(), sim.ghost_positions.copy(), sim.velocities.copy(),
            sim.ghost_velocities.copy(), sim.time, sim.steps_taken, sim.solves_per_step())


def assert_same(a, b):
    for x, y in zip(state(a), state(b)):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("scene,settings", CASES, ids=IDS)
@pytest.mark.parametrize("how", ["pickle", "copy", "deepcopy"])
def test_a_copy_continues_the_run_bit_for_bit(scene, settings, how):
    original = strandora.Simulation(scene, **settings)
    original.step(40)
    made = {"pickle": lambda s: pickle.loads(pickle.dumps(s)), "copy": copy.copy, "deepcopy": copy.deepcopy}[how]
    twin = made(original)
    assert_same(twin, original)
    original.step(30)
    twin.step(30)
    assert_same(twin, original)
    # The copy is its own: stepping one leaves the other.
    twin.step(1)
    assert twin.steps_taken == original.steps_taken + 1


def test_a_copy_of_a_ring_continues_bit_for_bit():
    # A closed rod: its closing edge, its joints across the join and the direct solver's corner.
    path = os.path.join(os.path.dirname(__file__), "..", "..", "scenes", "twisted-ring.toml")
    original = strandora.Simulation(strandora.Scene.from_file(path, points=24))
    original.step(40)
    twin = pickle.loads(pickle.dumps(original))
    assert_same(twin, original)
    original.step(30)
    twin.step(30)
    assert_same(twin, original)


def test_a_copy_keeps_settings_set_on_the_original():
    sim = strandora.Simulation("cantilever", points=17, solver={"type": "direct"})
    sim.set("material.poisson_ratio", 0.25)
    sim.set("solver.damping", 0.95)
    sim.step(5)
    twin = pickle.loads(pickle.dumps(sim))
    assert twin.get("material.shear_modulus") == sim.get("material.shear_modulus") == 1e9 / 2.5
    assert twin.settings() == sim.settings()
    sim.step(10)
    twin.step(10)
    assert_same(twin, sim)


def continue_elsewhere(sim):
    sim.step(20)
    return sim.positions.copy()


def in_a_process_pool(sim):
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=context) as pool:
        return pool.submit(continue_elsewhere, sim).result(timeout=120)


def in_dask_processes(sim):
    dask = pytest.importorskip("dask")
    (there,) = dask.compute(dask.delayed(continue_elsewhere)(sim), scheduler="processes", num_workers=1)
    return there


def in_a_dask_cluster(sim):
    distributed = pytest.importorskip("distributed")
    # Debian's tornado warns of its own deprecated call as the cluster starts.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="tornado")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        return client.submit(continue_elsewhere, client.scatter(sim)).result(timeout=120)


@pytest.mark.parametrize("ship", [in_a_process_pool, in_dask_processes, in_a_dask_cluster],
                         ids=["process-pool", "dask-processes", "dask-distributed"])
def test_another_process_steps_a_shipped_simulation_as_here(ship):
    sim = strandora.Simulation("knot", solver={"type": "direct"})
    sim.step(20)
    there = ship(sim)
    np.testing.assert_array_equal(there, continue_elsewhere(sim))


@pytest.mark.parametrize("spoil,message", [
    (lambda b: b[: len(b) // 2], "cut short|longer than its bytes"),
    (lambda b: b"X" + b[1:], "not a model state"),
    (lambda b: b + b"\0", "past its end"),
    (lambda b: b[:20] + b"\xff" * 8 + b[28:], "impossible point or edge count|longer than its bytes|do not fit|neither 0 nor 1"),
], ids=["truncated", "not-a-state", "trailing-bytes", "bad-count"])
def test_a_spoiled_state_is_refused(spoil, message):
    sim = strandora.Simulation("cantilever", points=9)
    version, arguments, model, steps = sim.__getstate__()
    fresh = strandora.Simulation.__new__(strandora.Simulation)
    with pytest.raises(ValueError, match=message):
        fresh.__setstate__((version, arguments, spoil(model), steps))
    with pytest.raises(ValueError, match="another version"):
        fresh.__setstate__((version + 1, arguments, model, steps))

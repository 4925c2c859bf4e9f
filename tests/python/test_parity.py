"""The module steps exactly as strandora-batch: the same numbers to the last bit."""
from pathlib import Path

import numpy as np
import pytest

import strandora
from conftest import batch_states

# Scene, points, steps and settings as keys and as the tool's options, each run by both solvers.
CASES = [
    ("first-end-fixed", 9, 40, {}, []),
    ("cantilever", 17, 30, {"material": {"young_modulus": 5e6}}, ["--young", "5e6"]),
    ("free", 12, 40, {"ground": {"height": -1.0}, "solver": {"damping": 0.95}},
     ["--ground", "-1", "--damping", "0.95"]),
    ("plectoneme", 25, 20, {}, []),
    ("knot", 41, 10, {"contact": {"friction": 0.5}}, ["--contact-friction", "0.5"]),
]


@pytest.mark.parametrize("solver", ["iterative", "direct"])
@pytest.mark.parametrize("scene,points,steps,settings,options", CASES, ids=[c[0] for c in CASES])
def test_run_matches_the_batch_tool_bit_for_bit(batch_tool, scene, points, steps, settings, options, solver):
    every = 7
    expected = batch_states(batch_tool, "--scene", scene, "--points", str(points), "--steps", str(steps),
                            "--solver", solver, "--every", str(every), *options)
    sim = strandora.Simulation(scene, points=points, settings={"solver.type": solver}, **settings)
    record = sim.run(steps, record_every=every)
    assert list(record["steps"]) == sorted(expected)
    for k, step in enumerate(record["steps"]):
        points_xyz, ghosts_xyz, velocities, time = expected[int(step)]
        np.testing.assert_array_equal(record["positions"][k], points_xyz)
        # The tool writes the ghosts of edges 1 .. n-1; row 0 of the module's is the unused slot.
        np.testing.assert_array_equal(record["ghost_positions"][k][1:], ghosts_xyz)
        np.testing.assert_array_equal(record["velocities"][k], velocities)
        assert record["times"][k] == time
    # step(n) is the same path as run: the views end where the record does.
    again = strandora.Simulation(scene, points=points, settings={"solver.type": solver}, **settings)
    again.step(steps)
    np.testing.assert_array_equal(again.positions, record["positions"][-1])


SCENES = Path(__file__).resolve().parents[2] / "scenes"
FILES = [
    ("cantilever-tip-load.toml", 20, {}, []),
    ("curved-rod.toml", 20, {"material": {"young_modulus": 5e6}}, ["--young", "5e6"]),
    ("knot.toml", 10, {}, []),
]


@pytest.mark.parametrize("solver", ["iterative", "direct"])
@pytest.mark.parametrize("name,steps,settings,options", FILES, ids=[f[0] for f in FILES])
def test_a_scene_file_runs_as_the_batch_tool_runs_it(batch_tool, name, steps, settings, options, solver):
    path = SCENES / name
    expected = batch_states(batch_tool, "--scene-file", str(path), "--steps", str(steps), "--solver", solver,
                            "--every", "5", *options)
    scene = strandora.Scene.from_file(path).with_(solver={"type": solver}, **settings)
    record = strandora.Simulation(scene).run(steps, record_every=5)
    assert list(record["steps"]) == sorted(expected)
    for k, step in enumerate(record["steps"]):
        points_xyz, ghosts_xyz, velocities, _ = expected[int(step)]
        np.testing.assert_array_equal(record["positions"][k], points_xyz)
        np.testing.assert_array_equal(record["ghost_positions"][k][1:], ghosts_xyz)
        np.testing.assert_array_equal(record["velocities"][k], velocities)

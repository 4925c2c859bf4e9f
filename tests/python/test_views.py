"""The state arrays are views of the simulation's own arrays: writes go both ways, and a view keeps
its simulation alive, so it can never read freed memory."""
import gc
import weakref

import numpy as np
import pytest

import strandora


@pytest.mark.parametrize("name", ["positions", "ghost_positions", "velocities", "ghost_velocities"])
def test_views_are_float64_views_of_the_state(name):
    sim = strandora.Simulation("free", points=12)
    view = getattr(sim, name)
    assert view.shape == (12, 3) and view.dtype == np.float64 and view.flags.writeable
    # Two reads are one memory: a write through one shows in the other, without a copy.
    assert np.shares_memory(view, getattr(sim, name))


def test_writes_reach_the_simulation_and_steps_reach_the_view():
    straight = {"bend_u": 0.0, "bend_v": 0.0, "twist": 0.0}
    sim = strandora.Simulation("free-weightless", points=9, rest=straight, solver={"damping": 1.0})
    positions = sim.positions
    sim.velocities[:] = [0.0, 0.0, 2.0]  # the whole rod, ghosts too, moves along z at 2 m/s
    sim.ghost_velocities[:] = [0.0, 0.0, 2.0]
    start = positions[:, 2].copy()
    sim.step(3)
    # A straight free rod at rest shape, without gravity, drifts with the velocity it was given.
    np.testing.assert_allclose(positions[:, 2] - start, 3 * sim.get("solver.time_step") * 2.0, rtol=1e-9)
    positions[0] += [0.0, 0.5, 0.0]
    assert sim.run(0)["positions"][0][0][1] == positions[0][1]


def test_a_view_keeps_its_simulation_alive():
    sim = strandora.Simulation("cantilever", points=9)
    sim.step(5)
    alive = weakref.ref(sim)
    view = sim.ghost_positions
    expected = view.copy()
    del sim
    gc.collect()
    assert alive() is not None
    # Other simulations made and dropped meanwhile cannot take its memory.
    for points in (9, 200, 9):
        strandora.Simulation("cantilever", points=points).step(1)
    np.testing.assert_array_equal(view, expected)
    del view
    gc.collect()
    assert alive() is None


def test_another_point_count_is_another_simulation():
    sim = strandora.Simulation("free", points=9)
    view = sim.positions
    address = view.__array_interface__["data"][0]
    with pytest.raises(ValueError, match="points: takes effect at a build"):
        sim.set("points", 61)
    sim.__init__("free", points=61)  # a second __init__ must not move the arrays under the view
    assert sim.points == 9 and view.shape == (9, 3)
    assert sim.positions.__array_interface__["data"][0] == address
    bigger = strandora.Simulation("free", points=61)
    assert bigger.positions.shape == (61, 3) and view.shape == (9, 3)

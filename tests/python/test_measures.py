"""run() records, the measures, the console's lines, the series export and the validation table."""
import logging
import math
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy as np
import pytest

import strandora


@pytest.mark.parametrize("steps,every,recorded", [
    (10, 3, [0, 3, 6, 9, 10]),  # the last step is kept though it is no multiple
    (9, 3, [0, 3, 6, 9]),
    (4, 10, [0, 4]),
    (0, 1, [0]),
])
def test_run_records_every_kth_step_and_the_last(steps, every, recorded):
    sim = strandora.Simulation("cantilever", points=9)
    sim.step(2)  # record numbers count from the simulation's start, the choice from the run's
    record = sim.run(steps, record_every=every)
    assert list(record["steps"]) == [2 + s for s in recorded]
    assert record["positions"].shape == (len(recorded), 9, 3)
    np.testing.assert_array_equal(record["positions"][-1], sim.positions)
    np.testing.assert_allclose(record["times"], np.array(recorded, dtype=float) / 30 + 2 / 30, rtol=1e-12)
    with pytest.raises(ValueError):
        sim.run(5, record_every=0)


def test_energies_follow_the_material():
    # A straight rod at its rest shape, its points and ghosts all moving at v: nothing but its
    # translation, m = rho A L, and its weight at the height it was built.
    n, spacing, v, radius, density = 11, 0.3, 1.5, 0.04, 800.0
    sim = strandora.Simulation("free-weightless", points=n, solver={"type": "direct"},
                               rest={"bend_u": 0.0, "bend_v": 0.0, "twist": 0.0},
                               material={"radius": radius, "density": density})
    sim.velocities[:] = [v, 0.0, 0.0]
    sim.ghost_velocities[:] = [v, 0.0, 0.0]
    mass = density * math.pi * radius**2 * (n - 1) * spacing
    energies = sim.energies()
    assert energies["kinetic"] == pytest.approx(0.5 * mass * v**2, rel=1e-12)
    assert energies["elastic"] == pytest.approx(0.0, abs=1e-12)
    assert energies["gravitational"] == 0.0  # weightless
    weighted = strandora.Simulation("free", points=n, material={"radius": radius, "density": density})
    height = weighted.positions[:, 1].mean()
    assert weighted.energies()["gravitational"] == pytest.approx(mass * 0.0981 * height, rel=1e-12)


def test_twist_and_writhe_add_up_to_the_turns_put_in():
    sim = strandora.Simulation("plectoneme", points=25)
    sim.step(120)  # two turns of the far end
    figures = sim.twist_and_writhe()
    assert figures["end_turns"] == pytest.approx(2.0, rel=1e-9)
    assert 0.05 < abs(figures["writhe"]) < 1.95  # shared out between the two
    # The linking number of the closed ribbon is what the end put in, however it shares out.
    assert figures["twist"] + figures["writhe"] == pytest.approx(figures["end_turns"], abs=0.02)
    assert figures["sum"] == pytest.approx(figures["twist"] + figures["writhe"], rel=1e-12)
    assert strandora.Simulation("cantilever", points=9).twist_and_writhe() is None


def test_contacts_gap_and_solves_per_step():
    knot = strandora.Simulation("knot", solver={"type": "direct"})
    knot.step(30)
    radius = knot.get("material.radius")
    assert knot.contacts() >= 1
    assert 0.9 * 2 * radius <= knot.gap() < 4 * radius  # the knot's strands touch, and do not overlap
    assert knot.solves_per_step() >= 1
    loose = strandora.Simulation("free", points=9)
    loose.step(3)
    assert loose.contacts() == 0 and math.isnan(loose.gap()) and math.isnan(loose.solves_per_step())


def test_console_lines_go_to_the_strandora_logger(caplog):
    caplog.set_level(logging.INFO, logger="strandora")
    sim = strandora.Simulation("free", points=30, solver={"type": "direct", "newton_iterations": 1,
                                                          "time_step": 0.1}, material={"young_modulus": 1e12})
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [("strandora", logging.INFO, "Edges: 29")]
    caplog.clear()
    sim.step(5)
    warnings = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert warnings and all(w.startswith("Direct solver: the step did not converge") for w in warnings)


def test_run_writes_the_series_it_records(tmp_path):
    sim = strandora.Simulation("cantilever", points=9)
    record = sim.run(7, record_every=3, pvd=str(tmp_path / "rod.pvd"))
    sets = ElementTree.parse(tmp_path / "rod.pvd").getroot().iter("DataSet")
    listed = [(float(d.get("timestep")), d.get("file")) for d in sets]
    assert [t for t, _ in listed] == pytest.approx(list(record["times"]), rel=1e-12)
    for (_, name), step in zip(listed, record["steps"]):
        text = (tmp_path / name).read_text()
        assert f"_{step:06d}.vtp" in name and 'NumberOfPoints="17"' in text  # 9 points and 8 ghosts
    with pytest.raises(ValueError, match="pvd: expected a path ending in .pvd"):
        sim.run(1, pvd=str(tmp_path / "rod.vtk"))
    with pytest.raises(OSError, match="pvd: cannot write to"):
        sim.run(1, pvd=str(tmp_path / "missing" / "rod.pvd"))


def test_validate_returns_the_rows_of_the_validation_tool(batch_tool):
    tool = Path(batch_tool).with_name("strandora-validate")
    table = subprocess.run([str(tool)], capture_output=True, text=True, timeout=300).stdout.splitlines()
    rows = strandora.validate()
    assert len(rows) == len(table) - 2  # the tool adds a header and a count line
    for row, line in zip(rows, table[1:]):
        assert line.startswith(row["name"]) and line.split()[-1] == ("ok" if row["pass"] else "FAIL")
    assert all(row["pass"] for row in rows)
    assert set(rows[0]) == {"name", "unit", "expected", "value", "error", "limit", "pass"}

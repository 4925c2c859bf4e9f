"""Settings by the table's keys: read and set by name, refused with the batch tool's own messages."""
import math

import numpy as np
import pytest

import strandora
from conftest import run_batch

# A bad setting given to the module and the same one given to the tool: the messages must be the
# tool's, with the key where the tool names its option.
REFUSED = [
    ({"material.young_modulus": 1}, ["--young", "1"]),
    ({"solver.iterations": 1000}, ["--iterations", "1000"]),
    ({"solver.type": "fast"}, ["--solver", "fast"]),
    ({"solver.damping": "0x10"}, ["--damping", "0x10"]),
    ({"material.density": math.nan}, ["--density", "nan"]),
    ({"solver.bend_twist_form": "world"}, ["--bend-twist-form", "world"]),
    ({"material.radius": 0.149}, ["--radius", "0.149", "--scene", "knot"]),
    ({"points": 3}, ["--points", "3", "--scene", "knot"]),
    ({"ground.height": 5.0}, ["--ground", "5"]),
    ({"length": 1.0, "points": 20}, ["--length", "1", "--points", "20"]),
]


def tool_message(batch_tool, options):
    done = run_batch(batch_tool, *options)
    assert done.returncode == 2
    return done.stderr.splitlines()[0].removeprefix("strandora-batch: ")


@pytest.mark.parametrize("settings,options", REFUSED, ids=[next(iter(s)) for s, _ in REFUSED])
def test_a_bad_value_raises_the_batch_tools_message(batch_tool, settings, options):
    scene = options[options.index("--scene") + 1] if "--scene" in options else 0
    with pytest.raises(ValueError) as refused:
        strandora.Simulation(scene, settings=settings)
    expected = tool_message(batch_tool, options)
    key = next(iter(settings))
    assert str(refused.value) == expected.replace(options[0], key, 1)


def test_shear_and_poisson_together_are_refused():
    with pytest.raises(ValueError, match="give one or the other"):
        strandora.Simulation(0, material={"shear_modulus": 1e8, "poisson_ratio": 0.3})


@pytest.mark.parametrize("key,message", [
    ("material.yung_modulus", "unknown setting 'material.yung_modulus'; did you mean material.young_modulus?"),
    ("solver", "unknown setting 'solver'; did you mean solver.type?"),
    ("nonsense\n", "unknown setting 'nonsense\\x0a'"),
    ("run.steps", "'run.steps' is not a setting of a simulation; use step(n) or run(steps)"),
])
def test_an_unknown_name_raises_a_key_error_that_reads_as_the_message(key, message):
    for attempt in (lambda: strandora.Simulation(0, settings={key: 1}),
                    lambda: strandora.Simulation(0).get(key), lambda: strandora.Simulation(0).set(key, 1)):
        with pytest.raises(KeyError) as refused:
            attempt()
        assert str(refused.value) == message


def test_numpy_numbers_are_numbers():
    sim = strandora.Simulation(0, points=np.int64(9), material={"young_modulus": np.float64(5e6)})
    assert sim.points == 9 and sim.get("material.young_modulus") == 5e6


def test_every_setting_reads_back_what_was_given():
    given = {"material": {"young_modulus": 5e6, "density": 800.0}, "solver": {"type": "direct", "damping": 0.95},
             "contact": {"enabled": True, "friction": 0.5}, "gravity": False, "ground": {"height": -1.5},
             "rest": {"bend_u": 0.1, "twist": 0.0}, "random": {"seed": 7}}
    sim = strandora.Simulation("free", points=11, **given)
    assert sim.get("scene") == 3 and sim.get("points") == 11
    for group, values in given.items():
        if not isinstance(values, dict):
            assert sim.get(group) is values
            continue
        for name, value in values.items():
            got = sim.get(f"{group}.{name}")
            assert got == value and type(got) is type(value)


def test_set_takes_effect_at_once_and_refuses_as_the_constructor_does(batch_tool):
    sim = strandora.Simulation(0, points=9)
    sim.set("material.young_modulus", 2e7)
    sim.set("solver.type", "direct")
    sim.set("material.poisson_ratio", 0.25)
    assert sim.get("material.shear_modulus") == 2e7 / 2.5 and sim.get("material.poisson_ratio") == 0.25
    before = sim.settings()
    with pytest.raises(ValueError) as refused:
        sim.set("ground.height", 5.0)
    assert str(refused.value) == tool_message(batch_tool, ["--ground", "5"]).replace("--ground", "ground.height")
    with pytest.raises(ValueError, match="expected a number in"):
        sim.set("solver.damping", 2)
    with pytest.raises(ValueError, match=r"material.radius: expected at most 0.075 m in scene 7 \(half its point spacing.*got 0.1$"):
        strandora.Simulation("knot").set("material.radius", 0.1)  # its points are 0.15 m apart
    with pytest.raises(ValueError, match="length: takes effect at a build"):
        sim.set("length", 5.0)
    with pytest.raises(TypeError, match="solver.damping: expected a number"):
        sim.set("solver.damping", [1])
    assert sim.settings() == before  # a refused value changes nothing
    sim.step(2)
    assert sim.solves_per_step() >= 1  # the direct solver took the steps

"""A scene as a value: with_ changes settings by key without touching the original, and a
simulation built from it is the one built from the same settings."""
import pickle

import numpy as np
import pytest

import strandora


def test_with_gives_a_new_scene_with_nested_keys_flattened():
    knot = strandora.Scene.builtin("knot")
    tied = knot.with_(points=61, material={"young_modulus": 5e6}, settings={"contact.friction": 0.5})
    assert knot.settings == {} and knot.name == "knot"
    assert tied.settings == {"points": 61, "material.young_modulus": 5e6, "contact.friction": 0.5}
    assert tied.with_(points=71).settings["points"] == 71 and tied.settings["points"] == 61
    assert pickle.loads(pickle.dumps(tied)) == tied
    assert strandora.Scene(7) == knot


def test_a_simulation_of_a_scene_is_the_simulation_of_its_settings():
    scene = strandora.Scene("cantilever", points=17, solver={"type": "direct"})
    stiffer = scene.with_(material={"young_modulus": 2e7})
    built = strandora.Simulation(stiffer)
    plain = strandora.Simulation("cantilever", points=17, settings={"solver.type": "direct",
                                                                     "material.young_modulus": 2e7})
    built.step(20)
    plain.step(20)
    np.testing.assert_array_equal(built.positions, plain.positions)
    # Settings given beside a scene win over its own.
    assert strandora.Simulation(stiffer, points=9).points == 9


@pytest.mark.parametrize("change,error,message", [
    ({"material": {"young_modulus": 1}}, ValueError, "material.young_modulus: expected a number in"),
    ({"points": 3}, ValueError, "points: expected at least 31 in scene 7"),
    ({"materal": {"density": 1}}, KeyError, "did you mean material.density?"),
])
def test_with_refuses_what_the_tool_refuses(change, error, message):
    with pytest.raises(error, match=message):
        strandora.Scene.builtin("knot").with_(**change)


def test_a_scene_file_is_named_by_its_file_and_refused_as_the_tool_refuses_it(tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_text("format = 1\n[material]\nyoung_modulus = 1\n")
    with pytest.raises(ValueError, match=r"bad.toml:3: material.young_modulus: expected"):
        strandora.Scene.from_file(bad)
    with pytest.raises(ValueError, match="cannot read"):
        strandora.Scene.from_file(tmp_path / "missing.toml")
    good = tmp_path / "mine.toml"
    good.write_text('format = 1\n[material]\nyoung_modulus = 2e7\n')
    sim = strandora.Simulation(strandora.Scene.from_file(good))
    assert sim.scene_name == "mine" and sim.get("material.young_modulus") == 2e7

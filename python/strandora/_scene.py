"""A scene as a value: a built-in scene and the settings that change its defaults."""

import os

from . import _strandora


def _flat(settings, prefix=""):
    """{"material": {"young_modulus": 5e6}} as {"material.young_modulus": 5e6}."""
    flat = {}
    for key, value in (settings or {}).items():
        if isinstance(value, dict):
            flat.update(_flat(value, f"{prefix}{key}."))
        else:
            flat[f"{prefix}{key}"] = value
    return flat


class Scene:
    """A built-in scene (a number from 0 to 7 or its name) with settings by their keys, checked as
    the batch tool checks them when made. Simulation(scene) builds it; scene.with_(...) is the same
    scene with some settings changed, nested dicts standing for dotted keys:

        knot = Scene.builtin("knot").with_(points=61, material={"young_modulus": 5e6})
    """

    def __init__(self, scene=0, settings=None, **groups):
        self._scene = scene
        self._settings = {**_flat(settings), **_flat(groups)}
        _strandora._check_settings(self._scene, self._settings)

    @classmethod
    def builtin(cls, name):
        return cls(name)

    @classmethod
    def from_file(cls, path, settings=None, **groups):
        """The scene a TOML or JSON scene file describes, as strandora-batch --scene-file runs it;
        settings given here win over the file's. The file is read again by each simulation made
        from it (and by a pickled one where it is unpickled)."""
        scene = cls.__new__(cls)
        scene._scene = None
        scene._settings = {"scene_file": os.path.abspath(os.fspath(path)), **_flat(settings), **_flat(groups)}
        _strandora._check_settings(None, scene._settings)
        return scene

    def with_(self, settings=None, **groups):
        scene = Scene.__new__(Scene)
        scene._scene = self._scene
        scene._settings = {**self._settings, **_flat(settings), **_flat(groups)}
        _strandora._check_settings(scene._scene, scene._settings)
        return scene

    @property
    def name(self):
        if self._scene is None:
            return os.path.splitext(os.path.basename(self._settings["scene_file"]))[0]
        if isinstance(self._scene, str):
            return self._scene
        return _strandora.scene_names[self._scene]

    @property
    def settings(self):
        """The settings that change the scene's defaults, by their dotted keys."""
        return dict(self._settings)

    def _simulation_arguments(self):
        return self._scene, self._settings

    def __eq__(self, other):
        return isinstance(other, Scene) and (self.name, self._settings) == (other.name, other._settings)

    def __repr__(self):
        return f"Scene({self.name!r}, {self._settings!r})"

"""Elastic rods from Python: the strandora simulator's core, stepped without a window.

    import strandora
    sim = strandora.Simulation("cantilever", points=33, solver={"type": "direct"})
    sim.step(100)
    print(sim.positions[-1], sim.energies())

Lengths are in metres, times in seconds, masses in kilograms. The core's console lines go to the
logger "strandora".
"""

from ._strandora import (  # noqa: F401
    Simulation,
    SimulationBusyError,
    UnknownSettingError,
    __version__,
    scene_names,
    validate,
)
from ._scene import Scene  # noqa: F401

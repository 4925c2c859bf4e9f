import os
import shutil
import subprocess

import numpy as np
import pytest


@pytest.fixture(scope="session")
def batch_tool():
    """The strandora-batch the module is compared with: ctest names the one built beside it."""
    path = os.environ.get("STRANDORA_BATCH") or shutil.which("strandora-batch")
    if not path:
        pytest.skip("strandora-batch not found (set STRANDORA_BATCH)")
    return path


def run_batch(tool, *arguments):
    return subprocess.run([tool, *arguments], capture_output=True, text=True, timeout=120)


def batch_states(tool, *arguments):
    """The tool's CSV states as {step: (positions, ghost positions, velocities)}, every slot it writes."""
    done = run_batch(tool, "--output", "-", "--format", "csv", *arguments)
    assert done.returncode == 0, done.stderr
    rows = [line for line in done.stdout.splitlines() if line and not line.startswith("#")]
    header = rows[0].split(",")
    table = np.array([line.split(",") for line in rows[1:]], dtype=object)
    column = {name: i for i, name in enumerate(header)}
    steps = table[:, column["step"]].astype(np.int64)
    states = {}
    for step in np.unique(steps):
        frame = table[steps == step]
        kinds = frame[:, column["kind"]]
        xyz = frame[:, [column["x"], column["y"], column["z"]]].astype(np.float64)
        vel = frame[:, [column["vx"], column["vy"], column["vz"]]].astype(np.float64)
        states[int(step)] = (xyz[kinds == "point"], xyz[kinds == "ghost"], vel[kinds == "point"],
                             float(frame[0, column["time"]]))
    return states

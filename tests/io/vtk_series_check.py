#!/usr/bin/python3
"""Reads a strandora-batch VTK series back with an XML parser of its own and holds it to the JSON
state of the same run: positions and velocities exact, one line cell per edge, the rod and edge
numbers, and frames and twists that agree with the positions they were written with.

usage: vtk_series_check.py STRANDORA_BATCH
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import numpy as np

TOOL = None
RUN = ["--scene", "0", "--points", "9", "--steps", "25", "--every", "4"]
WRITTEN_STEPS = [0, 4, 8, 12, 16, 20, 24, 25]


def array(parent, name):
    """The named DataArray under parent as a float array of shape (tuples, components)."""
    found = [a for a in parent.findall("DataArray") if a.get("Name") == name]
    if len(found) != 1:
        raise AssertionError(f"expected one array {name}, found {len(found)}")
    a = found[0]
    assert a.get("format") == "ascii", a.attrib
    components = int(a.get("NumberOfComponents", "1"))
    dtype = np.float64 if a.get("type") == "Float64" else np.int64
    values = np.array(a.text.split(), dtype=dtype)
    return values.reshape(-1, components)


def read_poly_data(path):
    root = ET.parse(path).getroot()
    assert root.tag == "VTKFile" and root.get("type") == "PolyData", root.attrib
    poly = root.find("PolyData")
    pieces = poly.findall("Piece")
    assert len(pieces) == 1
    piece = pieces[0]
    counts = {k: int(piece.get(k)) for k in ("NumberOfPoints", "NumberOfVerts", "NumberOfLines", "NumberOfStrips", "NumberOfPolys")}
    data = {"counts": counts}
    data["time"] = float(array(poly.find("FieldData"), "TimeValue")[0, 0])
    data["points"] = array(piece.find("Points"), "position")
    point_data = piece.find("PointData")
    for name in ("velocity", "tangent", "normal", "binormal", "twist", "ghost", "slot"):
        data[name] = array(point_data, name)
        assert data[name].shape[0] == counts["NumberOfPoints"], (name, data[name].shape)
    cell_data = piece.find("CellData")
    for name in ("rod", "edge"):
        data[name] = array(cell_data, name)[:, 0]
        assert len(data[name]) == counts["NumberOfVerts"] + counts["NumberOfLines"], name
    for block in ("Verts", "Lines"):
        conn = array(piece.find(block), "connectivity")[:, 0]
        offsets = array(piece.find(block), "offsets")[:, 0]
        starts = np.concatenate([[0], offsets[:-1]])
        data[block] = [list(conn[s:e]) for s, e in zip(starts, offsets)]
        assert offsets[-1] == len(conn), block
    assert data["points"].shape == (counts["NumberOfPoints"], 3)
    return data


def darboux_twist(a, b):
    """The tangential component of the Darboux vector between frames a and b (columns d1 d2 d3):
    2 (a1 . b2 - a2 . b1) / (1 + sum ai . bi)."""
    x = 1.0 + sum(np.dot(a[i], b[i]) for i in range(3))
    return 2.0 * (np.dot(a[0], b[1]) - np.dot(a[1], b[0])) / x


class VtkSeriesAgreesWithTheJsonState(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        for fmt, out in (("json", "state.json"), ("vtk", "run.pvd")):
            result = subprocess.run([TOOL, *RUN, "--format", fmt, "--output", os.path.join(d, out)],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                raise AssertionError(f"{fmt} run failed: {result.stderr}")
        with open(os.path.join(d, "state.json")) as f:
            cls.state = json.load(f)
        with open(os.path.join(d, "run.pvd")) as f:
            cls.index_text = f.read()
        cls.index = ET.fromstring(cls.index_text)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def steps(self):
        """(json frame, poly data) for every step of the series."""
        sets = self.index.find("Collection").findall("DataSet")
        self.assertEqual(len(sets), len(self.state["frames"]))
        for ds, frame in zip(sets, self.state["frames"]):
            self.assertEqual(float(ds.get("timestep")), frame["time"])
            yield frame, read_poly_data(os.path.join(self.tmp.name, ds.get("file")))

    def test_the_series_lists_the_steps_the_json_state_has(self):
        self.assertEqual([f["step"] for f in self.state["frames"]], WRITTEN_STEPS)
        files = [ds.get("file") for ds in self.index.iter("DataSet")]
        self.assertEqual(files, [f"run_{s:06d}.vtp" for s in WRITTEN_STEPS])
        # The run's settings are recorded beside the data.
        self.assertIn("scene = 0", self.index_text)
        self.assertIn("run.every = 4", self.index_text)

    def test_points_and_velocities_are_the_states_exactly(self):
        for frame, data in self.steps():
            slots = frame["slots"]
            self.assertEqual(data["time"], frame["time"])
            self.assertEqual(list(data["slot"][:, 0]), [s["slot"] for s in slots])
            self.assertEqual(list(data["ghost"][:, 0]), [int(s["kind"] == "ghost") for s in slots])
            np.testing.assert_array_equal(data["points"], [[s["x"], s["y"], s["z"]] for s in slots])
            np.testing.assert_array_equal(data["velocity"], [[s["vx"], s["vy"], s["vz"]] for s in slots])

    def test_one_line_per_edge_and_one_vertex_per_ghost_on_rod_zero(self):
        points = 9
        edges = points - 1
        for _, data in self.steps():
            self.assertEqual(data["counts"]["NumberOfPoints"], points + edges)
            self.assertEqual(data["Lines"], [[e - 1, e] for e in range(1, points)])
            self.assertEqual(data["Verts"], [[points - 1 + e] for e in range(1, points)])
            self.assertEqual(list(data["rod"]), [0] * (2 * edges))
            self.assertEqual(list(data["edge"]), list(range(1, points)) * 2)

    def test_frames_follow_the_edges_and_ghosts_and_the_twist_follows_the_frames(self):
        points = 9
        for _, data in self.steps():
            x = data["points"]
            frames = np.stack([data["normal"], data["binormal"], data["tangent"]], axis=1)  # d1 d2 d3
            for p in range(len(x)):
                f = frames[p]
                np.testing.assert_allclose(f @ f.T, np.eye(3), atol=1e-12)
                np.testing.assert_allclose(np.cross(f[2], f[0]), f[1], atol=1e-12)
                edge = p - points + 1 if p >= points else min(p + 1, points - 1)
                direction = x[edge] - x[edge - 1]
                np.testing.assert_allclose(f[2], direction / np.linalg.norm(direction), atol=1e-12)
                # d1 lies in the plane of the edge and its ghost, on the ghost's side.
                ghost = x[points - 1 + edge] - x[edge - 1]
                self.assertAlmostEqual(np.dot(f[1], ghost), 0.0, delta=1e-12)
                self.assertGreater(np.dot(f[0], ghost), 0.0)
            twist = data["twist"][:, 0]
            self.assertEqual(twist[0], 0.0)
            self.assertEqual(twist[points - 1], 0.0)
            for a in range(1, points - 1):
                self.assertAlmostEqual(twist[a], darboux_twist(frames[a - 1], frames[a]), delta=1e-12)
            self.assertTrue(np.any(np.abs(twist) > 1e-3), "a bent and twisted rod shows its twist")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    TOOL = sys.argv.pop(1)
    unittest.main()

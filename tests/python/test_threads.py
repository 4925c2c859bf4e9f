"""step(n) releases the interpreter lock for the whole call, and a simulation is stepped by one
thread at a time."""
import threading
import time

import numpy as np
import pytest

import strandora


def stepping_in_background(sim, steps):
    done = threading.Event()
    failures = []

    def work():
        try:
            sim.step(steps)
        except Exception as error:  # noqa: BLE001 - handed to the test
            failures.append(error)
        done.set()

    thread = threading.Thread(target=work)
    thread.start()
    return thread, done, failures


def test_python_runs_while_a_step_call_runs():
    sim = strandora.Simulation("knot", solver={"type": "direct"})
    thread, done, failures = stepping_in_background(sim, 400)
    # Held for the whole call, the lock would keep this loop from running until the steps are done.
    turns = 0
    while not done.is_set():
        turns += 1
        time.sleep(0.001)
    thread.join()
    assert not failures
    assert turns >= 5, "the main thread barely ran while step(n) ran"


def test_two_threads_step_two_simulations_as_one_thread_does():
    sims = [strandora.Simulation("plectoneme", points=25) for _ in range(2)]
    reference = strandora.Simulation("plectoneme", points=25)
    reference.step(60)
    threads = [threading.Thread(target=s.step, args=(60,)) for s in sims]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s in sims:
        np.testing.assert_array_equal(s.positions, reference.positions)


def test_a_simulation_is_stepped_by_one_thread_at_a_time():
    sim = strandora.Simulation("knot", solver={"type": "direct"})
    start = threading.Barrier(2)
    outcomes = []

    def work():
        start.wait()
        try:
            sim.step(200)
            outcomes.append("stepped")
        except strandora.SimulationBusyError as error:
            outcomes.append(str(error))

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Released together, the two calls overlap: one steps, the other is refused and changes nothing.
    assert sorted(outcomes)[0] == "stepped" and "another thread" in sorted(outcomes)[1]
    assert sim.steps_taken == 200
    assert isinstance(strandora.SimulationBusyError("x"), RuntimeError)

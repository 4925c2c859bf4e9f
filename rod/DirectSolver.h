#pragma once

// The direct solver moved to solvers/DirectSolver.h; this path stays for code written against it,
// with its functions for the one-rod model.
#include "solvers/DirectSolver.h"

struct RodModel;

// Sizes the model's direct solver for its rod; every build calls it.
void prepareDirectSolver(RodModel& model);

// One step of the model by the direct solver, as RodModel::SimulationStep takes it when the model
// asks for the direct solver.
void directSimulationStep(RodModel& model);

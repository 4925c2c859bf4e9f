#pragma once

#include "rod/RodModel.h"

// The step's parts and variants beside RodModel::SimulationStep, for tools, tests and benchmarks.

// One iteration's bend-and-twist projections in the visiting order (solvers/BendTwistOrder.h), in
// closed form, two at a time where two in a row share no point.
void projectBendTwistConstraints(RodModel& model);

// RodModel::projectDarbouxConstraint(a) in the readable form of constraints/DarbouxConstraint.h:
// the same messages, flag and count.
void readableProjectDarbouxConstraint(RodModel& model, int a);

// The step in its readable form: each iteration's edge sweeps one kind after another and the
// bend-and-twist projections one at a time in the readable form. What the fast step is held to,
// and measured against.
void readableSimulationStep(RodModel& model);

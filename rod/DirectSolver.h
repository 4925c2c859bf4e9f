#pragma once

#include <cstddef>
#include <vector>

#include "math/Vector3.h"
#include "rod/DirectContact.h"

struct RodModel;

// The direct solver: implicit Euler on the rod's points and ghosts, elasticity in compliance
// form. With x~ = x + h v + h^2 g (gravity on the rod points only) each step solves
//   M (x - x~) = J^T lambda,   C(x) + (alpha / h^2) lambda = 0
// for the positions x and the multipliers lambda of every constraint row, by Newton iterations on
// lambda through the Schur complement
//   (J M^-1 J^T + alpha / h^2) dlambda = -(C + alpha lambda / h^2) + J M^-1 r,
//   dx = M^-1 (J^T dlambda - r),   r = M (x - x~) - J^T lambda.
// The rows are ordered along the rod, edge by edge: stretch, bisector, ghost distance of edge e,
// then the three bend-and-twist rows at point e, so that every point touches at most 15 consecutive
// rows and the matrix is banded (bandwidth 14), factored by a banded Cholesky (math/BandedCholesky.h).
//
// A step whose iterations leave a row that holds the rod together (stretch equation, ghost
// distance, bisector) off by more than 10% of its rest value, or a pair of edges closer than 0.95
// of 2r, or whose ground projection met it deep within the ground, is taken again as two half steps, recursively, at
// most maxSubstepLevel times: violent transients take several small implicit steps where one large one would leave the
// rod stretched. Contact between edges is rows of the Newton system (rod/DirectContact.h).

struct DirectSolverState {
    static constexpr int bandwidth = 14;
    static constexpr int maxRowPoints = 5;
    // At most 2^maxSubstepLevel sub-steps a step.
    static constexpr int maxSubstepLevel = 4;

    int rows = 0;
    int slots = 0;
    std::vector<double> band;        // lower band storage, (bandwidth + 1) per row
    std::vector<double> lambda;      // multipliers of this step
    std::vector<double> lambdaStart; // the multipliers a sub-step started from, for a retry
    std::vector<double> deltaLambda; // the right-hand side, then the Newton update
    std::vector<double> value;       // C of each row
    std::vector<double> compliance;  // alpha / h^2 of each row, 0 for the hard ghost rows
    std::vector<char> rowDropped;    // rows whose points are all fixed, left out of the solve
    std::vector<int> rowSlot;        // maxRowPoints per row; -1 past the row's points
    std::vector<Vector3> rowGradient;
    std::vector<double> inverseMass; // the material's, per slot; 0 for fixed slots
    std::vector<Vector3> inertial;   // x~
    std::vector<Vector3> residual;   // r per slot
    std::vector<Vector3> move;       // dx per slot
    double shortestEdge = 0.0;       // rest length, m
    std::vector<int> slotEntry;      // per slot, up to 15 rowGradient indices of its rows
    std::vector<int> slotEntryCount;

    // The ground's projection, per slot: the predictions before it.
    std::vector<Vector3> stageStart;
    // Contact between edges (rod/DirectContact.h): its rows and pairs, and the pairs' forces from
    // the last sub-step, sorted by edges.
    DirectContactState contact;
    std::vector<DirectContactImpulse> keptForces;
    int keptCount = 0;

    // Figures of the last step: sub-steps taken, attempts rejected for want of convergence, and
    // sub-steps accepted unconverged at the finest level; the totals since the build.
    int substeps = 0;
    int rejected = 0;
    int unconverged = 0;
    unsigned long long totalSubsteps = 0;
    unsigned long long totalRejected = 0;
    unsigned long long totalUnconverged = 0;
    // Newton solves since the build: one for each attempt at a sub-step, and one for each ground
    // round that iterates again; each takes up to newtonIterations iterations.
    unsigned long long totalSolves = 0;
};

// Slot s's inverse effective mass in the Newton system applied to v: W v, with W = m^-1 for a slot
// that carries only its mass; 0 for fixed slots. The one place that says how a slot answers a
// force, so that terms that give a slot a 3 x 3 block need change nothing else.
inline Vector3 applySlotInverse(const DirectSolverState& d, int slot, const Vector3& v)
{
    return d.inverseMass[static_cast<std::size_t>(slot)] * v;
}

// Sizes the state for the model's rod; every build calls it.
void prepareDirectSolver(RodModel& model);

// One step of the direct solver; RodModel::SimulationStep calls it when the model asks for it.
void directSimulationStep(RodModel& model);

// The mass the direct solver gives slot s, kg: a rod point carries half of each adjacent edge's
// rho A l; a ghost point the edge's rotational inertia rho J l about the edge, as a point mass at
// its rest distance d from it, rho J l / d^2. Fixed slots and the placeholder slot report 0.
double directSlotMass(const RodModel& model, int slot);

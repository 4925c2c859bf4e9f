#pragma once

#include <cstddef>
#include <vector>

#include "math/Vector3.h"

struct RodModel;

// The direct solver: implicit Euler on the rod's points and ghosts, elasticity in compliance
// form. In coordinates x that are the rod points and each movable ghost's offset from its edge's
// middle (so that a ghost has rotary inertia about its edge and the rod no more translational mass
// than rho A L), with x~ = x + h v + h^2 g (gravity on the rod points) each step solves
//   M (x - x~) = J^T lambda,   C(x) + (alpha / h^2) lambda = 0
// for x and the multipliers lambda of every constraint row, by Newton iterations on lambda
// through the Schur complement
//   (J M^-1 J^T + alpha / h^2) dlambda = -(C + alpha lambda / h^2) + J M^-1 r,
//   dx = M^-1 (J^T dlambda - r),   r = M (x - x~) - J^T lambda,
// J the rows' gradients by those coordinates.
// The rows are ordered along the rod, edge by edge: stretch, bisector, ghost distance of edge e,
// then the three bend-and-twist rows at point e, so that every point touches at most 15 consecutive
// rows and the matrix is banded (bandwidth 14), factored by a banded Cholesky (math/BandedCholesky.h).
//
// A step whose iterations leave a row that holds the rod together (stretch equation, ghost
// distance, bisector) off by more than 10% of its rest value, or whose contacts met deep within
// it, is taken again as two half steps, recursively, at most maxSubstepLevel times: violent
// transients take several small implicit steps where one large one would leave the rod stretched.

// A contact pair's impulse in the direct solver (rod/DirectContact.h): along its normal and along
// the contact, in kg m (moves times masses) within a sub-step, or in N (over h^2) kept between
// sub-steps.
struct DirectContactImpulse {
    int edgeA = 0;
    int edgeB = 0;
    double normal = 0.0;
    Vector3 friction;
};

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

    // Contact (rod/DirectContact.h), per slot: the predictions before a projection, a scratch
    // shift, and the last projection's moves, which make no velocity.
    std::vector<Vector3> stageStart;
    std::vector<Vector3> contactShift;
    std::vector<Vector3> correction;
    std::vector<DirectContactImpulse> pairImpulses; // per pair of contact.pairs, this sub-step
    std::vector<DirectContactImpulse> keptForces;   // from the last sub-step, sorted by edges
    std::vector<char> keptFound;
    int keptCount = 0;

    // Figures of the last step: sub-steps taken, attempts rejected for want of convergence, and
    // sub-steps accepted unconverged at the finest level; the totals since the build.
    int substeps = 0;
    int rejected = 0;
    int unconverged = 0;
    unsigned long long totalSubsteps = 0;
    unsigned long long totalRejected = 0;
    unsigned long long totalUnconverged = 0;
    // Newton solves since the build: one for each attempt at a sub-step, and one for each contact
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
// rho A l; a ghost point the edge's rotary inertia rho J l about the edge, as a point mass at its
// rest distance d from it, rho J l / d^2, which weighs only the ghost's motion relative to its
// edge's middle (turning about the edge), never the edge's own motion: the rod's translational
// mass is the points' alone, rho A L. Fixed slots and the placeholder slot report 0.
double directSlotMass(const RodModel& model, int slot);

#pragma once

#include <cstddef>
#include <vector>

#include "math/Vector3.h"
#include "solvers/DirectContact.h"
#include "solvers/DirectRod.h"
#include "solvers/Solver.h"

struct Rod;

// The direct solver: implicit Euler on the rod's points and ghosts, elasticity in compliance
// form. In coordinates x that are the rod points and each movable ghost's offset from its edge's
// middle (so that a ghost has rotary inertia about its edge and the rod no more translational mass
// than rho A L), with x~ = x + h v + h^2 g (gravity on the rod points) each step solves
//   M (x - x~) = J^T lambda,   C(x) + (alpha / h^2) lambda = 0
// for the positions x and the multipliers lambda of every constraint row, by Newton iterations on
// lambda through the Schur complement
//   (J W J^T + alpha / h^2) dlambda = -(C + alpha lambda / h^2) + J W r,
//   dx = W (J^T dlambda - r),   r = M (x - x~) - J^T lambda,
// W = (M + H)^-1 per slot, a 3 x 3 block: H the stretch rows' tension stiffness at the slot (the
// diagonal blocks of -lambda d2C/dx2, tension only, so never indefinite), and a point on the ground
// held there in W (solvers/DirectSolver.cpp: the ground's active set). Each update (dx, dlambda) is taken
// as far along as a merit line search allows, positions and multipliers by the same fraction.
// The rows are ordered along the rod, edge by edge: stretch, bisector, ghost distance of edge e,
// then the three bend-and-twist rows at point e, so that every point touches at most 15 consecutive
// rows and the matrix is banded (bandwidth 14), factored by a banded Cholesky (math/BandedCholesky.h).
//
// A step whose iterations leave an edge's stretch equation off by more than 5% of its rest
// length, or its ghost's distance or bisector row by more than 15% of the ghost's rest
// distance (the frame reads only the ghost's direction about the edge), or a joint's twist equation off by
// more than 0.05, or a pair of edges closer than 0.95 of 2r (contact rows of the same iterations,
// solvers/DirectContact.h), or a joint carried through half a turn, is taken again as two half steps,
// recursively, at most maxSubstepLevel times: violent transients take several small implicit steps
// where one large one would leave the rod stretched. A sub-step kept unconverged at the finest
// level, or with a joint turned further than its twist can be held, says so on the console once a
// step and in the counters below.

// A symmetric 3 x 3 block, its upper triangle: how a slot answers a force in the Newton system.
struct SlotBlock {
    double xx = 0.0, xy = 0.0, xz = 0.0, yy = 0.0, yz = 0.0, zz = 0.0;
};

inline Vector3 operator*(const SlotBlock& w, const Vector3& v)
{
    return {w.xx * v.x + w.xy * v.y + w.xz * v.z, w.xy * v.x + w.yy * v.y + w.yz * v.z,
            w.xz * v.x + w.yz * v.y + w.zz * v.z};
}

// A rod point's state against the ground within a sub-step's iterations: off it; on it and sliding
// (its height held); on it and stuck (held where the sub-step started, along the ground too).
enum class GroundContact : char { Free, Sliding, Stuck };

struct DirectSolverState {
    static constexpr int bandwidth = 14;
    static constexpr int maxRowPoints = 5;
    // At most 2^maxSubstepLevel sub-steps a step.
    static constexpr int maxSubstepLevel = 4;

    int rows = 0;
    int slots = 0;
    std::vector<double> band; // lower band storage, (bandwidth + 1) per row
    // A ring's closing edge couples the system's first rows with its last: those entries, further
    // apart than the band reaches, are kept here (cornerRows first rows by cornerRows last ones) and
    // the solve takes them in as a low-rank correction of the band's (solveDirectSystem). Empty for
    // an open rod.
    static constexpr int cornerRows = 12;
    std::vector<double> corner;       // cornerRows x cornerRows, row-major: first row i, last row j
    std::vector<double> cornerBasis;  // the band's solves of the 2 cornerRows unit columns, rows each
    std::vector<double> cornerSystem; // (I + M Z)^-1, (2 cornerRows)^2
    std::vector<double> cornerWork;   // one right-hand side, rows long
    std::vector<double> lambda;       // multipliers of this step
    std::vector<double> lambdaStart;  // the multipliers a sub-step started from, for a retry
    std::vector<double> deltaLambda;  // the right-hand side, then the Newton update
    std::vector<double> value;        // C of each row
    std::vector<double> compliance;   // alpha / h^2 of each row, 0 for the hard ghost rows
    double complianceStep = 0.0;      // the sub-step length h they are for, s; 0 for none yet
    std::vector<char> rowDropped;     // rows left out of the solve: all points fixed, or no gradient
    std::vector<char> rowMovable;     // rows with a movable point, set with the masses each step
    std::vector<int> rowSlot;         // maxRowPoints per row; -1 past the row's points
    std::vector<Vector3> rowGradient;
    std::vector<double> inverseMass;    // the material's, per slot; 0 for fixed slots
    std::vector<double> slotMass;       // 1 / inverseMass, kg; 0 for fixed slots
    std::vector<SlotBlock> slotInverse; // W per slot at the current iterate; 0 for fixed slots
    std::vector<Vector3> iterate;       // x, the positions the iterations work on
    std::vector<Vector3> inertial;      // x~
    std::vector<Vector3> residual;      // r per slot
    std::vector<Vector3> move;          // dx per slot
    double shortestEdge = 0.0;          // rest length, m
    double smallestAlignment = 4.0;     // the joints' smallest X = 1 + tr(FA^T FB) at the last evaluation
    std::vector<int> slotEntry;         // per slot, up to 15 rowGradient indices of its rows
    std::vector<int> slotEntryRow;      // the rows of those entries
    std::vector<int> slotEntryCount;

    // The line search: the iterate an update starts from, and the weight of each row's equation
    // in the merit (1 over its diagonal of the system).
    std::vector<Vector3> iterateStart;
    std::vector<double> lambdaIterate;
    std::vector<double> valueIterate; // C of each row there
    std::vector<double> rowWeight;
    std::vector<double> lambdaTarget; // the multipliers the whole update leads to
    std::vector<double> rowFactor;    // per row, the merit slope's C / a (less a hard row's held multiplier)
    // Per row, the compliance a the merit uses (a hard row's stand-in, from its diagonal of the
    // system: set with the system), and the merit's C^2 / (2 a) at its last measure.
    std::vector<double> rowMeritCompliance;
    std::vector<double> rowMeritTerm;

    // The ground, per rod point: its state, the direction it slides in, and the friction force
    // on it while it slides (kg m, a force times h^2, as the residual), held for one iteration.
    std::vector<GroundContact> ground;
    std::vector<Vector3> groundSlide;
    std::vector<Vector3> groundFriction;

    // Each joint's Darboux vector after the last accepted sub-step (by edge, entry 0 unused), for
    // telling a joint that passed half a turn.
    std::vector<Vector3> jointDarboux;
    bool jointDarbouxKept = false;

    // Contact between edges (solvers/DirectContact.h): its rows and pairs, and the pairs' forces from
    // the last sub-step, sorted by edges.
    DirectContactState contact;
    std::vector<DirectContactImpulse> keptForces;
    int keptCount = 0;

    // Figures of the last step: sub-steps taken, attempts rejected for want of convergence, and
    // sub-steps accepted unconverged at the finest level; the totals since the build.
    int substeps = 0;
    int rejected = 0;
    int unconverged = 0;
    // Whether the last sub-step was kept unconverged, at rest where its iterations stopped: the next
    // starts from there as it is.
    bool lastKeptUnconverged = false;
    unsigned long long totalSubsteps = 0;
    unsigned long long totalRejected = 0;
    unsigned long long totalUnconverged = 0;
    // Newton solves since the build: one for each attempt at a sub-step, and one for each contact
    // round that iterates again; each takes up to newtonIterations iterations.
    unsigned long long totalSolves = 0;
    // Since the build: Newton updates the line search cut short; steps that ended with a sub-step
    // kept unconverged at the finest level (each said so on the console); and steps that kept a
    // joint turned past what its twist can hold (said so too).
    unsigned long long totalLineSearchCuts = 0;
    unsigned long long totalUnconvergedSteps = 0;
    unsigned long long totalTwistLimitSteps = 0;
    // Joints that passed half a turn in a step since the build, each a turn of twist lost (said on
    // the console once a step).
    unsigned long long totalTwistSlips = 0;
};

// Slot s's inverse effective mass in the Newton system applied to v: W v, W = (m I + H)^-1 the
// slot's block at the current iterate (m^-1 I for a slot that carries only its mass); 0 for fixed
// slots. The one place that says how a slot answers a force.
inline Vector3 applySlotInverse(const DirectSolverState& d, int slot, const Vector3& v)
{
    return d.slotInverse[static_cast<std::size_t>(slot)] * v;
}

// Sizes the state for the rod; every build calls it (through DirectSolver::prepare).
void prepareDirectSolver(const DirectRod& rod);

// Solves the system whose band d.band holds factored (and whose corner, for a ring, d.corner holds
// with prepareCornerSolve done since the factor) for the right-hand side b, which becomes the
// solution.
void solveDirectSystem(DirectSolverState& d, double* b);
// After the band's factor: the corner's correction for solveDirectSystem. False when it is singular.
bool prepareCornerSolve(DirectSolverState& d);

// One step of one rod: its sub-steps, each a Newton solve; the world's time has been advanced.
void directRodStep(const DirectRod& rod);

// The mass the direct solver gives slot s, kg: a rod point carries half of each adjacent edge's
// rho A l; a ghost point the edge's rotary inertia rho J l about the edge, as a point mass at its
// rest distance d from it, rho J l / d^2, which weighs only the ghost's motion relative to its
// edge's middle (turning about the edge), never the edge's own motion: the rod's translational
// mass is the points' alone, rho A L. Fixed slots and the placeholder slot report 0.
double directSlotMass(const Rod& rod, int slot);

// The direct solver's stages, as StageTimes names them.
enum DirectStage : int {
    directDriveStage,   // the scene's schedule and external loads
    directPredictStage, // masses, inertial targets, and the contact pairs of each sub-step
    directNewtonStage,  // the Newton iterations of every attempt
    directAcceptStage,  // the checks of each attempt, the velocities and the kept forces
    directStageCount
};

// The direct solver for a world's rods, with its storage for each.
class DirectSolver : public Solver {
  public:
    DirectSolver();
    void prepare(const WorldStep& world) override;
    void step(const WorldStep& world) override;

    DirectSolverState& state(std::size_t rod = 0) { return states[rod]; }
    const DirectSolverState& state(std::size_t rod = 0) const { return states[rod]; }

  private:
    std::vector<DirectSolverState> states = std::vector<DirectSolverState>(1);
};

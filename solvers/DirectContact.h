#pragma once

#include <vector>

#include "math/Vector3.h"

#include "contact/Contact.h"
#include "solvers/DirectRod.h"

// Contact between edges in the direct solver (solvers/DirectSolver.cpp): every pair of edges near each
// other is a row of its Newton system, an inequality on the centre-line distance of their closest
// points, d - 2r >= 0, with an impulse mu_n >= 0 along the normal and, with friction, two tangent
// rows that hold the contact points' slip since the sub-step began at nothing while their impulse
// stays within the Coulomb cone, |mu_t| <= mu mu_n. Impulses are in kg m (force times h^2).
//
// In each Newton iteration, with the rod's banded system A = J W J^T + alpha factored and its
// update dlambda0 = A^-1 rhs taken, the contact rows couple to it by B = J W J_c^T and to each
// other by D = J_c W J_c^T. Eliminating the rod's multipliers leaves the contact system
//   S dmu + q >= 0,  S = D - B^T A^-1 B,  q = C_c - J_c W r + B^T dlambda0
// over the working rows only: the pairs touching or holding an impulse, and those the update would
// press (checked against it by one banded solve, A^-1 B dmu); S is built by banded solves of eight
// of its columns at a time. It is solved by projected Gauss-Seidel from the impulses the pairs
// hold, which start each sub-step from the forces the last one left, and where that does not
// settle (coils pressing along nearly the same directions) by solving the touching rows as
// equations; then dlambda = dlambda0 - A^-1 B dmu and the points move by W J_c^T dmu on top of
// the rod's update.
//
// No pair passes through another: each update is swept over the pairs within its reach (the broad
// phase of contact/Contact.h over the move), and only the fraction of it is taken at which no pair
// comes closer than crossingGapFraction of 2r (or of its own gap, when already closer). A pair
// that the start of a move finds on the other side of where the sub-step's sweep first saw it (a
// point dragged through between steps) is left to its row, which pushes it back.

// A pair of edges with the impulse it holds: along its normal and along the contact (a vector
// across the normal, in world axes).
struct DirectContactImpulse {
    int edgeA = 0;
    int edgeB = 0;
    double normal = 0.0;
    Vector3 friction;
};

// One row of the contact system: a pair's normal or one of its tangents, on the pair's four rod
// points with the closest points' weights (1 - s, s, -(1 - t), -t).
struct DirectContactRow {
    int pair = 0;
    int kind = 0; // 0 normal, 1 and 2 the tangents
    int slot[4] = {0, 0, 0, 0};
    double weight[4] = {0.0, 0.0, 0.0, 0.0};
    Vector3 direction;
    double value = 0.0; // the gap beyond 2r, or the slip along direction, m
    int couplingStart = 0;
    int couplingCount = 0;
};

struct DirectContactState {
    static constexpr int rowsPerPair = 3;
    static constexpr int maxRows = 1024;       // S and its factored part: at most maxRows^2 numbers each
    static constexpr int couplingsPerRow = 60; // four points, up to 15 rod rows each

    // The pairs near the current predictions, sorted by edges, with their impulses and the
    // direction between their closest points where the sub-step first saw them; and the next list.
    std::vector<DirectContactImpulse> pairs;
    std::vector<Vector3> side;
    int pairCount = 0;
    std::vector<DirectContactImpulse> nextPairs;
    std::vector<Vector3> nextSide;
    std::vector<int> nextIndex; // per pair of the list, its place in the next one, -1 if gone
    int nextCount = 0;

    std::vector<DirectContactRow> rows;
    int rowCount = 0;
    std::vector<int> couplingRow; // B, row by row: rod row and value
    std::vector<double> couplingValue;
    // The contact system holds only the working rows: the pairs touching, holding an impulse, or
    // found pressed by the update of a contact solve without them; the other rows are checked
    // against the update and join when it would bring them closer than 2r.
    std::vector<int> working;      // rows in the contact system, in the order of the rows
    std::vector<int> workingPlace; // per row, its place in working, -1 if not there
    int workingCount = 0;
    std::vector<double> schur;       // S over the working rows, stride the rows' capacity
    std::vector<double> diagonal;    // per row: S_ii for a working row, D_ii for the others
    std::vector<double> bias;        // q per row
    std::vector<double> start;       // the rows' impulses as the iteration began
    std::vector<double> solved;      // and as the contact solve left them
    std::vector<double> rodWork;     // a rod-rows long vector for the banded solves
    std::vector<double> columns;     // A^-1 B for a batch of working rows, interleaved by rod row
    std::vector<double> shiftedBias; // per working row: q - S mu_start
    std::vector<double> impulse;     // per working row: its impulse in the contact solve
    std::vector<double> gapAfter;    // per working row: S mu + q - S mu_start
    std::vector<double> kept;        // per working row: Gauss-Seidel's impulses, for comparison
    std::vector<double> pivot;       // the equality rows' part of S, factored
    std::vector<double> pivotRight;  // and their right-hand side
    std::vector<int> pivotRow;       // the equality rows, as working places
    std::vector<char> rowState;      // per working normal row: touching, and sticking
    std::vector<Vector3> push;       // per slot, J_c^T dmu
    std::vector<Vector3> sweepFrom;  // per rod point, the start of a swept move
    std::vector<int> order;          // scratch for choosing the closest pairs past maxRows
    std::vector<double> orderValue;

    // Pairs left without rows for want of room, and Gauss-Seidel sweeps, since the build.
    unsigned long long pairsWithoutRows = 0;
    unsigned long long totalSweeps = 0;
};

// The contact module's view of a rod in the direct solver: capsules of the rod's own radius.
ContactRod contactOf(const DirectRod& rod);

// A move is taken only as far as it leaves every pair at least this fraction of 2r apart (or of
// its gap at the move's start, when that is smaller).
constexpr double crossingGapFraction = 0.95;

// Sizes the storage for the model's rod (prepareDirectSolver calls it).
void prepareDirectContact(const DirectRod& model);

// The start of a sub-step of length h, with the predictions at the inertial target: the pairs
// swept from the end of the last sub-step to the predictions, each with the force kept for it
// as an impulse of this sub-step, and the predictions pulled back along the straight way from the
// positions to the largest crossing-free fraction of it (all of it, but for a fast approach), the
// translation of a rod that nothing holds spared.
void beginDirectContacts(const DirectRod& model, double h);

// In a Newton iteration, after the rod's residual r = M (x - x~) - J^T lambda: the contact rows
// at the predictions, and their impulses taken out of r. Returns how far the rows are from being
// met (m): the largest gap below 2r, or gap beyond it of a pair that holds an impulse.
double buildContactRows(const DirectRod& model);

// After the rod's system is factored and direct.deltaLambda holds A^-1 rhs: the contact solve;
// deltaLambda becomes the rod's update with contact, and contact.push per slot the force J_c^T
// dmu that the points' move adds to J^T dlambda - r (under applySlotInverse).
void solveContactRows(const DirectRod& model);

// The largest fraction in (0, 1] of the move scale * direct.move (per slot) from the predictions
// at which no pair of edges crosses or comes closer than crossingGapFraction of 2r; finds the
// pairs within the move's reach for the next iteration. An upper bound for any step control.
double crossingFreeFraction(const DirectRod& model, double scale);

// The contact impulses advanced by fraction of this iteration's dmu, as the positions and the
// multipliers are; the pairs become those that crossingFreeFraction found.
void takeContactStep(const DirectRod& model, double fraction);

// The smallest centre-line distance of the listed pairs at the predictions (negative for a pair
// still on the other side of where the sub-step found it), m; 1e300 without pairs.
double smallestPairGap(const DirectRod& model);

// The contact rows' part of the Newton update's merit (solvers/DirectSolver.cpp: the line search), at
// the predictions: each normal row in the augmented form of an inequality, g^2 / (2 a) - mu g
// while g < mu a and -mu^2 a / 2 beyond, with g its gap beyond 2r, mu its impulse after this
// iteration's contact solve and a the stand-in compliance hardCompliance times its diagonal of
// the contact system (kg m^2): its minimum is where the row holds mu, as a hard row's is; and each friction
// row's impulse after the solve, held over the line search as a force on its points, takes its
// work since the sub-step began away (as the ground's sliding friction does): the update moves
// the points as that force pushes them, which a merit without its work would see as a rise and
// cut, leaving the friction part way along a chord of the Coulomb cone. Its slope along the move
// direct.move (the positions' moves), at the rows as they were built.
double contactMerit(const DirectRod& model, double hardCompliance);
double contactMeritSlope(const DirectRod& model, double hardCompliance);

// After an accepted sub-step of length h: the pairs' impulses as forces, for the next one.
void keepContactImpulses(const DirectRod& model, double h);

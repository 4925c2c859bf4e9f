#pragma once

#include <vector>

#include "math/Vector3.h"

struct Rod;

// Contact between the rod's edges as capsules of the material radius r: two edges at least 2r
// apart along the rod (the rest length between their nearest ends) keep their centre lines at least
// 2r apart, with Coulomb friction along the contact. Nearer neighbours along the rod, those that
// share a point among them, are left out: a straight rod holds them within 2r of each other at
// rest, and the tube they make up cannot fold between them. A radius the point spacing can carry
// (rod/SettingRanges.h: contactRadiusCeiling) leaves out only the edges that share a point.
//
// Each step the broad phase gathers the pairs that may touch during it: every edge's box over its
// points at the end of the last step and at their predictions, grown by r and, for the direct
// stage, by the largest motion of any point (room for what its passes move), or for the
// position-based step's narrow list by half r (the list's slack, see closeContactStep), hashed
// into a uniform grid whose cells are at least as wide as the widest box, so that a box meets at
// most two cells along each axis and the cost grows with the edge count. A pair keeps the
// direction between its closest points at the end of the last step: a pair found on the other
// side of it has crossed within the step, however fast, and is pushed back
// (constraints/EdgeContact.h). The end of the last step is the contact's own copy, so a point that
// the viewer moved by hand between steps is swept too.
//
// Storage is sized by each build; a step allocates nothing. Pairs past the capacity are counted in
// droppedPairs rather than stored.
struct ContactPair {
    int edgeA = 0; // edge numbers, 1 .. edgeCount; edge e joins points e - 1 and e
    int edgeB = 0;
    Vector3 side;         // from B's closest point to A's at the end of the last step
    bool crossed = false; // found on the other side of it at the predictions
};

struct ContactState {
    static constexpr int cellsPerEdge = 8; // a box meets at most 2 x 2 x 2 cells
    static constexpr int pairsPerEdge = 32;

    std::vector<double> arc;      // per point, the rest length along the rod from point 0
    std::vector<Vector3> settled; // the rod points at the end of the last step
    std::vector<Vector3> listed;  // the rod points where the last narrow list was found
    std::vector<Vector3> boxLow;  // per edge, index e - 1
    std::vector<Vector3> boxHigh;
    std::vector<double> edgeMotion; // per edge, the larger motion of its points in the step
    std::vector<int> edgeCells;     // per edge, its box's low and high cell, three coordinates each
    std::vector<int> bucketStart;   // hash table of cells: bucketCount + 1 prefix sums
    std::vector<int> entryEdge;     // per (edge, cell) entry, sorted by bucket
    std::vector<int> entryCell;     // three cell coordinates per entry
    std::vector<int> scratch;       // per bucket fill position
    std::vector<ContactPair> pairs; // capacity fixed at build
    int pairCount = 0;
    unsigned int bucketMask = 0;
    bool narrowList = false;   // whether the pairs were found with narrow
    bool settledValid = false; // false after a step without contact: settled is stale
    bool listFresh = false;    // whether the pairs are a narrow list found in this step

    // Figures of the last step, for the panel and the batch tool.
    int contacts = 0;         // pairs closer than 2r (within a small tolerance) at its end
    double smallestGap = 0.0; // smallest centre-line distance over its pairs; -1 without pairs
    unsigned long long droppedPairs = 0;
    // Pairs found on the other side of each other at the start of a stage since the build: the
    // crossings that the stage has undone.
    unsigned long long crossingsCaught = 0;
};

// One rod as the contact module meets it: the rod, its contact state, the capsules' radius r (m)
// and the friction coefficient. Both solvers make one for each rod they step.
struct ContactRod {
    Rod& rod;
    ContactState& contact;
    double radius;
    double friction;
    // The predictions the step works on, one per slot: the rod's own in the position-based step,
    // the direct solver's iterate in its.
    Vector3* predicted;
};

// The capsules' radius of the position-based step, m: the contact radius setting, or the rod's own
// radius where that is 0 or less (WorldSettings::contactRadius).
double positionBasedContactRadius(double contactRadius, const Rod& rod);

// Rest lengths built from placed points differ from their nominal spacing by rounding: an arc along
// the rod that falls short of 2r by no more than this fraction of it counts as 2r, and so does a
// radius above half a spacing by as little.
constexpr double contactArcRounding = 1.0e-9;

// The edges that meet in contact: every edge of an open rod; a ring's but its closing edge, which
// edge by edge the contact reads as points e - 1 and e.
int contactEdgeCount(const Rod& rod);

// Sizes the contact storage for the model's rod, takes the rest lengths along it and settles it at
// the current positions.
void prepareContact(const ContactRod& model);

// The broad phase of a step: the pairs that may touch between the settled points and the
// predictions. With narrow, only those that have crossed or are within 1.5 times 2r (2r and twice
// the slack) at the predictions are kept: the list for many passes, when a closing sweep follows.
// A pair that is farther apart at the predictions than its points have moved in the step cannot
// have passed through, and is not looked at for a crossing.
void findContactPairs(const ContactRod& model, bool narrow);

// One pass over the pairs found: each violated pair projected with the position update of
// constraints/PositionUpdate.h under the given inverse masses, then its friction. Returns the
// deepest overlap it corrected (m; 0 when every pair was apart).
double projectContacts(const ContactRod& model, const double* inverseMasses);

// The overlap, as a fraction of r, past which the position-based step's next pass runs contact
// again rather than waiting a pass (solvers/PositionBasedSolver.cpp): a pair pressed that hard is pressed
// again by the next pass's sweeps, and a pass without contact would let its overlap grow.
constexpr double contactDeepOverlap = 0.01;

// The end of a step: counts the contacts, takes the smallest gap and settles the points.
void finishContactStep(const ContactRod& model);

// While no rod point has moved more than the slack (half r) since the narrow list was found, the
// list still holds every pair closer than 2r or crossed: one left out was more than 2r and twice
// the slack apart, and its points have moved less than that. Otherwise the passes have carried
// points past the boxes that the broad phase swept, and refreshContactPairs finds the pairs again
// over the whole step's motion (those crossed or within reach where the points now are), so that a
// pair the passes carried through is pushed back while the passes that follow can still mend the
// edges it stretches.
bool contactListHolds(const ContactRod& model);
void refreshContactPairs(const ContactRod& model);

// The end of a position-based step: the list refreshed if it no longer holds, closingContactPasses
// contact passes over the step's pairs, then the step is finished.
constexpr int closingContactPasses = 2;
void closeContactStep(const ContactRod& model, const double* inverseMasses);

// The direct solver's contact, with impulses that it keeps per pair, is solvers/DirectContact.h; it
// uses the broad phase above and finishContactStep.

#pragma once

#include "constraints/EdgeConstraints.h"
#include "constraints/PositionUpdate.h"
#include "world/Rod.h"

// The projections of one edge's stretch, bisector and ghost-distance records, and the sweeps of a
// solver iteration over them. Inline, so that a sweep compiles into one loop; RodModel's members
// of the same names run them one at a time.

inline void stretchProjection(Rod& m, int k)
{
    const StretchConstraint& r = m.stretchConstraints[k];
    const double w[2] = {m.invMasses[r.pointA], m.invMasses[r.pointB]};
    Vector3* const x[2] = {&m.predictedPositions[r.pointA], &m.predictedPositions[r.pointB]};
    ScalarConstraint2 c;
    if (evaluateStretch(*x[0], *x[1], r.restLength, c)) {
        projectScalarConstraint(x, w, c, r.stiffness);
    }
}

// A record's edge points and ghost, with their inverse masses, projected by evaluate.
template <typename Record, typename Evaluate>
inline void projectEdgeAndGhost(Rod& m, const Record& r, Evaluate evaluate)
{
    const double w[3] = {m.invMasses[r.pointA], m.invMasses[r.pointB], m.invMasses[r.ghost]};
    Vector3* const x[3] = {&m.predictedPositions[r.pointA], &m.predictedPositions[r.pointB],
                           &m.predictedPositions[r.ghost]};
    ScalarConstraint3 c;
    if (evaluate(*x[0], *x[1], *x[2], c)) {
        projectScalarConstraint(x, w, c, r.stiffness);
    }
}

inline void bisectorProjection(Rod& m, int k)
{
    projectEdgeAndGhost(m, m.bisectorConstraints[k],
                        [](const Vector3& a, const Vector3& b, const Vector3& g, ScalarConstraint3& c) {
                            return evaluateBisector(a, b, g, c);
                        });
}

inline void ghostDistanceProjection(Rod& m, int k)
{
    const double rest = m.ghostDistanceConstraints[k].restLength;
    projectEdgeAndGhost(m, m.ghostDistanceConstraints[k],
                        [rest](const Vector3& a, const Vector3& b, const Vector3& g, ScalarConstraint3& c) {
                            return evaluateGhostDistance(a, b, g, rest, c);
                        });
}

// One iteration's three sweeps as written: every stretch record in the iteration's direction, then
// every bisector record, then every ghost-distance record.
inline void sweepEdgeConstraintsInOrder(Rod& m, bool forwards)
{
    const int edges = m.edgeCount;
    for (int c = 0; c < edges; ++c) {
        stretchProjection(m, forwards ? c : edges - 1 - c);
    }
    for (int c = 0; c < edges; ++c) {
        bisectorProjection(m, forwards ? c : edges - 1 - c);
    }
    for (int c = 0; c < edges; ++c) {
        ghostDistanceProjection(m, forwards ? c : edges - 1 - c);
    }
}

// The same three sweeps run some edges apart, with the same results bit for bit.
//
// Record k of each kind touches only points k and k + 1 and ghost k (the builders lay the lists
// out so), so bisector k needs no more than stretch k + 1 to be done, and ghost distance k no more
// than bisector k + 1; and no later projection of an earlier kind touches their points. Each
// projection therefore sees exactly the positions that three whole sweeps in a row would give it,
// while its wait for a neighbour's square root and division is filled by the other two kinds, lag
// edges behind and independent of it.
inline void sweepEdgeConstraints(Rod& m, bool forwards)
{
    // A ring's closing records touch point 0 too, which the lag above does not allow for.
    if (m.slots().closed()) {
        sweepEdgeConstraintsInOrder(m, forwards);
        return;
    }
    constexpr int lag = 3;
    const int edges = m.edgeCount;
    for (int c = 0; c < edges + 2 * lag; ++c) {
        if (c < edges) {
            stretchProjection(m, forwards ? c : edges - 1 - c);
        }
        const int b = c - lag;
        if (b >= 0 && b < edges) {
            bisectorProjection(m, forwards ? b : edges - 1 - b);
        }
        const int g = c - 2 * lag;
        if (g >= 0) {
            ghostDistanceProjection(m, forwards ? g : edges - 1 - g);
        }
    }
}

// The position-based step's bend-and-twist projections: each gathers its five points from the rod,
// hands them to the constraint functions of constraints/, and writes the moved points back.
#include "constraints/DarbouxClosedForm.h"
#include "constraints/DarbouxConstraint.h"
#include "solvers/BendTwistOrder.h"
#include "solvers/PositionBasedSolver.h"
#include "world/Rod.h"
#include "world/WorldSettings.h"

namespace {

// The slots of the five points of the bend-and-twist constraint at inner point a, in DarbouxPoint
// order, and the gathering and storing of their positions and inverse masses.
void darbouxSlots(const Rod& m, int a, int slot[DarbouxPointCount])
{
    const RodSlots slots = m.slots();
    const int next = slots.nextEdge(a);
    const int s[DarbouxPointCount] = {a - 1, slots.edgeEnd(a), slots.edgeEnd(next), slots.ghost(a), slots.ghost(next)};
    for (int q = 0; q < DarbouxPointCount; ++q) {
        slot[q] = s[q];
    }
}

void gather(const Rod& m, const int slot[DarbouxPointCount], Vector3 p[DarbouxPointCount], double w[DarbouxPointCount])
{
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = m.invMasses[slot[q]];
        p[q] = m.predictedPositions[slot[q]];
    }
}

// Writes back the points that can move.
void store(Rod& m, const int slot[DarbouxPointCount], const Vector3 p[DarbouxPointCount],
           const double w[DarbouxPointCount])
{
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            m.predictedPositions[slot[q]] = p[q];
        }
    }
}

Vector3 restVector(const Rod& m, int a) { return restDarbouxAt(m, a); }

} // namespace

void readableProjectDarbouxConstraint(const PositionBasedRod& m, int a)
{
    Rod& rod = m.rod;
    int slot[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    double w[DarbouxPointCount];
    darbouxSlots(rod, a, slot);
    gather(rod, slot, p, w);
    const DarbouxOutcome outcome =
        projectDarboux(p, w, restVector(rod, a), m.world.bendTwistForm, m.world.jitterOnDegenerate);
    if (outcome.degenerate()) {
        // Every degenerate projection is counted, but only the first of a step is reported: frames
        // that keep degenerating would otherwise print thousands of lines a step and stall the
        // program on its console.
        const bool report = !rod.degenerateReported;
        ++rod.degenerateFramesMet;
        rod.degenerateReported = true;
        if (report && outcome.halfTurned) {
            m.console.print(" Omega Error: %f \n", outcome.x);
        }
        if (report && outcome.singular) {
            m.console.print(" Determinant Error: %f \n", outcome.determinant);
        }
        if (m.world.jitterOnDegenerate) {
            rod.degenerateFrame = true; // the step throws this step's constraint work away
            return;
        }
    }
    store(rod, slot, p, w);
}

void projectDarbouxConstraint(const PositionBasedRod& m, int a)
{
    int slot[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    double w[DarbouxPointCount];
    darbouxSlots(m.rod, a, slot);
    gather(m.rod, slot, p, w);
    if (projectDarbouxClosedForm(p, w, restVector(m.rod, a), m.world.bendTwistForm)) {
        store(m.rod, slot, p, w);
        return;
    }
    readableProjectDarbouxConstraint(m, a);
}

void projectBendTwistConstraints(const PositionBasedRod& m)
{
    visitBendTwistEdges(
        m.rod.edgeCount, [&m](int a) { projectDarbouxConstraint(m, a); },
        [&m](int a, int b) {
            int slots[2][DarbouxPointCount];
            darbouxSlots(m.rod, a, slots[0]);
            darbouxSlots(m.rod, b, slots[1]);
            // The paired form takes one rest vector for both joints; a rest vector per joint takes
            // them one at a time, which is what the pair stands for.
            if (!m.rod.restDarboux.empty() ||
                !projectDarbouxClosedFormPair(m.rod.predictedPositions.data(), m.rod.invMasses.data(), slots,
                                              restVector(m.rod, a), m.world.bendTwistForm)) {
                // Nothing is written yet: the two in a row, with their messages in order.
                projectDarbouxConstraint(m, a);
                projectDarbouxConstraint(m, b);
            }
        },
        m.rod.slots().closed() ? m.rod.edgeCount : 0);
    if (m.rod.slots().closed()) {
        projectDarbouxConstraint(m, m.rod.edgeCount); // the join: closing edge and edge 1
    }
}

// RodModel's projections: each gathers its records' points from the model, hands them to the
// constraint functions of constraints/, and writes the moved points back.
#include "constraints/DarbouxClosedForm.h"
#include "constraints/MaterialFrame.h"
#include "rod/BendTwistOrder.h"
#include "rod/Console.h"
#include "rod/EdgeSweeps.h"
#include "rod/RodModel.h"
#include "rod/SimulationStep.h"

void RodModel::projectStretchConstraint(int k) { stretchProjection(*this, k); }

void RodModel::projectBisectorConstraint(int k) { bisectorProjection(*this, k); }

void RodModel::projectGhostDistanceConstraint(int k) { ghostDistanceProjection(*this, k); }

Matrix3 RodModel::computeMaterialFrame(const Vector3& p0, const Vector3& p1, const Vector3& pg)
{
    return materialFrame(p0, p1, pg);
}

void RodModel::computeMaterialFrameDerivative(const Vector3& p0, const Vector3& p1, const Vector3& pg,
                                              const Matrix3& frame, Matrix3 d3p[2], Matrix3 d2p[3], Matrix3 d1p[3])
{
    materialFrameDerivative(p0, p1, pg, frame, d3p, d2p, d1p);
}

namespace {

// The slots of the five points of the bend-and-twist constraint at inner point a, in DarbouxPoint
// order, and the gathering and storing of their positions and inverse masses.
void darbouxSlots(const RodModel& m, int a, int slot[DarbouxPointCount])
{
    const int s[DarbouxPointCount] = {a - 1, a, a + 1, ghostSlot(m.pointCount, a), ghostSlot(m.pointCount, a + 1)};
    for (int q = 0; q < DarbouxPointCount; ++q) {
        slot[q] = s[q];
    }
}

void gather(const RodModel& m, const int slot[DarbouxPointCount], Vector3 p[DarbouxPointCount],
            double w[DarbouxPointCount])
{
    for (int q = 0; q < DarbouxPointCount; ++q) {
        w[q] = m.invMasses[slot[q]];
        p[q] = m.predictedPositions[slot[q]];
    }
}

// Writes back the points that can move.
void store(RodModel& m, const int slot[DarbouxPointCount], const Vector3 p[DarbouxPointCount],
           const double w[DarbouxPointCount])
{
    for (int q = 0; q < DarbouxPointCount; ++q) {
        if (w[q] != 0.0) {
            m.predictedPositions[slot[q]] = p[q];
        }
    }
}

Vector3 restVector(const RodModel& m) { return {m.bend_u, m.bend_v, m.twist}; }

} // namespace

void readableProjectDarbouxConstraint(RodModel& model, int a)
{
    int slot[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    double w[DarbouxPointCount];
    darbouxSlots(model, a, slot);
    gather(model, slot, p, w);
    const DarbouxOutcome outcome =
        projectDarboux(p, w, restVector(model), model.bendTwistForm, model.jitterOnDegenerate);
    if (outcome.degenerate()) {
        // Every degenerate projection is counted, but only the first of a step is reported: frames
        // that keep degenerating would otherwise print thousands of lines a step and stall the
        // program on its console.
        const bool report = !model.degenerateReported;
        ++model.degenerateFramesMet;
        model.degenerateReported = true;
        if (report && outcome.halfTurned) {
            consolePrint(" Omega Error: %f \n", outcome.x);
        }
        if (report && outcome.singular) {
            consolePrint(" Determinant Error: %f \n", outcome.determinant);
        }
        if (model.jitterOnDegenerate) {
            model.degenerateFrame = true; // the step throws this step's constraint work away
            return;
        }
    }
    store(model, slot, p, w);
}

void RodModel::projectDarbouxConstraint(int a)
{
    int slot[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];
    double w[DarbouxPointCount];
    darbouxSlots(*this, a, slot);
    gather(*this, slot, p, w);
    if (projectDarbouxClosedForm(p, w, restVector(*this), bendTwistForm)) {
        store(*this, slot, p, w);
        return;
    }
    readableProjectDarbouxConstraint(*this, a);
}

void projectBendTwistConstraints(RodModel& model)
{
    visitBendTwistEdges(
        model.edgeCount, [&model](int a) { model.projectDarbouxConstraint(a); },
        [&model](int a, int b) {
            int slots[2][DarbouxPointCount];
            darbouxSlots(model, a, slots[0]);
            darbouxSlots(model, b, slots[1]);
            if (!projectDarbouxClosedFormPair(model.predictedPositions.data(), model.invMasses.data(), slots,
                                              restVector(model), model.bendTwistForm)) {
                // Nothing is written yet: the two in a row, with their messages in order.
                model.projectDarbouxConstraint(a);
                model.projectDarbouxConstraint(b);
            }
        });
}

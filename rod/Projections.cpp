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

// The five points of the bend-and-twist constraint at inner point a, in DarbouxPoint order.
struct DarbouxPoints {
    int slot[DarbouxPointCount];
    double w[DarbouxPointCount];
    Vector3 p[DarbouxPointCount];

    DarbouxPoints(const RodModel& m, int a) : slot{a - 1, a, a + 1, m.pointCount + a, m.pointCount + a + 1}
    {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            w[q] = m.invMasses[slot[q]];
            p[q] = m.predictedPositions[slot[q]];
        }
    }

    // Writes back the points that can move.
    void store(RodModel& m) const
    {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            if (w[q] != 0.0) {
                m.predictedPositions[slot[q]] = p[q];
            }
        }
    }
};

Vector3 restVector(const RodModel& m) { return {m.bend_u, m.bend_v, m.twist}; }

} // namespace

void readableProjectDarbouxConstraint(RodModel& model, int a)
{
    DarbouxPoints d(model, a);
    const DarbouxOutcome outcome =
        projectDarboux(d.p, d.w, restVector(model), model.bendTwistForm, model.jitterOnDegenerate);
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
    d.store(model);
}

void RodModel::projectDarbouxConstraint(int a)
{
    DarbouxPoints d(*this, a);
    if (projectDarbouxClosedForm(d.p, d.w, restVector(*this), bendTwistForm)) {
        d.store(*this);
        return;
    }
    readableProjectDarbouxConstraint(*this, a);
}

void projectBendTwistConstraints(RodModel& model)
{
    visitBendTwistEdges(
        model.edgeCount, [&model](int a) { model.projectDarbouxConstraint(a); },
        [&model](int a, int b) {
            DarbouxPoints first(model, a);
            DarbouxPoints second(model, b);
            Vector3 p[2][DarbouxPointCount];
            double w[2][DarbouxPointCount];
            for (int q = 0; q < DarbouxPointCount; ++q) {
                p[0][q] = first.p[q];
                p[1][q] = second.p[q];
                w[0][q] = first.w[q];
                w[1][q] = second.w[q];
            }
            if (!projectDarbouxClosedFormPair(p, w, restVector(model), model.bendTwistForm)) {
                // Nothing is written yet: the two in a row, with their messages in order.
                model.projectDarbouxConstraint(a);
                model.projectDarbouxConstraint(b);
                return;
            }
            for (int q = 0; q < DarbouxPointCount; ++q) {
                first.p[q] = p[0][q];
                second.p[q] = p[1][q];
            }
            first.store(model);
            second.store(model);
        });
}

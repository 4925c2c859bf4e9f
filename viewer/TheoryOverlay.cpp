/*
 * Compares the simulated cantilever with the shape beam theory predicts. Each update first tracks
 * whether a new run has begun, then leaves early with nothing shown if the theory does not apply,
 * rebuilds the curve only if its inputs changed, and last measures the tip against the curve's
 * end.
 */
#include "viewer/TheoryOverlay.h"

#include <cmath>
#include <cstdio>

#include "rod/BeamTheory.h"

void updateCantileverTheory(CantileverTheory& theory, const RodModel& model, int builtScene)
{
    const double g = length(model.gravity);
    // Must compare with the previous lastTime, so it comes before the assignment below and before
    // the early returns.
    if (model.time < theory.lastTime || builtScene != 5) {
        theory.settledReported = false;
    }
    theory.lastTime = model.time;
    if (builtScene != 5 || model.pointCount < 3) {
        theory.shown = false;
        theory.note = "";
        return;
    }
    if (model.bend_u != 0.0 || model.bend_v != 0.0 || model.twist != 0.0 || model.endTurn != 0.0 || g == 0.0 ||
        !model.pointLoads.empty() || !model.motions.empty()) {
        theory.shown = false;
        theory.note = "theory: for rest bend and twist 0, gravity on, the end not turned or moved, no loads";
        return;
    }
    const RodMaterial& mat = model.material;
    const Vector3 clamp = 0.5 * (model.positions[0] + model.positions[1]);
    const Vector3 along = normalized(model.positions[1] - model.positions[0]);
    const Vector3 down = model.gravity / g;
    // The clamp sits in the middle of the first edge, so half an edge does not bend: 11 points at
    // rest length 0.1 give 9.5 edges, or 0.95. The first edge's length stands for all.
    const double beam = (model.pointCount - 1.5) * model.stretchConstraints[0].restLength;
    const double load = mat.density * mat.area() * g;
    const double stiffness = mat.youngModulus * mat.secondMoment();
    // Weight per length times L cubed over bending stiffness has no unit, so one limit serves rods
    // of any size.
    const bool elastica = load * beam * beam * beam / stiffness > smallDeflectionLoadLimit;
    if (theory.curve.empty() || beam != theory.length || load != theory.load || stiffness != theory.bendingStiffness) {
        theory.curve.clear();
        if (elastica) {
            for (const BeamPoint& p : heavyElastica(beam, load, stiffness, 200)) {
                theory.curve.push_back(clamp + p.along * along + p.drop * down);
            }
        } else {
            for (int i = 0; i <= 100; ++i) {
                const BeamPoint p = smallDeflection(beam * i / 100.0, beam, load, stiffness);
                theory.curve.push_back(clamp + p.along * along + p.drop * down);
            }
        }
        theory.length = beam;
        theory.load = load;
        theory.bendingStiffness = stiffness;
    }
    theory.shown = true;
    theory.note = elastica ? "theory: heavy elastica" : "theory: small deflection";
    theory.tipError = length(model.positions[model.pointCount - 1] - theory.curve.back()) / beam;
    // The flag keeps the line to one per run, even if the tip swings out and back in.
    if (theory.tipError < settledTipError && !theory.settledReported) {
        std::printf(" theory: tip within %g%% of L at %.2f s \n", 100.0 * settledTipError, model.time);
        theory.settledReported = true;
    }
}

/*
 * Checks a single bend-and-twist projection of the rod against values worked out independently
 * from the readable evaluation. A test places the five points that one constraint touches, or
 * keeps the built rod, sets inverse masses and targets, and runs projectDarbouxConstraint. It then
 * compares the predicted positions, the console messages, the degenerate flag and the counter with
 * expectations from darbouxOf and GradientBlocks. The projection writes the positions in place, so
 * the points behind an expected move must be copied out before it runs. The last checks compare
 * the gradients with finite differences and the measured vector with the evaluated one.
 */
#include "TestSupport.h"

#include <random>
#include <vector>

#include "DarbouxTestSupport.h"
#include "rod/RodModel.h"

namespace {

// A straight free rod of three points: one bend-and-twist constraint, at point 1.
struct ThreePoints {
    RodModel m;
    ThreePoints()
    {
        capturedConsole([&] { m.buildFreeRod(3); });
    }
    // Maps the constraint's own order (p0, p1, p2, ghost A, ghost B) to indices in the model's
    // arrays, which hold the ghosts after the points. Index 3 is skipped, so q = 3 means slot 4;
    // invMasses and snapshots are indexed by slot, not by q.
    static constexpr int slots[DarbouxPointCount] = {0, 1, 2, 4, 5};
    // Returns a reference into the live predicted positions: assigning through it poses the rod,
    // and a value read after a projection is the moved one.
    Vector3& at(int q) { return m.predictedPositions[slots[q]]; }
    void points(Vector3 out[DarbouxPointCount])
    {
        for (int q = 0; q < DarbouxPointCount; ++q) {
            out[q] = at(q);
        }
    }
    Vector3 darboux()
    {
        Vector3 p[DarbouxPointCount];
        points(p);
        return darbouxOf(p).darboux;
    }
    std::vector<Vector3> snapshot() const { return m.predictedPositions; }
};

} // namespace

TEST(DarbouxConstraint, AlignedFramesHaveZeroDarbouxVector)
{
    ThreePoints rod;
    Vector3 p[DarbouxPointCount];
    rod.points(p);
    const DarbouxEvaluation w = darbouxOf(p);
    EXPECT_NEAR(w.x, 4.0, 1e-15);
    EXPECT_NEAR(w.f, 0.5, 1e-15);
    EXPECT_VEC_NEAR(w.darboux, Vector3(), 1e-15);

    // The residual is -0.5 (W + target), so with W = 0 zero targets leave nothing to correct and
    // the points must stay exactly equal.
    rod.m.bend_u = rod.m.bend_v = rod.m.twist = 0.0;
    const std::vector<Vector3> before = rod.snapshot();
    EXPECT_EQ(capturedConsole([&] { rod.m.projectDarbouxConstraint(1); }), "");
    EXPECT_EQ(rod.snapshot(), before);
}

TEST(DarbouxConstraint, RepeatedProjectionDrivesTheDarbouxVectorToItsTarget)
{
    RodModel m;
    capturedConsole([&] { m.buildFreeRod(5); });
    m.bend_u = 0.0;
    // The targets enter the residual with a plus sign, so the projection settles at W = -target:
    // -0.4 here drives the second component to +0.4.
    m.bend_v = -0.4;
    m.twist = 0.0;
    const int n = 5;
    // Reads the current positions on each call, so the same lambda measures W after the first
    // projection and after the last.
    auto darboux = [&] {
        const Vector3 p[DarbouxPointCount] = {m.predictedPositions[1], m.predictedPositions[2], m.predictedPositions[3],
                                              m.predictedPositions[ghostSlot(n, 2)],
                                              m.predictedPositions[ghostSlot(n, 3)]};
        return darbouxOf(p).darboux;
    };
    m.projectDarbouxConstraint(2);
    EXPECT_VEC_NEAR(darboux(), Vector3(0, 0.2, 0), 1e-3); // half of the way
    // Starts at 1 because one projection has already run, making 21 in all. Each closes about half
    // of the remaining gap, which leaves roughly 0.4 / 2^21, or 2e-7, far inside the tolerance.
    for (int k = 1; k < 21; ++k) {
        m.projectDarbouxConstraint(2);
    }
    EXPECT_VEC_NEAR(darboux(), Vector3(0, 0.4, 0), 1e-3);
}

TEST(DarbouxConstraint, HalfTurnedFramesAreReported)
{
    for (bool jitter : {true, false}) {
        SCOPED_TRACE(jitter);
        ThreePoints rod;
        rod.m.jitterOnDegenerate = jitter;
        // Fold the rod back on itself with the second ghost mirrored through the shared point.
        rod.at(DarbouxP2) = rod.at(DarbouxP0);
        rod.at(DarbouxGhostB) = rod.at(DarbouxP1) - (rod.at(DarbouxGhostA) - rod.at(DarbouxP0));
        const std::vector<Vector3> before = rod.snapshot();
        const std::string out = capturedConsole([&] { rod.m.projectDarbouxConstraint(1); });
        Vector3 p[DarbouxPointCount];
        rod.points(p);
        // Evaluated after the projection, which is valid because the points must not have moved,
        // as checked below. std::to_string prints six decimals, the precision the message is
        // compared at.
        const std::string omega = " Omega Error: " + std::to_string(darbouxOf(p).x) + " \n";
        // With jitter the projection stops at the first message and raises the flag. Without it,
        // it carries on to the determinant test, prints a second message and leaves the flag down.
        if (jitter) {
            EXPECT_EQ(out, omega);
            EXPECT_TRUE(rod.m.degenerateFrame);
        } else {
            EXPECT_EQ(out, omega + " Determinant Error: 0.000000 \n");
            EXPECT_FALSE(rod.m.degenerateFrame);
        }
        EXPECT_EQ(rod.snapshot(), before);
        EXPECT_EQ(rod.m.degenerateFramesMet, 1u); // one frame pair, however many messages
    }
}

TEST(DarbouxConstraint, SingularSystems)
{
    // All five immovable: K is zero.
    ThreePoints none;
    for (int s : ThreePoints::slots) {
        // K sums w G^T G over the five points, so zero inverse masses make it exactly zero
        // whatever the shape.
        none.m.invMasses[s] = 0.0;
    }
    none.at(DarbouxP2) = none.at(DarbouxP2) + Vector3(0, 0.1, 0);
    std::vector<Vector3> before = none.snapshot();
    EXPECT_EQ(capturedConsole([&] { none.m.projectDarbouxConstraint(1); }), " Determinant Error: 0.000000 \n");
    EXPECT_TRUE(none.m.degenerateFrame);
    EXPECT_EQ(none.snapshot(), before);
    EXPECT_EQ(none.m.degenerateFramesMet, 1u);

    // Only p2 movable: K has rank 2 at most; without jitter p2 takes w2 (G r) and the rest stay.
    ThreePoints one;
    one.m.jitterOnDegenerate = false;
    for (int s : ThreePoints::slots) {
        // Sliding p2 along its own edge turns no frame, so its gradient has a direction without
        // effect and K built from p2 alone cannot be inverted.
        one.m.invMasses[s] = s == 2 ? 1.0 : 0.0;
    }
    one.at(DarbouxP2) = one.at(DarbouxP2) + Vector3(0, 0.05, 0.02);
    Vector3 p[DarbouxPointCount];
    one.points(p);
    const DarbouxEvaluation w = darbouxOf(p);
    const GradientBlocks gradient(w);
    const Vector3 r = -0.5 * (w.darboux + Vector3(one.m.bend_u, one.m.bend_v, one.m.twist));
    before = one.snapshot();
    const std::string out = capturedConsole([&] { one.m.projectDarbouxConstraint(1); });
    // Searching backwards from position 0 tests for a prefix. The number after it is left out
    // because a determinant that is zero but for rounding has no dependable printed value.
    EXPECT_EQ(out.rfind(" Determinant Error: ", 0), 0u);
    EXPECT_FALSE(one.m.degenerateFrame);
    // No inverse of K appears: in this branch the residual goes through the gradient directly, and
    // the factor w2 is 1.
    EXPECT_VEC_NEAR(one.at(DarbouxP2), p[DarbouxP2] + gradient[DarbouxP2] * r, 1e-15);
    for (int q : {DarbouxP0, DarbouxP1, DarbouxGhostA, DarbouxGhostB}) {
        EXPECT_EQ(one.at(q), before[ThreePoints::slots[q]]);
    }
}

TEST(DarbouxConstraint, FixedPointsStayWhileOthersMove)
{
    ThreePoints rod;
    rod.m.invMasses[0] = 0.0;
    rod.m.invMasses[4] = 0.0;
    const std::vector<Vector3> before = rod.snapshot();
    rod.m.projectDarbouxConstraint(1);
    EXPECT_EQ(rod.at(DarbouxP0), before[0]);
    EXPECT_EQ(rod.at(DarbouxGhostA), before[4]);
    // The straight rod has W = 0, so p2 moves only because the built rod's default targets are not
    // all zero. Without this check, a projection that did nothing would pass.
    EXPECT_NE(rod.at(DarbouxP2), before[2]);
}

TEST(DarbouxConstraint, GradientsMatchCentralDifferencesOfW)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    int checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // A bent, twisted three-point piece of rod with ghosts beside their edges.
        Vector3 p[DarbouxPointCount] = {{0, 0, 0}, {0.3, 0, 0}, {0.55, 0.15, 0}, {0.15, -0.2, 0}, {0.45, -0.1, 0.1}};
        for (Vector3& v : p) {
            v = v + Vector3(jitter(random), jitter(random), jitter(random));
        }
        const DarbouxEvaluation w = darbouxOf(p);
        // The jitter can shorten or reverse an edge, and the derivatives grow steeply as X nears
        // 0, where differences are no longer a fair reference.
        if (w.x < 0.5) {
            continue; // far from the half-turn singularity only
        }
        const GradientBlocks gradient(w);
        // The truncation error of a central difference is of order h squared, about 1e-12, and
        // rounding adds about 1e-16 / h = 1e-10; both lie well below the 1e-6 tolerance.
        const double h = 1e-6;
        for (int q = 0; q < DarbouxPointCount; ++q) {
            for (int c = 0; c < 3; ++c) {
                Vector3 plus[DarbouxPointCount], minus[DarbouxPointCount];
                for (int s = 0; s < DarbouxPointCount; ++s) {
                    plus[s] = minus[s] = p[s];
                }
                const Vector3 step(c == 0 ? h : 0, c == 1 ? h : 0, c == 2 ? h : 0);
                plus[q] = plus[q] + step;
                minus[q] = minus[q] - step;
                const Vector3 diff = (darbouxOf(plus).darboux - darbouxOf(minus).darboux) / (2 * h);
                // Row c of gradient[q] holds the derivatives of W1, W2, W3 by coordinate c.
                EXPECT_VEC_NEAR(Vector3(gradient[q](c, 0), gradient[q](c, 1), gradient[q](c, 2)), diff, 1e-6)
                    << "trial " << trial << " point " << q << " coordinate " << c;
            }
        }
        ++checked;
    }
    // Guards against passing with nearly all trials skipped.
    EXPECT_GT(checked, 20);
}

// Each form against its own formula, on a system that is regular but far from a multiple of the
// identity, where the two differ: constraint space moves each point by w Gq (K^-1 r), world space
// by w K^-1 (Gq r).
TEST(DarbouxConstraint, EachFormTakesItsOwnStep)
{
    for (BendTwistForm form : {BendTwistForm::Constraint, BendTwistForm::World}) {
        SCOPED_TRACE(form == BendTwistForm::Constraint ? "constraint" : "world");
        // Only the far end of edge B and its ghost can move.
        ThreePoints rod;
        rod.m.bendTwistForm = form;
        for (int s : ThreePoints::slots) {
            rod.m.invMasses[s] = 0.0;
        }
        rod.m.invMasses[2] = 1.0;
        rod.m.invMasses[5] = 2.0;
        rod.at(DarbouxP2) = rod.at(DarbouxP2) + Vector3(0, 0.05, 0.02);
        Vector3 p[DarbouxPointCount];
        rod.points(p);
        const DarbouxEvaluation w = darbouxOf(p);
        const GradientBlocks gradient(w);
        // The factors 1.0 and 2.0 are the inverse masses set above; the three fixed points
        // contribute nothing to the sum.
        const Matrix3 k = 1.0 * (transpose(gradient[DarbouxP2]) * gradient[DarbouxP2]) +
                          2.0 * (transpose(gradient[DarbouxGhostB]) * gradient[DarbouxGhostB]);
        const double det = determinant(k);
        // Keeps the system on the regular side of the projection's determinant test, so no message
        // is expected and the inverse is meaningful.
        ASSERT_GT(std::fabs(det), 1e-9);
        const Matrix3 kInverse = inverse(k, det);

        const Vector3 r = -0.5 * (w.darboux + Vector3(rod.m.bend_u, rod.m.bend_v, rod.m.twist));
        const auto step = [&](int q) {
            return form == BendTwistForm::Constraint ? gradient[q] * (kInverse * r) : kInverse * (gradient[q] * r);
        };
        EXPECT_EQ(capturedConsole([&] { rod.m.projectDarbouxConstraint(1); }), "");
        EXPECT_VEC_NEAR(rod.at(DarbouxP2), p[DarbouxP2] + 1.0 * step(DarbouxP2), 1e-12);
        EXPECT_VEC_NEAR(rod.at(DarbouxGhostB), p[DarbouxGhostB] + 2.0 * step(DarbouxGhostB), 1e-12);
        EXPECT_EQ(rod.at(DarbouxP0), p[DarbouxP0]);
    }
    // The two really differ here, so the test tells them apart.
    ThreePoints constraint, world;
    // The other rod keeps the form a built model starts with, so the comparison below also relies
    // on that default not being World.
    world.m.bendTwistForm = BendTwistForm::World;
    for (ThreePoints* rod : {&constraint, &world}) {
        for (int s : ThreePoints::slots) {
            rod->m.invMasses[s] = s == 2 ? 1.0 : s == 5 ? 2.0 : 0.0;
        }
        rod->at(DarbouxP2) = rod->at(DarbouxP2) + Vector3(0, 0.05, 0.02);
        rod->m.projectDarbouxConstraint(1);
    }
    // The gap must exceed 1e-3 while each form is matched to 1e-12 above, so neither could pass
    // for the other.
    EXPECT_GT(length(constraint.at(DarbouxP2) - world.at(DarbouxP2)), 1e-3);
}

TEST(DarbouxConstraint, MeasuredDarbouxVectorIsTheSolversOwn)
{
    std::mt19937 random(3);
    // With at most 0.1 of jitter both edges keep pointing towards +x: p1 - p0 is at least 0.1 in x
    // and p2 - p1 at least 0.05, so neither can shrink to nothing.
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    for (int trial = 0; trial < 20; ++trial) {
        Vector3 p[DarbouxPointCount] = {{0, 0, 0}, {0.3, 0, 0}, {0.55, 0.15, 0}, {0.15, -0.2, 0}, {0.45, -0.1, 0.1}};
        for (Vector3& v : p) {
            v = v + Vector3(jitter(random), jitter(random), jitter(random));
        }
        EXPECT_VEC_NEAR(darbouxVector(p), darbouxOf(p).darboux, 1e-14);
    }
}

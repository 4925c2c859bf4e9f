#include "TestSupport.h"

#include <random>
#include <vector>

#include "DarbouxReference.h"
#include "rod/RodModel.h"

namespace {

// A straight free rod of three points: one bend-and-twist constraint, at point 1.
struct ThreePoints {
    RodModel m;
    ThreePoints()
    {
        capturedStdout([&] { m.buildFreeRod(3); });
    }
    static constexpr int slots[DarbouxPointCount] = {0, 1, 2, 4, 5};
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
        return computeDarbouxVector(p).darboux;
    }
    std::vector<Vector3> snapshot() const { return m.predictedPositions; }
};

} // namespace

TEST(DarbouxConstraint, AlignedFramesHaveZeroDarbouxVector)
{
    ThreePoints rod;
    Vector3 p[DarbouxPointCount];
    rod.points(p);
    const DarbouxVector w = computeDarbouxVector(p);
    EXPECT_NEAR(w.x, 4.0, 1e-15);
    EXPECT_NEAR(w.f, 0.5, 1e-15);
    EXPECT_VEC_NEAR(w.darboux, Vector3(), 1e-15);

    rod.m.bend_u = rod.m.bend_v = rod.m.twist = 0.0;
    const std::vector<Vector3> before = rod.snapshot();
    EXPECT_EQ(capturedStdout([&] { rod.m.projectDarbouxConstraint(1); }), "");
    EXPECT_EQ(rod.snapshot(), before);
}

TEST(DarbouxConstraint, RepeatedProjectionDrivesTheDarbouxVectorToItsTarget)
{
    RodModel m;
    capturedStdout([&] { m.buildFreeRod(5); });
    m.bend_u = 0.0;
    m.bend_v = -0.4;
    m.twist = 0.0;
    const int n = 5;
    auto darboux = [&] {
        const Vector3 p[DarbouxPointCount] = {m.predictedPositions[1], m.predictedPositions[2], m.predictedPositions[3],
                                              m.predictedPositions[n + 2], m.predictedPositions[n + 3]};
        return computeDarbouxVector(p).darboux;
    };
    m.projectDarbouxConstraint(2);
    EXPECT_VEC_NEAR(darboux(), Vector3(0, 0.2, 0), 1e-3); // half of the way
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
        const std::string out = capturedStdout([&] { rod.m.projectDarbouxConstraint(1); });
        Vector3 p[DarbouxPointCount];
        rod.points(p);
        const std::string omega = " Omega Error: " + std::to_string(computeDarbouxVector(p).x) + " \n";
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
        none.m.invMasses[s] = 0.0;
    }
    none.at(DarbouxP2) = none.at(DarbouxP2) + Vector3(0, 0.1, 0);
    std::vector<Vector3> before = none.snapshot();
    EXPECT_EQ(capturedStdout([&] { none.m.projectDarbouxConstraint(1); }), " Determinant Error: 0.000000 \n");
    EXPECT_TRUE(none.m.degenerateFrame);
    EXPECT_EQ(none.snapshot(), before);
    EXPECT_EQ(none.m.degenerateFramesMet, 1u);

    // Only p2 movable: K has rank 2 at most; without jitter p2 takes w2 (G r) and the rest stay.
    ThreePoints one;
    one.m.jitterOnDegenerate = false;
    for (int s : ThreePoints::slots) {
        one.m.invMasses[s] = s == 2 ? 1.0 : 0.0;
    }
    one.at(DarbouxP2) = one.at(DarbouxP2) + Vector3(0, 0.05, 0.02);
    Vector3 p[DarbouxPointCount];
    one.points(p);
    const DarbouxVector w = computeDarbouxVector(p);
    Matrix3 gradient[DarbouxPointCount];
    computeDarbouxGradients(p, w, gradient);
    const Vector3 r = -0.5 * (w.darboux + Vector3(one.m.bend_u, one.m.bend_v, one.m.twist));
    before = one.snapshot();
    const std::string out = capturedStdout([&] { one.m.projectDarbouxConstraint(1); });
    EXPECT_EQ(out.rfind(" Determinant Error: ", 0), 0u);
    EXPECT_FALSE(one.m.degenerateFrame);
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
        const DarbouxVector w = computeDarbouxVector(p);
        if (w.x < 0.5) {
            continue; // far from the half-turn singularity only
        }
        Matrix3 gradient[DarbouxPointCount];
        computeDarbouxGradients(p, w, gradient);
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
                const Vector3 diff =
                    (computeDarbouxVector(plus).darboux - computeDarbouxVector(minus).darboux) / (2 * h);
                // Row c of gradient[q] holds the derivatives of W1, W2, W3 by coordinate c.
                EXPECT_VEC_NEAR(Vector3(gradient[q](c, 0), gradient[q](c, 1), gradient[q](c, 2)), diff, 1e-6)
                    << "trial " << trial << " point " << q << " coordinate " << c;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST(DarbouxConstraint, IsotropyOfTheSystem)
{
    EXPECT_TRUE(isNearlyIsotropic(Matrix3(), 1.0));
    EXPECT_TRUE(isNearlyIsotropic(Matrix3(2.5), 2.5 * 2.5 * 2.5));
    // Eigenvalues 1, 1, 0.001: nearly singular relative to its size, though det is far above 1e-9.
    const Matrix3 flat(1, 0, 0, 0, 1, 0, 0, 0, 1e-3);
    EXPECT_FALSE(isNearlyIsotropic(flat, determinant(flat)));
    // The threshold sits at det = 0.6 (trace / 3)^3.
    const Matrix3 edge(1, 0, 0, 0, 1, 0, 0, 0, 0.3);
    EXPECT_TRUE(isNearlyIsotropic(edge, 0.6 * std::pow(2.3 / 3, 3) * 1.0000001));
    EXPECT_FALSE(isNearlyIsotropic(edge, 0.6 * std::pow(2.3 / 3, 3) * 0.9999999));
}

TEST(DarbouxConstraint, AnisotropicSystemsStepInConstraintSpace)
{
    // Only the far end of edge B and its ghost can move: K is far from isotropic but regular.
    ThreePoints rod;
    for (int s : ThreePoints::slots) {
        rod.m.invMasses[s] = 0.0;
    }
    rod.m.invMasses[2] = 1.0;
    rod.m.invMasses[5] = 2.0;
    rod.at(DarbouxP2) = rod.at(DarbouxP2) + Vector3(0, 0.05, 0.02);
    Vector3 p[DarbouxPointCount];
    rod.points(p);
    const DarbouxVector w = computeDarbouxVector(p);
    Matrix3 gradient[DarbouxPointCount];
    computeDarbouxGradients(p, w, gradient);
    const Matrix3 k = 1.0 * (transpose(gradient[DarbouxP2]) * gradient[DarbouxP2]) +
                      2.0 * (transpose(gradient[DarbouxGhostB]) * gradient[DarbouxGhostB]);
    const double det = determinant(k);
    ASSERT_GT(std::fabs(det), 1e-9);
    ASSERT_FALSE(isNearlyIsotropic(k, det));

    const Vector3 r = -0.5 * (w.darboux + Vector3(rod.m.bend_u, rod.m.bend_v, rod.m.twist));
    const Vector3 lambda = inverse(k, det) * r;
    EXPECT_EQ(capturedStdout([&] { rod.m.projectDarbouxConstraint(1); }), "");
    EXPECT_VEC_NEAR(rod.at(DarbouxP2), p[DarbouxP2] + 1.0 * (gradient[DarbouxP2] * lambda), 1e-12);
    EXPECT_VEC_NEAR(rod.at(DarbouxGhostB), p[DarbouxGhostB] + 2.0 * (gradient[DarbouxGhostB] * lambda), 1e-12);
    EXPECT_EQ(rod.at(DarbouxP0), p[DarbouxP0]);
}

TEST(DarbouxConstraint, MeasuredDarbouxVectorIsTheSolversOwn)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    for (int trial = 0; trial < 20; ++trial) {
        Vector3 p[DarbouxPointCount] = {{0, 0, 0}, {0.3, 0, 0}, {0.55, 0.15, 0}, {0.15, -0.2, 0}, {0.45, -0.1, 0.1}};
        for (Vector3& v : p) {
            v = v + Vector3(jitter(random), jitter(random), jitter(random));
        }
        EXPECT_VEC_NEAR(darbouxVector(p), computeDarbouxVector(p).darboux, 1e-14);
    }
}

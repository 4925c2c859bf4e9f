#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "rod/Console.h"
#include "rod/Measures.h"
#include "rod/RodModel.h"
#include "rod/Scenes.h"

// A rod's motion may not depend on where it stands or how it is turned: the step run from a turned
// (or mirrored) start has to be the original run turned (or mirrored) the same way.

namespace {

// x -> centre + q (x - centre), q orthogonal; rest values mapped with it (a mirror flips some).
struct Placement {
    Matrix3 q;
    Vector3 centre;
    bool mirror = false;
};

// Rotation by angle about a unit axis (Rodrigues).
Matrix3 rotation(Vector3 axis, double angle)
{
    axis = normalized(axis);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Matrix3 r(0.0);
    const double k[3] = {axis.x, axis.y, axis.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r(i, j) = (i == j ? c : 0.0) + (1.0 - c) * k[i] * k[j];
        }
    }
    return r + s * crossProductMatrix(axis);
}

Vector3 placePoint(const Placement& p, const Vector3& x) { return p.centre + p.q * (x - p.centre); }
Vector3 unplacePoint(const Placement& p, const Vector3& x) { return p.centre + transpose(p.q) * (x - p.centre); }

// The rod moved by p: every slot's positions and velocities, gravity, and, for a mirror, the rest
// Darboux vector. Under a reflection the frame's d1 = d2 x d3 and d3 follow the mirror, but
// d2 = normalized(d3 x (pg - p0)) is a cross product of two mirrored vectors and so comes out
// mirrored and negated. With a = (a1, a2, a3) and b the two frames, X = 1 + sum ai . bi keeps its
// value, while W1 = f (a2 . b3 - a3 . b2) and W3 = f (a1 . b2 - a2 . b1) each pair d2 with another
// column and change sign, and W2 = f (a3 . b1 - a1 . b3) keeps it: (W1, W2, W3) -> (-W1, W2, -W3),
// and so the rest values (bend_u, bend_v, twist) -> (-bend_u, bend_v, -twist).
RodModel placed(const RodModel& m, const Placement& p)
{
    RodModel out = m;
    for (auto* slots : {&out.positions, &out.predictedPositions, &out.previousPositions}) {
        for (Vector3& x : *slots) {
            x = placePoint(p, x);
        }
    }
    for (auto* slots : {&out.velocities, &out.previousVelocities}) {
        for (Vector3& v : *slots) {
            v = p.q * v;
        }
    }
    out.gravity = p.q * m.gravity;
    if (p.mirror) {
        out.bend_u = -m.bend_u;
        out.twist = -m.twist;
    }
    return out;
}

void run(RodModel& m, int steps)
{
    for (int s = 0; s < steps; ++s) {
        m.SimulationStep();
    }
}

} // namespace

TEST(Invariance, TurnedOrMirroredStartGivesTheTurnedOrMirroredRun)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    // Scene 0 is held at its first point, at (-8, 4, 0), and falls along -y: it is turned about the
    // vertical through that point, which keeps both. The weightless free rod can take any turn.
    const Placement aboutVertical{rotation(Vector3(0, 1, 0), std::atan(1.0)) /* 45 degrees */, Vector3(-8, 4, 0)};
    const Placement oblique{rotation(Vector3(1, 2, -3), 1.1), Vector3(0.7, -2.0, 1.5)};
    const Placement mirrorZ{Matrix3(1, 0, 0, 0, 1, 0, 0, 0, -1), Vector3(), true};
    struct Case {
        const char* name;
        int scene;
        unsigned int points;
        Placement placement;
        BendTwistForm form;
        bool invariant; // else the runs are expected to part by more than 1e-3
        RodSolver solver = RodSolver::Iterative;
    };
    const Case cases[] = {
        {"fixed, turned", 0, 9, aboutVertical, BendTwistForm::Constraint, true},
        {"fixed, turned", 0, 33, aboutVertical, BendTwistForm::Constraint, true},
        {"fixed, turned", 0, 99, aboutVertical, BendTwistForm::Constraint, true},
        {"free, turned", 4, 9, oblique, BendTwistForm::Constraint, true},
        {"free, turned", 4, 33, oblique, BendTwistForm::Constraint, true},
        {"free, turned", 4, 99, oblique, BendTwistForm::Constraint, true},
        {"fixed, mirrored", 0, 33, mirrorZ, BendTwistForm::Constraint, true},
        {"free, mirrored", 4, 99, mirrorZ, BendTwistForm::Constraint, true},
        // The world-space form applies K^-1 to a world vector: it sees the turn and the mirror.
        {"fixed, turned, world form", 0, 33, aboutVertical, BendTwistForm::World, false},
        {"fixed, mirrored, world form", 0, 33, mirrorZ, BendTwistForm::World, false},
        // The direct solver builds its system from the same constraint functions.
        {"fixed, turned, direct", 0, 33, aboutVertical, BendTwistForm::Constraint, true, RodSolver::Direct},
        {"free, turned, direct", 4, 33, oblique, BendTwistForm::Constraint, true, RodSolver::Direct},
        {"fixed, mirrored, direct", 0, 33, mirrorZ, BendTwistForm::Constraint, true, RodSolver::Direct},
    };
    constexpr int steps = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.points << " points");
        RodModel original;
        ASSERT_TRUE(buildScene(original, c.scene, c.points));
        original.bendTwistForm = c.form;
        original.solver = c.solver;
        original.ground_height = -1e6; // out of reach of every placement
        RodModel moved = placed(original, c.placement);
        const std::vector<Vector3> start = original.positions;

        run(original, steps);
        run(moved, steps);
        // A degenerate frame would add random jitter and void the comparison.
        ASSERT_EQ(original.degenerateFramesMet, 0u);
        ASSERT_EQ(moved.degenerateFramesMet, 0u);

        double largest = 0.0;
        for (std::size_t s = 0; s < original.positions.size(); ++s) {
            const Vector3 d = unplacePoint(c.placement, moved.positions[s]) - original.positions[s];
            largest = std::max({largest, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
        }
        // The rod has to have moved well away from its start for the comparison to mean anything.
        double travelled = 0.0;
        for (int i = 0; i < original.pointCount; ++i) {
            travelled = std::max(travelled, length(original.positions[i] - start[i]));
        }
        EXPECT_GT(travelled, 1.0);
        if (c.invariant) {
            EXPECT_LE(largest, 1e-8);
        } else {
            EXPECT_GT(largest, 1e-3);
        }
    }
}

TEST(Invariance, SpunSettledHelixGainsNoKineticEnergy)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    for (unsigned int points : {33u, 99u}) {
        SCOPED_TRACE(testing::Message() << points << " points");
        RodModel m;
        ASSERT_TRUE(buildScene(m, 4, points));
        // Settle into the rest helix under heavy damping.
        m.damping = 0.9;
        run(m, 3000);
        const double residual = kineticEnergy(m);

        // Spin it as a rigid body about an oblique axis through its centre of mass.
        Vector3 centre;
        double mass = 0.0;
        for (std::size_t s = 0; s < m.positions.size(); ++s) {
            if (m.invMasses[s] > 0.0) {
                centre = centre + m.positions[s] / m.invMasses[s];
                mass += 1.0 / m.invMasses[s];
            }
        }
        centre = centre / mass;
        const Vector3 omega = 0.3 * normalized(Vector3(1, -2, 0.5));
        for (std::size_t s = 0; s < m.positions.size(); ++s) {
            m.velocities[s] = m.invMasses[s] > 0.0 ? cross(omega, m.positions[s] - centre) : Vector3();
            m.previousVelocities[s] = m.velocities[s];
        }
        m.damping = 1.0;
        const double start = kineticEnergy(m);
        ASSERT_LT(residual, 1e-9 * start);

        for (BendTwistForm form : {BendTwistForm::Constraint, BendTwistForm::World}) {
            RodModel spun = m;
            spun.bendTwistForm = form;
            double highest = 0.0;
            for (int s = 0; s < 1200; ++s) {
                spun.SimulationStep();
                highest = std::max(highest, kineticEnergy(spun));
            }
            ASSERT_EQ(spun.degenerateFramesMet, 0u);
            if (form == BendTwistForm::Constraint) {
                EXPECT_LE(highest, start * (1.0 + 1e-9));
            } else {
                EXPECT_GT(highest, start * (1.0 + 1e-6)); // the world form does feed the spin
            }
        }
    }
}

// The projection's two forms, each against its formula built here from a finite-difference
// Jacobian: G_q (column k = dW_k / dx_q), K = sum_q w_q G_q^T G_q, r = -(W + R) / 2, and the move
// x_q += w_q K^-1 (G_q r) (world form) or x_q += w_q G_q (K^-1 r) (constraint form).
TEST(Invariance, EachFormMovesThePointsByItsFormula)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    const int slot[DarbouxPointCount] = {0, 1, 2, 4, 5}; // three points; the ghosts of edges 1 and 2
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> offset(-0.08, 0.08);
    std::uniform_real_distribution<double> inverseMass(0.5, 2.0);
    std::uniform_real_distribution<double> restValue(-0.5, 0.5);
    for (int configuration = 0; configuration < 4; ++configuration) {
        SCOPED_TRACE(configuration);
        RodModel m;
        m.buildFreeRod(3);
        Vector3 p[DarbouxPointCount];
        double w[DarbouxPointCount];
        for (int q = 0; q < DarbouxPointCount; ++q) {
            p[q] = m.predictedPositions[slot[q]] + Vector3(offset(random), offset(random), offset(random));
            w[q] = inverseMass(random);
        }
        if (configuration == 3) {
            w[DarbouxP0] = 0.0; // a pinned end and a pinned ghost
            w[DarbouxGhostB] = 0.0;
        }
        for (int q = 0; q < DarbouxPointCount; ++q) {
            m.predictedPositions[slot[q]] = p[q];
            m.invMasses[slot[q]] = w[q];
        }
        m.bend_u = restValue(random);
        m.bend_v = restValue(random);
        m.twist = restValue(random);

        constexpr double h = 1e-5;
        Matrix3 g[DarbouxPointCount];
        for (int q = 0; q < DarbouxPointCount; ++q) {
            for (int i = 0; i < 3; ++i) {
                Vector3 plus[DarbouxPointCount], minus[DarbouxPointCount];
                std::copy(p, p + DarbouxPointCount, plus);
                std::copy(p, p + DarbouxPointCount, minus);
                Vector3 e;
                (i == 0 ? e.x : i == 1 ? e.y : e.z) = h;
                plus[q] = plus[q] + e;
                minus[q] = minus[q] - e;
                const Vector3 dw = (darbouxVector(plus) - darbouxVector(minus)) / (2.0 * h);
                g[q](i, 0) = dw.x;
                g[q](i, 1) = dw.y;
                g[q](i, 2) = dw.z;
            }
        }
        Matrix3 k(0.0);
        for (int q = 0; q < DarbouxPointCount; ++q) {
            k = k + w[q] * (transpose(g[q]) * g[q]);
        }
        const Matrix3 kInverse = inverse(k, determinant(k));
        const Vector3 r = -0.5 * (darbouxVector(p) + Vector3(m.bend_u, m.bend_v, m.twist));

        Vector3 worldMove[DarbouxPointCount], constraintMove[DarbouxPointCount];
        double largestMove = 0.0, formsApart = 0.0;
        for (int q = 0; q < DarbouxPointCount; ++q) {
            worldMove[q] = w[q] * (kInverse * (g[q] * r));
            constraintMove[q] = w[q] * (g[q] * (kInverse * r));
            largestMove = std::max({largestMove, length(worldMove[q]), length(constraintMove[q])});
            formsApart = std::max(formsApart, length(worldMove[q] - constraintMove[q]));
        }
        const double tolerance = 1e-6 * largestMove;
        // Otherwise the check below could not tell the forms apart.
        EXPECT_GT(formsApart, 100.0 * tolerance);

        for (BendTwistForm form : {BendTwistForm::World, BendTwistForm::Constraint}) {
            SCOPED_TRACE(form == BendTwistForm::World ? "world form" : "constraint form");
            RodModel projected = m;
            projected.bendTwistForm = form;
            projected.projectDarbouxConstraint(1);
            EXPECT_EQ(projected.degenerateFramesMet, 0u);
            const Vector3* move = form == BendTwistForm::World ? worldMove : constraintMove;
            for (int q = 0; q < DarbouxPointCount; ++q) {
                SCOPED_TRACE(q);
                if (w[q] == 0.0) {
                    EXPECT_EQ(projected.predictedPositions[slot[q]], p[q]);
                } else {
                    EXPECT_VEC_NEAR(projected.predictedPositions[slot[q]], p[q] + move[q], tolerance);
                }
            }
        }
    }
}

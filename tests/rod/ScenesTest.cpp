#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

namespace {

// Checks the invariants every build with n >= 1 points leaves behind.
void expectBuiltInvariants(const RodModel& m, int n)
{
    ASSERT_EQ(m.pointCount, n);
    ASSERT_EQ(m.edgeCount, n - 1);
    const std::size_t slots = 2 * static_cast<std::size_t>(n);
    EXPECT_EQ(m.invMasses.size(), slots);
    EXPECT_EQ(m.positions.size(), slots);
    EXPECT_EQ(m.predictedPositions.size(), slots);
    EXPECT_EQ(m.velocities.size(), slots);
    EXPECT_EQ(m.previousVelocities.size(), slots);
    EXPECT_EQ(m.previousPositions.size(), slots);
    ASSERT_EQ(m.stretchConstraints.size(), static_cast<std::size_t>(n - 1));
    ASSERT_EQ(m.ghostDistanceConstraints.size(), static_cast<std::size_t>(n - 1));
    ASSERT_EQ(m.bisectorConstraints.size(), static_cast<std::size_t>(n - 1));
    for (int j = 0; j < n - 1; ++j) {
        EXPECT_EQ(m.stretchConstraints[j].pointA, j);
        EXPECT_EQ(m.stretchConstraints[j].pointB, j + 1);
        EXPECT_NEAR(m.stretchConstraints[j].restLength, 0.3, 1e-12);
        EXPECT_EQ(m.ghostDistanceConstraints[j].ghost, ghostSlot(n, j + 1));
        EXPECT_EQ(m.ghostDistanceConstraints[j].pointA, j);
        EXPECT_NEAR(m.ghostDistanceConstraints[j].restLength, 0.2, 1e-12);
        EXPECT_EQ(m.bisectorConstraints[j].ghost, ghostSlot(n, j + 1));
        EXPECT_EQ(m.bisectorConstraints[j].pointB, j + 1);
    }
    for (std::size_t s = 0; s < slots; ++s) {
        EXPECT_EQ(m.velocities[s], Vector3());
        EXPECT_EQ(m.previousVelocities[s], Vector3());
        EXPECT_EQ(m.previousPositions[s], Vector3());
        EXPECT_EQ(m.predictedPositions[s], m.positions[s]);
    }
    EXPECT_EQ(m.invMasses[n], 0.0);
    EXPECT_EQ(m.positions[n], Vector3());
    for (int i = 0; i < n; ++i) {
        EXPECT_VEC_NEAR(m.positions[i], Vector3(0.3 * i - 8, 4, 0), 1e-12);
    }
    EXPECT_EQ(m.time, 0.0);
    EXPECT_FALSE(m.degenerateFrame);
}

struct SceneCase {
    const char* name;
    bool pinned, fixFirst, fixLast;
};

} // namespace

TEST(Scenes, EveryBuilderKeepsTheModelInvariants)
{
    const SceneCase cases[] = {{"first fixed", true, true, false},
                               {"last fixed", true, false, true},
                               {"both fixed", true, true, true},
                               {"free", false, false, false}};
    for (const SceneCase& c : cases) {
        for (int n : {2, 3, 9, 99}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
            RodModel m;
            const std::string out =
                capturedConsole([&] { c.pinned ? m.buildPinnedRod(n, c.fixFirst, c.fixLast) : m.buildFreeRod(n); });
            EXPECT_EQ(out, " Edges: " + std::to_string(n - 1) + " \n");
            expectBuiltInvariants(m, n);
            for (int j = 0; j < n - 1; ++j) {
                EXPECT_EQ(m.stretchConstraints[j].stiffness, 1.0);
                EXPECT_EQ(m.ghostDistanceConstraints[j].stiffness, 1.0);
                EXPECT_EQ(m.bisectorConstraints[j].stiffness, 1.0);
            }
            for (int s = 0; s < 2 * n; ++s) {
                double expected = s < n ? 1.0 : 2.0;
                if (s == n || (s == 0 && c.fixFirst) || (s == n - 1 && c.fixLast)) {
                    expected = 0.0;
                }
                EXPECT_EQ(m.invMasses[s], expected) << "slot " << s;
            }
        }
    }
}

TEST(Scenes, GhostPlacement)
{
    RodModel pinned;
    capturedConsole([&] { pinned.buildPinnedRod(99, true, false); });
    EXPECT_VEC_NEAR(pinned.positions[100], Vector3(-8.0041, 4.1239, 0.0301), 1e-4);
    EXPECT_VEC_NEAR(pinned.positions[197], Vector3(21.4107, 3.9447, -0.1054), 1e-4);

    RodModel free;
    capturedConsole([&] { free.buildFreeRod(99); });
    EXPECT_VEC_NEAR(free.positions[100], Vector3(-7.85, 3.8, 0), 1e-12);
    for (int i = 1; i < 99; ++i) {
        const Vector3 midpoint = 0.5 * (free.positions[i - 1] + free.positions[i]);
        EXPECT_VEC_NEAR(free.positions[99 + i], midpoint + Vector3(0, -0.2, 0), 1e-12);
    }
}

TEST(Scenes, SinglePointAndEmptyBuilds)
{
    RodModel one;
    EXPECT_EQ(capturedConsole([&] { one.buildPinnedRod(1, true, true); }), " Edges: 0 \n");
    expectBuiltInvariants(one, 1);
    EXPECT_EQ(one.invMasses[0], 0.0);

    // An empty request leaves a valid empty model, even after a longer rod.
    RodModel empty;
    capturedConsole([&] { empty.buildFreeRod(9); });
    EXPECT_EQ(capturedConsole([&] { empty.buildPinnedRod(0, true, true); }), " Edges: 0 \n");
    EXPECT_EQ(empty.pointCount, 0);
    EXPECT_EQ(empty.edgeCount, 0);
    EXPECT_TRUE(empty.invMasses.empty() && empty.positions.empty() && empty.predictedPositions.empty() &&
                empty.velocities.empty() && empty.previousVelocities.empty() && empty.previousPositions.empty());
    EXPECT_TRUE(empty.stretchConstraints.empty() && empty.ghostDistanceConstraints.empty() &&
                empty.bisectorConstraints.empty());
    capturedConsole([&] { empty.buildFreeRod(0); });
    EXPECT_TRUE(empty.positions.empty());
}

TEST(Scenes, RebuildDiscardsTheOldRodAndKeepsParameters)
{
    RodModel m;
    capturedConsole([&] { m.buildPinnedRod(99, true, false); });
    for (int s = 0; s < 50; ++s) {
        capturedConsole([&] { m.SimulationStep(); });
    }
    m.ground_height = 0.7;
    m.bend_u = 0.3;
    m.bend_v = 0.2;
    m.twist = 0.1;
    m.gravity = Vector3(0, 0, 0);
    m.stretchStiffness = 0.5;
    capturedConsole([&] { m.buildFreeRod(9); });
    expectBuiltInvariants(m, 9);
    EXPECT_EQ(m.ground_height, 0.7);
    EXPECT_EQ(m.bend_u, 0.3);
    EXPECT_EQ(m.bend_v, 0.2);
    EXPECT_EQ(m.twist, 0.1);
    EXPECT_EQ(m.gravity, Vector3());
    // The stiffness parameter is turned into the records at build time.
    EXPECT_NEAR(m.stretchConstraints[0].stiffness, 1.0 - std::pow(0.5, 1.0 / 32), 1e-15);
}

// The knot's rod is a rubber cord (E = 2 MPa, Poisson's ratio 0.5, so G = E / 3) with the radius and
// density the user chose; a scene built after the knot gets the default moduli back, and one built
// after any other scene keeps the moduli it had.
TEST(Scenes, TheKnotSetsItsCordsModuliAndLeavingItRestoresTheDefaults)
{
    const RodMaterial defaults;
    for (int next : {0, 6}) {
        SCOPED_TRACE(next);
        RodModel m;
        m.material.youngModulus = 5e7;
        m.material.shearModulus = 2e7;
        m.material.radius = 0.04;
        m.material.density = 1200.0;
        capturedConsole([&] { buildScene(m, 3, 9); });
        EXPECT_EQ(m.material.youngModulus, 5e7);
        EXPECT_EQ(m.material.shearModulus, 2e7);
        capturedConsole([&] { buildScene(m, 7, 61); });
        EXPECT_EQ(m.material.youngModulus, 2e6);
        EXPECT_NEAR(m.material.shearModulus, 2e6 / 3.0, 1e-9);
        EXPECT_EQ(m.material.radius, 0.04);
        EXPECT_EQ(m.material.density, 1200.0);
        capturedConsole([&] { buildScene(m, next, 9); });
        EXPECT_EQ(m.material.youngModulus, defaults.youngModulus);
        EXPECT_EQ(m.material.shearModulus, defaults.shearModulus);
        EXPECT_EQ(m.material.radius, 0.04);
        EXPECT_EQ(m.material.density, 1200.0);
    }
}

// Every scene starts its rod at rest length, the curved ones too: the knot's points were once
// placed at equal arc length along its curve, and where it turns sharply within an edge that left
// edges 21% short of their rest length as tied.
TEST(Scenes, EveryEdgeStartsAtItsRestLength)
{
    for (int scene = 0; scene < sceneCount; ++scene) {
        for (unsigned int points : {60u, 61u, 99u}) {
            RodModel m;
            const std::string out = capturedConsole([&] { buildScene(m, scene, points); });
            double worst = 0.0;
            for (int e = 1; e <= m.edgeCount; ++e) {
                const double l = length(m.positions[e] - m.positions[e - 1]);
                worst = std::max(worst, std::fabs(l / m.stretchConstraints[e - 1].restLength - 1.0));
            }
            EXPECT_LT(worst, 1e-3) << "scene " << scene << ", " << points << " points";
        }
    }
}

// The plectoneme's clamped ends stand the model's end distance apart, as a fraction of the rod's
// length, held to its range; its edges start at rest length at every distance, and its clamped end
// edges lie along the line between the ends. A rod too short for the distance keeps one spacing
// between its clamped edges.
TEST(Scenes, PlectonemeEndsStandTheirDistanceApart)
{
    const double h = scenePointSpacing(6);
    struct Case {
        double asked;
        double apart; // as a fraction of the rod's length
        unsigned int points;
    };
    const Case cases[] = {{0.3, 0.3, 61}, {0.5, 0.5, 61},  {0.95, 0.95, 61},        {0.7, 0.7, 99},
                          {0.1, 0.3, 61}, {2.0, 0.95, 61}, {std::nan(""), 0.3, 61}, {0.3, 3.0 / 6.0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << ", " << c.points << " points");
        RodModel m;
        m.plectonemeEndDistance = c.asked;
        capturedConsole([&] { buildScene(m, 6, c.points); });
        const int n = m.pointCount;
        const double rodLength = h * (n - 1);
        EXPECT_NEAR(length(m.positions[n - 1] - m.positions[0]), c.apart * rodLength, 1e-9);
        double worst = 0.0;
        for (int e = 1; e <= m.edgeCount; ++e) {
            const double l = length(m.positions[e] - m.positions[e - 1]);
            worst = std::max(worst, std::fabs(l / m.stretchConstraints[e - 1].restLength - 1.0));
        }
        EXPECT_LT(worst, 1e-6);
        for (int i : {0, 1, n - 2, n - 1}) {
            EXPECT_NEAR(m.positions[i].y, m.positions[0].y, 1e-12) << "point " << i;
        }
    }
}

TEST(Scenes, SceneNumbersChooseBuilderPinsAndGravity)
{
    struct Case {
        int scene;
        bool firstFixed, lastFixed;
        Vector3 gravity;
    };
    const Case cases[] = {{0, true, false, sceneGravity},
                          {1, false, true, sceneGravity},
                          {2, true, true, sceneGravity},
                          {3, false, false, sceneGravity},
                          {4, false, false, Vector3()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        RodModel m;
        m.gravity = Vector3(1, 2, 3);
        bool built = false;
        capturedConsole([&] { built = buildScene(m, c.scene, 9); });
        EXPECT_TRUE(built);
        expectBuiltInvariants(m, 9);
        EXPECT_EQ(m.invMasses[0] == 0.0, c.firstFixed);
        EXPECT_EQ(m.invMasses[8] == 0.0, c.lastFixed);
        EXPECT_EQ(m.gravity, c.gravity);
        // Scenes 0 to 2 place their ghosts off the bisector plane, the free rods straight below.
        EXPECT_EQ(m.positions[10] == 0.5 * (m.positions[0] + m.positions[1]) + Vector3(0, -0.2, 0), c.scene >= 3);
    }
    // Scene 5, the cantilever: the first edge clamped, with its ghost.
    RodModel cantilever;
    capturedConsole([&] { EXPECT_TRUE(buildScene(cantilever, 5, 9)); });
    expectBuiltInvariants(cantilever, 9);
    for (int s = 0; s < 18; ++s) {
        EXPECT_EQ(cantilever.invMasses[s] == 0.0, s == 0 || s == 1 || s == 9 || s == 10) << "slot " << s;
    }
    EXPECT_EQ(cantilever.gravity, sceneGravity);
    for (int other : {-1, sceneCount, 11}) {
        RodModel m;
        capturedConsole([&] { m.buildFreeRod(3); });
        m.gravity = Vector3(1, 2, 3);
        EXPECT_FALSE(buildScene(m, other, 9));
        EXPECT_EQ(m.pointCount, 3);
        EXPECT_EQ(m.gravity, Vector3(1, 2, 3));
    }
}

namespace {

// FNV-1a over the bytes of what a build decides: any change in a position, a mass or a rest length
// changes it. The build alone, so that the solvers may change without it.
std::uint64_t sceneFingerprint(int scene, unsigned int points)
{
    RodModel m;
    capturedConsole([&] {
        buildScene(m, scene, points);
        applySceneSettings(m, sceneInfo(scene)->defaults);
    });
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](double value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (const unsigned char b : bytes) {
            hash = (hash ^ b) * 1099511628211ull;
        }
    };
    for (const Vector3& p : m.positions) {
        add(p.x);
        add(p.y);
        add(p.z);
    }
    for (const double w : m.invMasses) {
        add(w);
    }
    for (const StretchConstraint& c : m.stretchConstraints) {
        add(c.restLength);
    }
    for (const GhostDistanceConstraint& c : m.ghostDistanceConstraints) {
        add(c.restLength);
    }
    add(m.material.radius);
    add(m.ground_height);
    return hash;
}

} // namespace

// Without a set length every scene builds and steps as it did before lengths could be set, to the
// last bit: the fingerprints were taken from the builders as they were then.
TEST(Scenes, WithoutALengthEverySceneBuildsAsBefore)
{
    struct Case {
        int scene;
        unsigned int points;
        std::uint64_t fingerprint;
    };
    const Case cases[] = {
        {0, 99, 7199957969014468322ull},  {0, 2, 753961444519042595ull},   {0, 40, 2941791832246972389ull},
        {1, 99, 4286934387915903074ull},  {1, 2, 17524844544002478659ull}, {1, 40, 14292632526175184901ull},
        {2, 99, 9913272490802684767ull},  {2, 2, 4212520565380790122ull},  {2, 40, 4667260471071862312ull},
        {3, 99, 17892637313955571404ull}, {3, 2, 14638756510520129046ull}, {3, 40, 11924342419202209962ull},
        {4, 99, 17892637313955571404ull}, {4, 2, 14638756510520129046ull}, {4, 40, 11924342419202209962ull},
        {5, 71, 2233145387754005096ull},  {5, 3, 11350838092134878534ull}, {5, 40, 10514259824235274318ull},
        {6, 99, 3097060351801503771ull},  {6, 9, 1165672339178024595ull},  {6, 40, 850969274175547593ull},
        {7, 61, 8292262508542493067ull},  {7, 31, 6390481073858934585ull}, {7, 40, 14144210574148172281ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sceneFingerprint(c.scene, c.points), c.fingerprint) << "scene " << c.scene << ", " << c.points;
    }
}

// With a length set, every scene's rod has that length at any point count: its rest lengths add up
// to it and each edge starts at its rest length, the ghosts at the same share of the spacing as
// without one. The straight scenes run it end to end; the plectoneme's ends stand their fraction
// of it apart. A length out of its range is held to it.
TEST(Scenes, ASetLengthIsTheRodsAtEveryPointCount)
{
    struct Case {
        double asked;
        double built;
    };
    const Case lengths[] = {{3.0, 3.0}, {47.5, 47.5}, {0.01, rodLengthRange.low}, {1e6, rodLengthRange.high}};
    for (int scene = 0; scene < sceneCount; ++scene) {
        for (const Case& c : lengths) {
            for (unsigned int points : {std::max(sceneInfo(scene)->minPointCount, 17u), 33u, 65u}) {
                if (c.built / (points - 1) < minPointSpacing) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "scene " << scene << ", " << c.asked << " m, " << points);
                RodModel m;
                m.rodLength = c.asked;
                capturedConsole([&] { buildScene(m, scene, points); });
                const double h = c.built / (points - 1);
                EXPECT_NEAR(scenePointSpacing(scene, points, c.asked), h, 1e-12 * h);
                double total = 0.0;
                double worst = 0.0;
                for (int e = 1; e <= m.edgeCount; ++e) {
                    const double rest = m.stretchConstraints[e - 1].restLength;
                    total += rest;
                    worst = std::max(worst, std::fabs(length(m.positions[e] - m.positions[e - 1]) / rest - 1.0));
                    EXPECT_NEAR(m.ghostDistanceConstraints[e - 1].restLength / rest, 0.2 / scenePointSpacing(scene),
                                1e-9);
                }
                EXPECT_NEAR(total, c.built, 1e-9 * c.built);
                EXPECT_LT(worst, 1e-6);
                const double apart = length(m.positions[points - 1] - m.positions[0]);
                if (scene < 6) {
                    EXPECT_NEAR(apart, c.built, 1e-9 * c.built);
                } else if (scene == 6) {
                    EXPECT_NEAR(apart, m.plectonemeEndDistance * c.built, 1e-9 * c.built);
                }
            }
        }
    }
}

// Points closer than the solvers hold are spread further: the rod gets longer rather than torn.
TEST(Scenes, ASetLengthKeepsThePointsTheSmallestSpacingApart)
{
    RodModel m;
    m.rodLength = 0.1;
    capturedConsole([&] { buildScene(m, 0, 99); });
    EXPECT_NEAR(m.stretchConstraints[0].restLength, minPointSpacing, 1e-15);
    EXPECT_DOUBLE_EQ(scenePointSpacing(0, 99, 0.1), minPointSpacing);
    EXPECT_DOUBLE_EQ(scenePointSpacing(0, 99, 0.0), scenePointSpacing(0));
    EXPECT_DOUBLE_EQ(scenePointSpacing(7, 99, std::nan("")), scenePointSpacing(7));
    EXPECT_EQ(scenePointSpacing(sceneCount, 99, 3.0), 0.0);
}

namespace {

// End-to-end distance of a rod that keeps its rest shape: each edge turns the frame by the rest
// Darboux vector R, through 2 atan(|R| / 2) about R, so the rod winds along a helix.
double restShapeSpan(const Vector3& rest, double spacing, int edgeCount)
{
    const double size = length(rest);
    const Vector3 n = size > 0.0 ? rest / size : Vector3(0.0, 0.0, 1.0);
    const double angle = 2.0 * std::atan(0.5 * size);
    Vector3 d1(1.0, 0.0, 0.0), d2(0.0, 1.0, 0.0), d3(0.0, 0.0, 1.0), end;
    const auto turn = [&](const Vector3& v) { // Rodrigues about the body axis n
        const Vector3 a = n.x * d1 + n.y * d2 + n.z * d3;
        return std::cos(angle) * v + std::sin(angle) * cross(a, v) + (1.0 - std::cos(angle)) * dot(a, v) * a;
    };
    for (int e = 0; e < edgeCount; ++e) {
        end = end + spacing * d3;
        const Vector3 t1 = turn(d1), t2 = turn(d2), t3 = turn(d3);
        d1 = t1;
        d2 = t2;
        d3 = t3;
    }
    return length(end);
}

} // namespace

// The pull never draws the ends further apart than the rest shape spans: a rest shape that turns at
// every joint winds into a helix whose ends stand well inside its length, and ends pulled beyond it
// were held against the bend-and-twist passes, which stretched the edges until the rod tore (at
// 421 points with the rest values at a corner of their range). A straight rest shape is pulled
// until the knot is tight, as before.
TEST(Scenes, TheKnotsPullStopsAtTheRestShapesSpan)
{
    const double corner = restValueRange.high;
    const Vector3 rests[] = {
        {0.0, 0.0, 0.0}, {corner, corner, corner}, {-corner, corner, -corner}, {corner, corner, 0.0}};
    for (const Vector3& rest : rests) {
        SCOPED_TRACE(testing::Message() << rest.x << ", " << rest.y << ", " << rest.z);
        RodModel m;
        capturedConsole([&] { buildScene(m, 7, 99); });
        m.bend_u = rest.x;
        m.bend_v = rest.y;
        m.twist = rest.z;
        const int last = m.pointCount - 1;
        const double start = length(m.positions[last] - m.positions[0]);
        const double spacing = m.stretchConstraints.front().restLength;
        double length = 0.0;
        for (const StretchConstraint& c : m.stretchConstraints) {
            length += c.restLength;
        }
        for (int step = 0; step < 20000; ++step) {
            driveScene(m);
        }
        const double reached = ::length(m.positions[last] - m.positions[0]);
        const double tight = length - 1.3 * 16.4 * 2.0 * m.material.radius;
        const double span = restShapeSpan(rest, spacing, m.edgeCount);
        if (span >= length - 1e-9) {
            EXPECT_NEAR(reached, tight, 1e-6);
        } else {
            EXPECT_LE(reached, std::fmax(start, span) + 1e-9);
            EXPECT_LT(reached, tight - 1.0);
        }
    }
}

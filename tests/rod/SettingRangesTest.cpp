#include "RodFixtures.h"

#include <cmath>

#include "rod/Measures.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

TEST(SettingRanges, ClampKeepsValuesInsideAndNotANumberAtTheLowBound)
{
    const RealRange r{0.25, 0.75};
    EXPECT_EQ(clampToRange(0.5, r), 0.5);
    EXPECT_EQ(clampToRange(-1e300, r), 0.25);
    EXPECT_EQ(clampToRange(INFINITY, r), 0.75);
    EXPECT_EQ(clampToRange(std::nan(""), r), 0.25);
    EXPECT_EQ(clampToRange(300, IntegerRange{4, 256}), 256);
    EXPECT_TRUE(withinRange(0.75, r));
    EXPECT_FALSE(withinRange(std::nan(""), r));
}

// Every range is ordered and holds the model's own default, so the defaults are always allowed.
TEST(SettingRanges, EachRangeHoldsTheModelsDefault)
{
    const RodModel d;
    EXPECT_LE(iterationCountRange.low, d.iterationCount);
    EXPECT_GE(iterationCountRange.high, d.iterationCount);
    const std::pair<RealRange, double> ranges[] = {
        {dampingRange, d.damping},
        {stretchStiffnessRange, d.stretchStiffness},
        {ghostDistanceStiffnessRange, d.ghostDistanceStiffness},
        {bisectorStiffnessRange, d.bisectorStiffness},
        {groundHeightRange, d.ground_height},
        {plectonemeEndDistanceRange, d.plectonemeEndDistance},
    };
    for (const auto& [range, value] : ranges) {
        EXPECT_LE(range.low, range.high);
        EXPECT_TRUE(withinRange(value, range)) << value;
    }
}

TEST(GroundRule, NeverAboveAFixedPointNorFarAboveTheRod)
{
    RodModel pinned = pinnedRod(9, true, false); // every point at height 4
    RodModel free = freeRod(9);
    const RodModel empty;
    struct Case {
        const char* name;
        const RodModel& model;
        double requested, expected;
    };
    const Case cases[] = {
        {"below the rod", pinned, 1.5, 1.5},
        {"at the pin", pinned, 4.0, 4.0},
        {"above the pin", pinned, 5.0, 4.0},
        {"far above the pin", pinned, 1e9, 4.0},
        {"a free rod, a little up", free, 4.0 + groundRiseLimit, 4.0 + groundRiseLimit},
        {"a free rod, one key step up", free, 4.1, 4.0 + groundRiseLimit},
        {"a free rod, far up", free, 1e5, 4.0 + groundRiseLimit},
        {"below the range", free, -1e5, groundHeightRange.low},
        {"not a number", free, std::nan(""), groundHeightRange.low},
        {"no rod", empty, 1e9, groundHeightRange.high},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(boundedGroundHeight(c.model, c.requested), c.expected);
    }
    // The lowest fixed point and the lowest point count, wherever they are along the rod.
    pinned.positions[0].y = 1.0;
    EXPECT_DOUBLE_EQ(groundCeiling(pinned), 1.0);
    free.positions[5].y = 2.0;
    EXPECT_DOUBLE_EQ(groundCeiling(free), 2.0 + groundRiseLimit);
}

// The faults the rule removes: a ground above the pin stretches the first edge without limit, and a
// ground raised far under a free rod throws it away. With the rule the first stays whole and the
// second within 50 m.
TEST(GroundRule, KeepsAPinnedRodWholeAndAFreeRodNear)
{
    const auto worstAfter = [](RodModel m, double ground, double& highest) {
        double worst = 0.0;
        highest = -INFINITY;
        const ScopedConsoleSink quiet(discardConsoleText, nullptr);
        m.ground_height = ground;
        for (int s = 0; s < 300; ++s) {
            m.SimulationStep();
            worst = std::fmax(worst, largestRelativeEdgeError(m));
            highest = std::fmax(highest, m.positions[4].y);
        }
        return worst;
    };
    const RodModel pinned = pinnedRod(9, true, false);
    double highest = 0.0;
    EXPECT_GT(worstAfter(pinned, 6.0, highest), 1.0); // unbounded: the first edge more than doubles
    EXPECT_LT(worstAfter(pinned, boundedGroundHeight(pinned, 6.0), highest), 0.3);

    RodModel free = freeRod(9);
    free.gravity = Vector3(0.0, -0.0981, 0.0);
    // A ground raised under a free rod lifts it as a move of the ground, never as a push: the rod,
    // curling into its rest helix, springs off it as high as off a ground at its own height (some
    // 11 m in the weak gravity), whether the ground was raised 4 m at once (past the rule; it threw
    // the rod 1000 m up when the lift became the points' speed) or by the rule's step.
    double fromItsOwnHeight = 0.0;
    worstAfter(free, 4.0, fromItsOwnHeight);
    EXPECT_LT(worstAfter(free, 8.0, highest), 0.3);
    EXPECT_LT(highest - 8.0, fromItsOwnHeight - 4.0 + 0.1);
    worstAfter(free, boundedGroundHeight(free, 8.0), highest);
    EXPECT_LT(highest - (4.0 + groundRiseLimit), fromItsOwnHeight - 4.0 + 0.1);
}

// The contact radius a rod can carry is half its shortest rest edge, within the material's range:
// every scene's default radius is allowed, the knot's closer points lower the ceiling, and the
// bounded radius is the request held to both.
TEST(ContactRadiusRule, HalfTheShortestEdgeWithinTheMaterialRange)
{
    EXPECT_NEAR(contactRadiusCeiling(0.15), 0.075, 1e-9);
    EXPECT_EQ(contactRadiusCeiling(1.0), materialRange::maxRadius);
    for (int scene = 0; scene < sceneCount; ++scene) {
        SCOPED_TRACE(scene);
        RodModel m;
        capturedConsole([&] { buildScene(m, scene, 21); });
        EXPECT_NEAR(contactRadiusCeiling(m), std::fmin(0.5 * scenePointSpacing(scene), materialRange::maxRadius), 1e-9);
        EXPECT_GE(contactRadiusCeiling(m), RodMaterial().radius);
        EXPECT_EQ(boundedContactRadius(m, RodMaterial().radius), RodMaterial().radius);
        EXPECT_NEAR(boundedContactRadius(m, 1.0), contactRadiusCeiling(m), 1e-12);
        EXPECT_EQ(boundedContactRadius(m, 0.0), materialRange::minRadius);
        EXPECT_EQ(boundedContactRadius(m, std::nan("")), materialRange::minRadius);
    }
    EXPECT_DOUBLE_EQ(scenePointSpacing(7), 0.15);
    EXPECT_EQ(scenePointSpacing(sceneCount), 0.0);
    RodModel empty;
    EXPECT_EQ(contactRadiusCeiling(empty), materialRange::maxRadius);
}

// Young's modulus is floored where a rod carries its own weight: hung from an end, its top edge
// stretches by rho g L / E (the weight of the rod below it over EA), and a rod swinging down from
// the level pulls on its end 2.5 times its weight (mg plus m omega^2 L / 2, omega^2 = 3 g / L at
// the bottom of the swing). Scene 7's cord and the rod's default stay within the range.
TEST(MaterialRange, YoungModulusFloorCarriesTheRodsOwnWeight)
{
    const double g = -sceneGravity.y;
    const auto length = [](int points) { return (points - 1) * scenePointSpacing(0); };
    const auto sag = [g](double density, double length, double modulus) { return density * g * length / modulus; };
    const double swing = 1.0 + 0.5 * 3.0;
    const double density = RodMaterial().density;
    const double floor = materialRange::minYoungModulus;

    // At 1e3 Pa even the shortest rod sagged past the direct soak's 10% at rest.
    EXPECT_NEAR(sag(density, length(9), 1e3), 0.235, 0.001);
    // At the floor the longest rod swings within it, and the densest does not reach twice its length.
    EXPECT_NEAR(length(421), 126.0, 1e-9);
    EXPECT_LE(swing * sag(density, length(421), floor), 0.1);
    EXPECT_LT(swing * sag(materialRange::maxDensity, length(421), floor), 1.0);
    // A tenth of the floor would leave the default rod over 10% at its swing's bottom.
    EXPECT_GT(swing * sag(density, length(421), 0.1 * floor), 0.1);

    EXPECT_GE(knotCordYoungModulus, floor);
    EXPECT_GE(RodMaterial().youngModulus, floor);
    EXPECT_LE(materialRange::minModulus, knotCordYoungModulus / 3.0); // the cord's shear modulus
}

// At the closest spacing a length allows, every scene's rod stays whole with both solvers at the
// harshest ends of their ranges (4 passes or 1 Newton iteration, no damping, 0.1 s steps): a step's
// fall under gravity is the same distance at any spacing, so the closest points feel it most.
TEST(RodLengthRange, TheClosestSpacingHoldsEveryRodAtTheRangeEnds)
{
    for (int scene = 0; scene < sceneCount; ++scene) {
        for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
            SCOPED_TRACE(testing::Message() << "scene " << scene << (solver == RodSolver::Direct ? " direct" : ""));
            RodModel m;
            m.iterationCount = iterationCountRange.low;
            m.newtonIterations = materialRange::minNewtonIterations;
            m.initialTimeStep = materialRange::maxTimeStep;
            m.rodLength = 60 * minPointSpacing;
            capturedConsole([&] { buildScene(m, scene, 61); });
            m.solver = solver;
            m.damping = dampingRange.high;
            double worst = 0.0;
            capturedConsole([&] {
                for (int step = 0; step < 600; ++step) {
                    m.SimulationStep();
                    worst = std::fmax(worst, largestRelativeEdgeError(m));
                }
            });
            EXPECT_LT(worst, 1.0);
        }
    }
}

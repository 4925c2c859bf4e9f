// The soak, short enough for every build: each scene at 9, 99 and 421 points, the rest values at
// the middle and corners of [-2, 2]^3, the ground fixed low, level and high or sweeping. The long
// version is tools/soak.sh.
#include "DirectSoak.h"
#include "Quiet.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "rod/Material.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"

#include "math/Constants.h"
#include "tools/Soak.h"

namespace {

struct ShortSoak {
    long long steps;
    std::vector<double> grounds;
    bool sweeps;
    bool everyRest; // else the middle and two opposite corners
};

// Smaller rods get longer runs; the sweep moves fast enough to cover [-3, 3] in a short run.
ShortSoak shortSoakFor(int points)
{
    switch (points) {
    case 9:
        return {100, {-3.0, 0.0, 3.0}, true, true};
    case 99:
        return {20, {3.0}, true, true};
    default:
        return {8, {}, true, false};
    }
}

RodModel builtRod(int points)
{
    RodModel m;
    quietly([&] { m.buildPinnedRod(static_cast<unsigned int>(points), true, false); });
    return m;
}

} // namespace

class ShortSoakOf : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ShortSoakOf, NoValueBecomesNonFiniteAndNoEdgeDoublesItsRestLength)
{
    const auto [points, scene] = GetParam();
    const ShortSoak plan = shortSoakFor(points);
    std::vector<SoakConfiguration> runs = soakConfigurations({points}, plan.grounds, 0.0);
    if (plan.sweeps) {
        const std::vector<SoakConfiguration> swept = soakConfigurations({points}, {0.0}, 0.3);
        runs.insert(runs.end(), swept.begin(), swept.end());
    }
    for (const SoakConfiguration& c : runs) {
        const bool cornerOrMiddle = (c.bend_u == c.bend_v && c.bend_v == c.twist);
        if (c.scene != scene || (!plan.everyRest && !cornerOrMiddle)) {
            continue;
        }
        const SoakResult r = runSoak(c, plan.steps); // counts the console lines itself
        const std::string line = soakLine(c, r);
        EXPECT_EQ(r.failure, "") << line;
        EXPECT_EQ(r.steps, plan.steps) << line;
        EXPECT_GT(r.worstEdgeRatio, 0.5) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ShortSoakOf,
                         testing::Combine(testing::Values(9, 99, 421), testing::Range(0, batchMaxScene + 1)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "points_scene" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Every corner of the settings' ranges, briefly: the long soak runs them for 18000 steps.
class ShortCornerSoakOf : public testing::TestWithParam<int> {};

TEST_P(ShortCornerSoakOf, EveryCornerHoldsTheRodNearAndQuiet)
{
    const int points = GetParam();
    const long long steps = points == 9 ? 60 : points == 99 ? 10 : 3;
    const std::vector<SoakConfiguration> corners = settingCornerConfigurations({points});
    ASSERT_FALSE(corners.empty());
    for (const SoakConfiguration& c : corners) {
        const SoakResult r = runSoak(c, steps);
        const std::string line = soakLine(c, r);
        EXPECT_EQ(r.failure, "") << line;
        EXPECT_LE(r.mostConsoleLines, soakMaxConsoleLinesPerStep) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EachRodLength, ShortCornerSoakOf, testing::Values(9, 99, 421),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "points"; });

// Each corner once: both ends of every range, and both gravities, for every scene.
TEST(SoakCorners, CoverBothEndsOfEveryRange)
{
    const std::vector<SoakConfiguration> corners = settingCornerConfigurations({9});
    const auto seen = [&](auto field, double value) {
        return std::any_of(corners.begin(), corners.end(),
                           [&](const SoakConfiguration& c) { return field(c) == value; });
    };
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return double(c.iterations); }, iterationCountRange.low));
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return double(c.iterations); }, iterationCountRange.high));
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return c.damping; }, dampingRange.low));
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return c.damping; }, dampingRange.high));
    EXPECT_TRUE(
        seen([](const SoakConfiguration& c) { return c.ghostDistanceStiffness; }, ghostDistanceStiffnessRange.low));
    EXPECT_TRUE(
        seen([](const SoakConfiguration& c) { return c.ghostDistanceStiffness; }, ghostDistanceStiffnessRange.high));
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return double(c.gravity == GravitySetting::Off); }, 1.0));
    EXPECT_TRUE(seen([](const SoakConfiguration& c) { return double(c.gravity == GravitySetting::On); }, 1.0));
    // Two ends for each setting whose range has two, and both gravities.
    const int ends = (iterationCountRange.low != iterationCountRange.high) + (dampingRange.low != dampingRange.high) +
                     (stretchStiffnessRange.low != stretchStiffnessRange.high) +
                     (ghostDistanceStiffnessRange.low != ghostDistanceStiffnessRange.high) +
                     (bisectorStiffnessRange.low != bisectorStiffnessRange.high) + 1;
    EXPECT_EQ(corners.size(), static_cast<std::size_t>(batchMaxScene + 1) << ends);
}

// Every pair of the position-based settings' range ends, briefly, with both solvers where a setting
// applies to both: the long soak runs them for 18000 steps (300 with the direct solver).
class ShortPairSoakOf : public testing::TestWithParam<int> {};

TEST_P(ShortPairSoakOf, EveryPairOfRangeEndsHoldsTheRodNearAndQuiet)
{
    const int points = GetParam();
    const long long steps = points <= 9 ? 60 : points == 99 ? 10 : 3;
    for (const SoakConfiguration& c : settingPairConfigurations({points})) {
        const SoakResult r = runSoak(c, steps);
        const std::string line = soakLine(c, r);
        EXPECT_EQ(r.failure, "") << line;
        EXPECT_EQ(r.steps, steps) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(EachRodLength, ShortPairSoakOf, testing::Values(2, 9, 99, 421),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "points"; });

// Within each scene, point count and solver, any two of the settings meet at each of their four
// pairs of ends; the direct solver's runs vary only what it shares and keep the rest at the defaults.
TEST(SoakPairs, EveryTwoSettingsMeetAtAllFourPairsOfEnds)
{
    const std::vector<SoakConfiguration> runs = settingPairConfigurations({9, 99});
    using Setting = bool (*)(const SoakConfiguration&); // at its high end
    const Setting shared[] = {
        [](const SoakConfiguration& c) { return c.bend_u > 0.0; },
        [](const SoakConfiguration& c) { return c.bend_v > 0.0; },
        [](const SoakConfiguration& c) { return c.twist > 0.0; },
        [](const SoakConfiguration& c) { return c.gravity == GravitySetting::On; },
        [](const SoakConfiguration& c) { return c.ground == groundHeightRange.high; },
    };
    const Setting iterativeOnly[] = {
        [](const SoakConfiguration& c) { return c.iterations == iterationCountRange.high; },
        [](const SoakConfiguration& c) { return c.damping == dampingRange.high; },
        [](const SoakConfiguration& c) { return c.ghostDistanceStiffness == ghostDistanceStiffnessRange.high; },
        [](const SoakConfiguration& c) { return c.bendTwistForm == BendTwistForm::World; },
    };
    std::vector<Setting> all(std::begin(shared), std::end(shared));
    all.insert(all.end(), std::begin(iterativeOnly), std::end(iterativeOnly) - (worldBendTwistFormSelectable ? 0 : 1));
    for (const int points : {9, 99}) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            for (const RodSolver solver : {RodSolver::Iterative, RodSolver::Direct}) {
                std::vector<SoakConfiguration> group;
                for (const SoakConfiguration& c : runs) {
                    if (c.points == points && c.scene == scene && c.solver == solver) {
                        group.push_back(c);
                    }
                }
                SCOPED_TRACE(std::to_string(points) + " points, scene " + std::to_string(scene) +
                             (solver == RodSolver::Direct ? ", direct" : ", iterative"));
                ASSERT_FALSE(group.empty());
                const std::size_t settings = solver == RodSolver::Direct ? std::size(shared) : all.size();
                for (const SoakConfiguration& c : group) {
                    EXPECT_TRUE(std::fabs(c.bend_u) == batchRestLimit && std::fabs(c.bend_v) == batchRestLimit &&
                                std::fabs(c.twist) == batchRestLimit);
                    EXPECT_TRUE(c.ground == groundHeightRange.low || c.ground == groundHeightRange.high);
                    EXPECT_NE(c.gravity, GravitySetting::Scene);
                    if (solver == RodSolver::Direct) {
                        const SolverSettings defaults;
                        EXPECT_EQ(c.iterations, defaults.iterations);
                        EXPECT_EQ(c.ghostDistanceStiffness, defaults.ghostDistanceStiffness);
                        EXPECT_EQ(c.bendTwistForm, RodModel().bendTwistForm);
                    }
                    if (!worldBendTwistFormSelectable) {
                        EXPECT_EQ(c.bendTwistForm, BendTwistForm::Constraint);
                    }
                }
                for (std::size_t a = 0; a < settings; ++a) {
                    for (std::size_t b = a + 1; b < settings; ++b) {
                        bool met[2][2] = {};
                        for (const SoakConfiguration& c : group) {
                            met[all[a](c)][all[b](c)] = true;
                        }
                        EXPECT_TRUE(met[0][0] && met[0][1] && met[1][0] && met[1][1]) << "settings " << a << ", " << b;
                    }
                }
            }
        }
    }
}

// A soak that cannot see a broken rod would pass whatever happens.
TEST(SoakState, SeesNonFiniteValuesAndOverlongEdges)
{
    const RodModel sound = builtRod(9);
    const SoakState s = soakState(sound, sound.positions);
    EXPECT_TRUE(s.finite);
    EXPECT_NEAR(s.edgeRatio, 1.0, 1e-12);

    RodModel stretched = sound;
    stretched.positions[4].y += 0.7; // both its edges pass twice their 0.3
    EXPECT_GT(soakState(stretched, stretched.positions).edgeRatio, soakMaxEdgeRatio);

    RodModel fastGhost = sound;
    fastGhost.velocities[12].z = INFINITY;
    EXPECT_FALSE(soakState(fastGhost, fastGhost.positions).finite);

    // The reach is the start's box grown by the rod's 2.4 m: 45 m past the rod is within it, 55 m not.
    RodModel far = sound;
    far.positions[3].y += 1.0 + 2.4 + 45.0; // the start's box reaches 0.2 above point 3
    EXPECT_NEAR(soakState(far, sound.positions).travel, 45.0 + 0.8, 0.2);
    far.positions[3].y += 10.0;
    EXPECT_GT(soakState(far, sound.positions).travel, soakMaxTravel);

    RodModel lost = sound;
    lost.positions[2].x = std::nan("");
    EXPECT_FALSE(soakState(lost, lost.positions).finite);
    EXPECT_TRUE(std::isnan(soakState(lost, lost.positions).edgeRatio)); // never read as a short edge
}

TEST(SoakState, SweptGroundGoesUpAndDownWithinItsBound)
{
    SoakConfiguration c;
    c.ground = 1.0;
    c.groundSweep = 0.25;
    EXPECT_DOUBLE_EQ(sweptGround(c, 0), 1.0);
    double low = 0.0, high = 0.0, previous = 1.0;
    for (long long step = 1; step <= 200; ++step) {
        const double g = sweptGround(c, step);
        EXPECT_LE(std::fabs(g - previous), 0.25 + 1e-12) << step;
        low = std::min(low, g);
        high = std::max(high, g);
        previous = g;
    }
    EXPECT_NEAR(low, -soakSweepBound, 1e-9);
    EXPECT_NEAR(high, soakSweepBound, 1e-9);
    c.groundSweep = 0.0;
    EXPECT_EQ(sweptGround(c, 77), 1.0);
}

// The direct solver with each of its settings and contact's at an end of its range, and in steel
// and in rubber: the rod stays whole (no edge over 1.1 times its rest length), near (50 m) and
// affordable (at most 50 solves a step), over short runs. tools/soak.sh runs the whole cross for
// longer.
class ShortDirectSoakOf : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ShortDirectSoakOf, EveryRangeEndHoldsTheRodWholeNearAndAffordable)
{
    const auto [points, scene] = GetParam();
    long long steps = 0;
    for (const DirectSoakPlan& plan : directSoakPlans()) {
        steps = plan.points == points ? plan.steps : steps;
    }
    for (const std::string& end : directSettingEnds()) {
        BatchOptions options;
        ASSERT_TRUE(directSoakOptions(end, scene, points, options)) << end;
        const DirectSoakResult r = runDirectSoak(options, steps);
        const std::string line = directSoakLine(end, options, r);
        EXPECT_EQ(r.failure, "") << line;
        EXPECT_EQ(r.steps, steps) << line;
        EXPECT_GE(r.solvesPerStep, 1.0) << line;
    }
}

namespace {

std::vector<std::tuple<int, int>> directSoakCases()
{
    std::vector<std::tuple<int, int>> cases;
    for (const DirectSoakPlan& plan : directSoakPlans()) {
        for (const int scene : plan.scenes) {
            cases.emplace_back(plan.points, scene);
        }
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(RangeEnds, ShortDirectSoakOf, testing::ValuesIn(directSoakCases()),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "points_scene" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The plectoneme's fewest points: the smallest count whose joints carry all the far end's turns as
// twist at an eighth of a turn each, where a joint's torque is within 25% of the rod's; at 9 points
// each would carry 1.4 turns, past the half turn its Darboux vector can hold.
TEST(DirectSoakPlan, RunsThePlectonemeWhereItsJointsCarryItsTurns)
{
    const double turns = plectonemeTurnsAt(1e9);
    EXPECT_EQ(turns, 10.0);
    int fewest = 3;
    while (turns / (fewest - 2) > 0.125) {
        ++fewest;
    }
    EXPECT_EQ(fewest, plectonemeFewestPoints);
    // A joint's torque over the rod's at a twist of theta: d/dtheta of (2 tan(theta / 2))^2 / 2
    // over theta.
    const auto torqueRatio = [](double jointTurns) {
        const double half = pi * jointTurns;
        return 2.0 * std::tan(half) / (std::cos(half) * std::cos(half)) / (2.0 * half);
    };
    EXPECT_LT(torqueRatio(turns / (plectonemeFewestPoints - 2)), 1.25);
    EXPECT_GT(torqueRatio(turns / (25 - 2)), 50.0);
    EXPECT_GT(turns / (9 - 2), 0.5);
    for (const DirectSoakPlan& plan : directSoakPlans()) {
        const bool plectoneme = std::find(plan.scenes.begin(), plan.scenes.end(), 6) != plan.scenes.end();
        EXPECT_TRUE(!plectoneme || plan.points >= plectonemeFewestPoints) << plan.points;
    }
}

// Both ends of every direct-solver and contact setting's range, and the two materials; the knot
// keeps its cord's moduli unless a modulus is at an end, and contact is on where the radius or the
// friction is.
TEST(DirectSoakEnds, CoverBothEndsOfEveryRangeAndBothMaterials)
{
    const std::vector<std::string> ends = directSettingEnds();
    EXPECT_EQ(ends.size(), 18u);
    const auto options = [](const std::string& end, int scene = 0) {
        BatchOptions o;
        EXPECT_TRUE(directSoakOptions(end, scene, 9, o)) << end;
        EXPECT_EQ(o.solver, RodSolver::Direct);
        EXPECT_EQ(o.scene, scene);
        EXPECT_EQ(o.points, 9);
        return o;
    };
    EXPECT_EQ(options("young-low").youngModulus, materialRange::minYoungModulus);
    EXPECT_EQ(options("young-high").youngModulus, materialRange::maxModulus);
    EXPECT_EQ(options("shear-low").shearModulus, materialRange::minModulus);
    EXPECT_EQ(options("shear-high").shearModulus, materialRange::maxModulus);
    EXPECT_EQ(options("poisson-low").poissonRatio, materialRange::minPoisson);
    EXPECT_EQ(options("poisson-high").poissonRatio, materialRange::maxPoisson);
    EXPECT_EQ(options("density-low").density, materialRange::minDensity);
    EXPECT_EQ(options("density-high").density, materialRange::maxDensity);
    EXPECT_EQ(options("radius-low").radius, materialRange::minRadius);
    EXPECT_EQ(options("radius-high").radius, materialRange::maxRadius);
    EXPECT_NEAR(options("radius-high", 7).radius, 0.075, 1e-9); // the knot's closer points carry less
    EXPECT_EQ(options("time-step-low").timeStep, materialRange::minTimeStep);
    EXPECT_EQ(options("time-step-high").timeStep, materialRange::maxTimeStep);
    EXPECT_EQ(options("newton-low").newtonIterations, materialRange::minNewtonIterations);
    EXPECT_EQ(options("newton-high").newtonIterations, materialRange::maxNewtonIterations);
    EXPECT_EQ(options("friction-low").contactFriction, 0.0);
    EXPECT_EQ(options("friction-high").contactFriction, 10.0);
    EXPECT_EQ(options("radius-high").contact, 1);
    EXPECT_EQ(options("friction-high").contact, 1);
    EXPECT_EQ(options("steel").youngModulus, 2e11);
    EXPECT_EQ(options("steel").density, 7850.0);
    EXPECT_EQ(options("rubber").youngModulus, 2e6);
    EXPECT_EQ(options("rubber").density, 1100.0);
    EXPECT_TRUE(options("young-high", 7).moduliGiven);
    EXPECT_FALSE(options("density-high", 7).moduliGiven);
    BatchOptions unknown;
    EXPECT_FALSE(directSoakOptions("young", 0, 9, unknown));
}

// The direct soak hears the model's console: a twist stiffness two millionths of the bending's
// (G = 1e3 Pa under E = 1e9 Pa) lets joints turn past what it holds, said once a step.
TEST(DirectSoakEnds, CountTheModelsConsoleLines)
{
    BatchOptions o;
    ASSERT_TRUE(directSoakOptions("shear-low", 0, 99, o));
    const DirectSoakResult r = runDirectSoak(o, 10);
    EXPECT_GE(r.mostConsoleLines, 1) << directSoakLine("shear-low", o, r);
    EXPECT_LE(r.mostConsoleLines, directSoakMaxConsoleLinesPerStep);
}

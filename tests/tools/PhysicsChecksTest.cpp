// What the method promises, checked on short runs of the scenes as the batch tool sets them up.
// The thresholds sit a few times above what these runs measure, so they catch a solver that has
// gone wrong rather than ordinary wobble.
#include "Quiet.h"
#include "SceneRuns.h"
#include "TestSupport.h"

#include <cmath>
#include <vector>

#include "tools/BatchRun.h"

namespace {

RodModel sceneModel(const BatchOptions& options)
{
    RodModel model;
    quietly([&] { setUpBatchScene(model, options); });
    return model;
}

// Steps the model, calling check(step) after each step; console lines are swallowed.
template <typename Check> void run(RodModel& model, long long steps, Check check)
{
    quietly([&] {
        for (long long s = 1; s <= steps; ++s) {
            model.SimulationStep();
            check(s);
        }
    });
}

class EveryScene : public testing::TestWithParam<int> {};

} // namespace

// The default run of each scene, 99 points for 300 steps. Measured worst edge error over the run:
// 0.088 (scene 0), 0.082 (1), 0.118 (2), 0.075 (3 and 4); no degenerate frame in any scene. The
// rod curls towards its rest shape as it falls, and the bend-and-twist corrections, applied last in
// each pass, stretch edges by several percent while it does, most with both ends held. The bound,
// 0.15, is a quarter above the worst of them (scene 2): the solver is deterministic, so the runs
// do not wobble, and a bound twice the measure would let a fault that doubles the stretch pass.
TEST_P(EveryScene, EdgesHoldAndPinnedEndsStayPut)
{
    BatchOptions options = BatchOptions();
    options.scene = GetParam();
    RodModel model = sceneModel(options);
    std::vector<int> pinned;
    for (int i = 0; i < model.pointCount; ++i) {
        if (model.invMasses[i] == 0.0) {
            pinned.push_back(i);
        }
    }
    const std::vector<Vector3> start = model.positions;
    ASSERT_EQ(pinned.size(), options.scene == 2 ? 2u : options.scene <= 1 ? 1u : 0u);

    double worstEdge = 0.0;
    double lowest = lowestPointAboveGround(model);
    int movedPins = 0;
    run(model, 300, [&](long long) {
        worstEdge = std::fmax(worstEdge, largestRelativeEdgeError(model));
        lowest = std::fmin(lowest, lowestPointAboveGround(model));
        for (const int i : pinned) {
            movedPins += model.positions[i] == start[i] ? 0 : 1;
        }
    });
    EXPECT_LT(worstEdge, 0.15);
    EXPECT_GT(worstEdge, 0.0); // the rod did bend
    EXPECT_EQ(movedPins, 0);
    EXPECT_GT(lowest, -0.02); // scene 3 lands on the ground near the end, 0.005 deep at worst
    EXPECT_EQ(model.degenerateFramesMet, 0u);
}

INSTANTIATE_TEST_SUITE_P(PhysicsChecks, EveryScene, testing::Range(0, 5));

// A free rod without gravity curls into its rest shape. Straight, every inner Darboux vector is 0,
// a distance |R| from its target; 9 points settle within 300 steps to a largest distance of at most
// 5e-4 for these rest values (1.5 lies beyond the viewer's rebuild clamp, which the tool skips).
TEST(PhysicsChecks, FreeRodWithoutGravitySettlesAtItsRestDarbouxVector)
{
    const Vector3 rests[] = {{-0.4, -0.4, -0.05}, {0.3, 0.0, 0.2}, {1.5, 0.0, 0.0}};
    for (const Vector3& rest : rests) {
        SCOPED_TRACE(testing::Message() << "rest " << rest.x << " " << rest.y << " " << rest.z);
        BatchOptions options = BatchOptions();
        options.scene = 4;
        options.points = 9;
        options.bend_u = rest.x;
        options.bend_v = rest.y;
        options.twist = rest.z;
        RodModel model = sceneModel(options);
        ASSERT_EQ(model.bend_u, rest.x);
        EXPECT_NEAR(darbouxDistance(model).max, length(rest), 1e-12);
        run(model, 300, [](long long) {});
        const DarbouxDistance settled = darbouxDistance(model);
        EXPECT_EQ(settled.innerPoints, 7);
        EXPECT_LT(settled.max, 2e-3);
    }
}

// A straight rod (zero rest values) that falls onto a raised ground and comes to rest there,
// lying flat (scene 3) or hanging from its pin (scene 0), sinks at most 2e-4 below it in these runs.
TEST(PhysicsChecks, RodRestingOnTheGroundDoesNotSinkIntoIt)
{
    struct Case {
        int scene;
        double ground;
    };
    for (const Case& c : {Case{3, 3.9}, Case{0, 3.5}}) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene);
        BatchOptions options = BatchOptions();
        options.scene = c.scene;
        options.points = 33;
        options.ground = c.ground;
        options.bend_u = options.bend_v = options.twist = 0.0;
        RodModel model = sceneModel(options);
        double lowest = lowestPointAboveGround(model);
        run(model, 300, [&](long long) { lowest = std::fmin(lowest, lowestPointAboveGround(model)); });
        EXPECT_GT(lowest, -1e-3);
        EXPECT_LT(lowestPointAboveGround(model), 1e-3); // it is lying on the ground at the end
    }
}

namespace {

class DirectEdges : public testing::TestWithParam<DirectRun> {};

std::vector<DirectRun> directRuns()
{
    std::vector<DirectRun> runs;
    for (const int points : {41, 99, 181, 421}) {
        for (int scene = 0; scene <= batchMaxScene; ++scene) {
            runs.push_back({scene, points, false});
            runs.push_back({scene, points, true});
        }
    }
    return runs;
}

} // namespace

// The direct solver keeps every edge within 5% of its rest length over every scene's default run,
// with the default rest shape and a bent and twisted one. Measured (default / bent, 41 to 421
// points): at most 0.026 (scene 3, 41 points) / 0.049 (scene 0, 421 points: its free end's second
// step, kept whole with its stretch equation just within 5%) in scenes 0 to 5; the plectoneme at
// most 0.0027 / 0.031 (41 points); the knot 0.020 (41 points) / 0.030 (421 points).
TEST_P(DirectEdges, StayWithin5PercentOfTheirRestLength) { expectEdgesHoldWithin5Percent(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PhysicsChecks, DirectEdges, testing::ValuesIn(directRuns()),
                         [](const testing::TestParamInfo<DirectRun>& info) { return directRunName(info.param); });

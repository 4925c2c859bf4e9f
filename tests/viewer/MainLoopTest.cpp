#include "TestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rod/Scenes.h"
#include "scene/SceneDescription.h"
#include "viewer/FrameTiming.h"
#include "viewer/Input.h"
#include "viewer/MainLoop.h"
#include "viewer/MonotonicClock.h"
#include "viewer/Startup.h"

TEST(FixedStepGate, FirstPassStepsAndAnEmptyAccumulatorWaits)
{
    ViewerState state;
    EXPECT_TRUE(passFixedStepGate(state));
    EXPECT_EQ(state.timeAccumulator, 0.0);
    EXPECT_FALSE(passFixedStepGate(state));
    EXPECT_EQ(state.timeAccumulator, 0.0);
}

TEST(FixedStepGate, AtMostOneStepPerPassAndTheSurplusIsKept)
{
    ViewerState state;
    const double step = static_cast<double>(state.frameStep);
    state.timeAccumulator = 3.5 * step;
    EXPECT_TRUE(passFixedStepGate(state));
    EXPECT_NEAR(state.timeAccumulator, 2.5 * step, 1e-12);
    EXPECT_TRUE(passFixedStepGate(state));
    EXPECT_TRUE(passFixedStepGate(state));
    EXPECT_FALSE(passFixedStepGate(state));
    EXPECT_NEAR(state.timeAccumulator, 0.5 * step, 1e-12);
}

TEST(FixedStepGate, PausedPassesDrainWithoutStepping)
{
    ViewerState state;
    state.simulationRunning = false;
    state.timeAccumulator = 2.0 * static_cast<double>(state.frameStep);
    EXPECT_FALSE(passFixedStepGate(state));
    EXPECT_FALSE(passFixedStepGate(state));
    EXPECT_NEAR(state.timeAccumulator, 0.0, 1e-12);
    state.simulationRunning = true;
    EXPECT_FALSE(passFixedStepGate(state));
}

// Frames of a given length in real time, fed through the frame timer as the loop does.
struct LoopRun {
    int steps = 0;
    double accumulator = 0.0;
};

static LoopRun runPasses(int passes, double frameSeconds)
{
    ViewerState state;
    FrameTiming timing;
    startFrameTimer(timing, 0.0f, 1000000000, 0);
    LoopRun run;
    for (int i = 1; i <= passes; ++i) {
        run.steps += passFixedStepGate(state) ? 1 : 0;
        const auto ticks = static_cast<std::int64_t>(i * frameSeconds * 1e9);
        advanceFrameTiming(timing, static_cast<float>(i * frameSeconds * 1000.0), ticks, state.timeAccumulator);
    }
    run.accumulator = state.timeAccumulator;
    return run;
}

TEST(FixedStepGate, DrivenByFrameTimes)
{
    // Slow drawing: one step per pass, and the backlog grows without a cap.
    const LoopRun slow = runPasses(600, 0.030);
    EXPECT_EQ(slow.steps, 600);
    EXPECT_NEAR(slow.accumulator, 1.0 / 60.0 + 600 * (0.030 - 1.0 / 60.0), 1e-4);
    // Fast drawing: the simulation keeps to real time.
    const LoopRun fast = runPasses(600, 0.005);
    EXPECT_NEAR(fast.steps, 1 + 600 * 0.005 * 60, 1.0);
    EXPECT_LT(fast.accumulator, 1.0 / 60.0 + 1e-9);
}

TEST(MonotonicClock, TicksAtItsStatedRate)
{
    const std::int64_t before = monotonicCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = static_cast<double>(monotonicCounter() - before) / monotonicCounterFrequency();
    EXPECT_GE(seconds, 0.020);
    EXPECT_LT(seconds, 5.0);
}

namespace {

struct SceneCase {
    int sceneType;
    double firstInvMass, lastInvMass;
    Vector3 gravity;
};

} // namespace

TEST(SceneBuild, EachSceneTypeBuildsItsRodAndGravity)
{
    const Vector3 down(0.0, -0.0981, 0.0);
    const SceneCase cases[] = {
        {0, 0.0, 1.0, down}, {1, 1.0, 0.0, down}, {2, 0.0, 0.0, down}, {3, 1.0, 1.0, down}, {4, 1.0, 1.0, Vector3()}};
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.sceneType);
        ViewerState state;
        RodModel model;
        model.gravity = Vector3(1.0, 2.0, 3.0);
        state.sceneType = c.sceneType;
        state.requestedPointCount = 11;
        state.reinitRequested = true;
        const std::string printed = capturedStdout([&] { buildSelectedScene(state, model); });
        EXPECT_EQ(printed, " Edges: 10 \n");
        ASSERT_EQ(model.pointCount, 11);
        EXPECT_EQ(model.invMasses[0], c.firstInvMass);
        EXPECT_EQ(model.invMasses[10], c.lastInvMass);
        EXPECT_EQ(model.gravity, c.gravity);
        EXPECT_FALSE(state.reinitRequested);
    }
}

TEST(SceneBuild, RestValuesAreClampedBeforeTheBuild)
{
    ViewerState state;
    RodModel model;
    model.bend_u = 1.3;
    model.bend_v = -2.0;
    model.twist = 0.5;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(model.bend_u, 0.9);
    EXPECT_EQ(model.bend_v, -0.9);
    EXPECT_EQ(model.twist, 0.5);
}

// A ground raised under a free rod would stand above the next pinned rod's fixed point, or far
// above the next free rod: the build brings it down to what the new rod allows.
TEST(SceneBuild, TheGroundIsBroughtDownToWhatTheNewRodAllows)
{
    for (const int scene : {0, 3}) {
        SCOPED_TRACE(scene);
        ViewerState state;
        state.sceneType = scene;
        RodModel model;
        model.ground_height = 9.0;
        capturedStdout([&] { buildSelectedScene(state, model); });
        EXPECT_DOUBLE_EQ(model.ground_height, scene == 0 ? 4.0 : 4.0 + groundRiseLimit);
        model.ground_height = -2.0;
        capturedStdout([&] { buildSelectedScene(state, model); });
        EXPECT_EQ(model.ground_height, -2.0);
    }
}

// A key with no scene says so, keeps the rod as it is and leaves the scene on screen selected, so R
// rebuilds what is shown; the next real build clears the note.
TEST(SceneBuild, SceneNumbersWithoutASceneKeepTheRodAndSaySo)
{
    ViewerState state;
    RodModel model;
    state.sceneType = 4;
    capturedStdout([&] { buildSelectedScene(state, model); });
    model.SimulationStep();
    const RodModel before = model;

    for (int scene = sceneCount; scene <= 11; ++scene) {
        SCOPED_TRACE(scene);
        state.sceneType = scene;
        state.requestedPointCount = 21;
        state.reinitRequested = true;
        model.bend_u = 1.5;
        bool built = true;
        EXPECT_EQ(capturedStdout([&] { built = buildSelectedScene(state, model); }),
                  " no scene on F" + std::to_string(scene + 1) + " \n");
        EXPECT_FALSE(built);
        EXPECT_FALSE(state.reinitRequested);
        EXPECT_EQ(state.sceneType, 4);
        EXPECT_EQ(state.builtSceneType, 4);
        EXPECT_EQ(state.missingScene, scene);
        EXPECT_EQ(model.bend_u, 0.9);
        EXPECT_EQ(model.pointCount, before.pointCount);
        EXPECT_EQ(model.time, before.time);
        EXPECT_EQ(model.positions, before.positions);
        EXPECT_EQ(model.gravity, Vector3());
    }

    // R after such a key rebuilds the scene on screen.
    capturedStdout([&] { rebuildCurrentScene(state); });
    EXPECT_EQ(capturedStdout([&] { EXPECT_TRUE(planPass(state, model).built); }), " Edges: 20 \n");
    EXPECT_EQ(state.missingScene, -1);
    EXPECT_EQ(model.gravity, Vector3());

    // Leaving the weightless scene restores gravity.
    state.sceneType = 0;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(model.gravity, Vector3(0.0, -0.0981, 0.0));
    EXPECT_EQ(model.pointCount, 21);
    EXPECT_EQ(model.time, 0.0);
    EXPECT_EQ(state.builtSceneType, 0);
}

// The model counts degenerate frames over its whole life; the viewer keeps the count at each build
// so that the panel can show those since.
TEST(SceneBuild, DegenerateFramesSinceTheBuild)
{
    ViewerState state;
    RodModel model;
    model.degenerateFramesMet = 7;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.degenerateFramesAtBuild, 7u);
    model.degenerateFramesMet = 12;
    state.sceneType = 11;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.degenerateFramesAtBuild, 7u) << "no build, no new start";
    state.sceneType = 2;
    capturedStdout([&] { buildSelectedScene(state, model); });
    EXPECT_EQ(state.degenerateFramesAtBuild, 12u);
}

namespace {

unsigned int blendModeSeen = 0;
void recordBlendEquation(unsigned int mode) { blendModeSeen = mode; }

} // namespace

TEST(Startup, BlendEquationOnlyThroughALoadedEntryPoint)
{
    EXPECT_FALSE(setBlendEquationIfLoaded(nullptr, 0x8006));
    EXPECT_TRUE(setBlendEquationIfLoaded(recordBlendEquation, 0x8006));
    EXPECT_EQ(blendModeSeen, 0x8006u);
}

TEST(Startup, BannerWithTheKeyHelp)
{
    const std::string expected = " Strandora by Tavik. \n"
                                 "  https://strandora.org\n"
                                 "\n"
                                 " [F1],[F2].. - create test scene 1,2... \n"
                                 " [R] - reset \n"
                                 " [F] - draw mode \n"
                                 " [space bar] - pause \n"
                                 " Ctrl + left drag on the rod - pull a point\n"
                                 "   (running or paused; the point under the pointer shows orange)\n"
                                 "\n"
                                 " NumPad Keys:\n"
                                 " [7]/[4] increment/decrement bend_u\n"
                                 " [8]/[5] increment/decrement bend_v\n"
                                 " [9]/[6] increment/decrement twist\n"
                                 "\n"
                                 "\n";
    EXPECT_EQ(capturedStdout(printBanner), expected);
}

namespace {

// Passes of the loop as main runs them, with no real time passing; returns the steps taken.
int stepsInPasses(ViewerState& state, RodModel& model, int passes)
{
    int steps = 0;
    for (int i = 0; i < passes; ++i) {
        const PassPlan plan = planPass(state, model);
        if (plan.step) {
            model.SimulationStep();
            ++steps;
        }
    }
    return steps;
}

} // namespace

TEST(SingleStep, EachRequestWhilePausedTakesExactlyOneStep)
{
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    togglePause(state);
    state.timeAccumulator = 10.0; // the gate has time to spare, yet a paused loop takes none of it

    requestSingleStep(state);
    requestSingleStep(state);
    const PassPlan first = planPass(state, model);
    EXPECT_TRUE(first.step);
    EXPECT_TRUE(first.singleStep);
    model.SimulationStep();
    EXPECT_EQ(capturedStdout([&] { reportSingleStep(model); }), " time: 0.033333 \n");
    EXPECT_EQ(stepsInPasses(state, model, 5), 1) << "one pass each, and no more than asked for";
    EXPECT_DOUBLE_EQ(model.time, 2.0 / 30.0);

    // A running simulation steps on its own: a request then counts for nothing.
    togglePause(state);
    requestSingleStep(state);
    EXPECT_EQ(state.pendingSingleSteps, 0u);
    state.timeAccumulator = 0.0;
    EXPECT_EQ(stepsInPasses(state, model, 3), 0);

    // Requests left when the simulation resumes are dropped.
    togglePause(state);
    requestSingleStep(state);
    requestSingleStep(state);
    togglePause(state);
    EXPECT_EQ(stepsInPasses(state, model, 1), 0);
    togglePause(state);
    EXPECT_EQ(stepsInPasses(state, model, 3), 0);
}

TEST(SingleStep, ThePassReportsABuildOfARealScene)
{
    ViewerState state;
    RodModel model;
    state.reinitRequested = true;
    capturedStdout([&] { EXPECT_TRUE(planPass(state, model).built); });
    state.sceneType = sceneCount;
    state.reinitRequested = true;
    EXPECT_FALSE(planPass(state, model).built);
    EXPECT_FALSE(state.reinitRequested);
}

// A scene file opened in the window: built on the next pass as the file describes it, rebuilt from
// the file by R, left for a scene key's scene with that scene's defaults; a bad file keeps the rod.
TEST(SceneFileInWindow, OpensRebuildsAndLeaves)
{
    const auto path = std::filesystem::temp_directory_path() / "strandora-window-scene-test.toml";
    std::ofstream(path) << "format = 1\nname = \"short rod\"\npoints = 11\ngravity = false\nfixed_points = [0]\n";
    ViewerState state;
    RodModel model;
    capturedStdout([&] { buildSelectedScene(state, model); });
    ASSERT_TRUE(openSceneFile(state, path.string()));
    EXPECT_EQ(state.sceneType, sceneFileType);
    PassPlan plan;
    capturedStdout([&] { plan = planPass(state, model); });
    EXPECT_TRUE(plan.built);
    EXPECT_EQ(state.builtSceneType, sceneFileType);
    EXPECT_EQ(state.sceneFile->name, "short rod");
    RodModel fromFile;
    capturedStdout([&] { ASSERT_EQ(buildFromDescription(fromFile, *state.sceneFile), ""); });
    EXPECT_EQ(model.pointCount, 11);
    EXPECT_EQ(model.positions, fromFile.positions);
    EXPECT_EQ(model.gravity, Vector3());

    // R after a change rebuilds the file as written.
    model.damping = 0.95;
    rebuildCurrentScene(state);
    capturedStdout([&] { planPass(state, model); });
    EXPECT_EQ(model.pointCount, 11);
    EXPECT_EQ(model.damping, fromFile.damping);

    // A bad file: the rod and the scene stay, the reason names the file, its line and the key.
    std::ofstream(path) << "format = 1\npoints = 11\n[solver]\ntype = \"newton\"\n";
    bool opened = true;
    capturedStdout([&] { opened = openSceneFile(state, path.string()); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(state.sceneFileError.rfind(path.string() + ":4: solver.type: expected", 0), 0u) << state.sceneFileError;
    EXPECT_EQ(state.sceneType, sceneFileType);
    EXPECT_FALSE(state.reinitRequested);

    // A scene key leaves the file for the scene with its own defaults.
    selectScene(state, 0);
    capturedStdout([&] { planPass(state, model); });
    EXPECT_EQ(state.builtSceneType, 0);
    EXPECT_EQ(model.pointCount, 99);
    EXPECT_EQ(model.gravity, sceneGravity);
    std::filesystem::remove(path);
}

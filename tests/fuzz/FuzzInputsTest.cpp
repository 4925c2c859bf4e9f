/*
 * Replays the stored fuzzer inputs as ordinary tests and then tests the rule checks themselves.
 * Each input file is read as raw bytes and handed to the check for its kind, and a failure names
 * the file through the trace. The last test works the other way round: it starts from a rod and a
 * viewer state that pass, damages one thing at a time in a copy, and expects the check to object.
 * Without it, a check that accepted everything would leave the replays green.
 */
#include "TestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/BatchArgumentsCheck.h"
#include "fuzz/InputSession.h"
#include "fuzz/SceneFileCheck.h"
#include "viewer/MainLoop.h"
#include "viewer/Startup.h"

namespace {

namespace fs = std::filesystem;

// Every input kept for a fuzzer: its seed corpus and the inputs that once broke a rule.
std::vector<fs::path> inputsOf(const std::string& fuzzer)
{
    std::vector<fs::path> files;
    // A directory that does not exist is skipped, so a fuzzer may have no regressions yet. A wrong
    // path would therefore give an empty list, which is why the callers assert that it is not
    // empty before looping.
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(STRANDORA_FUZZ_DIR) / kind / fuzzer;
        if (fs::is_directory(dir)) {
            for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
                files.push_back(e.path());
            }
        }
    }
    return files;
}

std::vector<std::uint8_t> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Each session once as the fuzzer plays it and once with the model's own solver passes.
TEST(FuzzInputs, ViewerSessionsKeepEveryRule)
{
    const std::vector<fs::path> files = inputsOf("viewer_input");
    ASSERT_FALSE(files.empty());
    SessionLimits full;
    full.iterationCount = RodModel().iterationCount;
    // The work figure scales with the pass count, so raising the passes raises it in step. The LL
    // suffix makes the whole product 64-bit.
    full.stepWork = 120LL * 99 * full.iterationCount;
    long long steps = 0;
    long long grabs = 0;
    long long requests = 0;
    for (const fs::path& file : files) {
        const std::vector<std::uint8_t> bytes = bytesOf(file);
        for (const SessionLimits& limits : {SessionLimits(), full}) {
            SCOPED_TRACE(testing::Message() << file.filename() << ", " << limits.iterationCount << " passes a step");
            SessionReport report;
            capturedStdout([&] { report = playInputSession(bytes.data(), bytes.size(), limits); });
            EXPECT_TRUE(report.ok) << report.failure;
            // Passes are required of each session, while steps, grabs and panel requests are only
            // summed, since a single input need not cause any of them.
            EXPECT_GT(report.passes, 0);
            steps += report.steps;
            grabs += report.grabs;
            requests += report.panelRequests;
        }
    }
    // The totals guard the inputs as a whole: if a change in how bytes are read turned the
    // sessions into idle ones, every rule would still hold but these would fail.
    EXPECT_GT(steps, 0);
    EXPECT_GT(grabs, 0) << "no session picked up a rod point";
    EXPECT_GT(requests, 0);
}

TEST(FuzzInputs, BatchArgumentListsKeepEveryRule)
{
    const std::vector<fs::path> files = inputsOf("batch_arguments");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename());
        const std::vector<std::uint8_t> bytes = bytesOf(file);
        // The check returns a description of the broken rule, and an empty string means that none
        // was broken.
        EXPECT_EQ(checkBatchArguments(bytes.data(), bytes.size()), "");
    }
}

TEST(FuzzInputs, SceneFilesKeepEveryRule)
{
    const std::vector<fs::path> files = inputsOf("scene_file");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename());
        const std::vector<std::uint8_t> bytes = bytesOf(file);
        EXPECT_EQ(checkSceneFile(bytes.data(), bytes.size()), "");
    }
}

// The checks themselves: a sound model passes, and each kind of damage is caught.
TEST(FuzzInputs, SessionChecksCatchEachBrokenRule)
{
    ViewerState state;
    applyStartView(state);
    RodModel built;
    state.sceneType = 2; // both ends fixed
    state.requestedPointCount = 9;
    capturedStdout([&] { buildSelectedScene(state, built); });
    // The snapshot is taken straight after the build and is what later copies are compared with.
    // The two assertions below matter because damage to a model that already failed would prove
    // nothing.
    const BuiltRod asBuilt = snapshotBuiltRod(built);
    ASSERT_EQ(brokenModelRule(built, asBuilt), "");
    ASSERT_EQ(brokenViewerRule(state), "");

    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    struct Damage {
        const char* name;
        void (*apply)(RodModel&);
    };
    const Damage damages[] = {
        {"NaN velocity", [](RodModel& m) { m.velocities[12].y = std::nan(""); }},
        {"infinite position", [](RodModel& m) { m.positions[3].x = INFINITY; }},
        {"NaN predicted position", [](RodModel& m) { m.predictedPositions[16].z = std::nan(""); }},
        {"fixed end moved by a hair", [](RodModel& m) { m.positions[8].x = std::nextafter(m.positions[8].x, 0.0); }},
        {"placeholder slot moved", [](RodModel& m) { m.positions[9].y = 1e-300; }},
        {"inverse mass changed", [](RodModel& m) { m.invMasses[4] = 0.0; }},
        {"slot array short", [](RodModel& m) { m.velocities.pop_back(); }},
        {"constraint list short", [](RodModel& m) { m.bisectorConstraints.pop_back(); }},
        {"record points elsewhere", [](RodModel& m) { m.ghostDistanceConstraints[3].ghost = 5; }},
        {"rest length lost", [](RodModel& m) { m.stretchConstraints[0].restLength = 0.0; }},
        {"even point count", [](RodModel& m) { m.pointCount = 10; }},
        {"rest value beyond the keys' bound", [](RodModel& m) { m.twist = 2.05; }},
        {"flag left raised", [](RodModel& m) { m.degenerateFrame = true; }},
        {"rod resized without a build",
         [](RodModel& m) {
             // The counts, the slot arrays and the stretch list are moved together to an 11-point
             // rod: 10 edges and 2 * 11 = 22 slots. These sizes agree with one another, though not
             // with the rod in the snapshot.
             m.pointCount = 11;
             m.edgeCount = 10;
             for (auto* slots :
                  {&m.positions, &m.predictedPositions, &m.velocities, &m.previousPositions, &m.previousVelocities}) {
                 slots->resize(22);
             }
             m.invMasses.resize(22, 1.0);
             for (auto* list : {&m.stretchConstraints}) {
                 list->resize(10);
             }
         }},
    };
    for (const Damage& d : damages) {
        // A fresh copy for each entry keeps one kind of damage from hiding whether the next is
        // caught.
        RodModel m = built;
        d.apply(m);
        EXPECT_NE(brokenModelRule(m, asBuilt), "") << d.name;
    }

    // A held point has inverse mass 0 and may move, fixed or not; held, it may not move by itself.
    {
        // The optional third argument names the held point. With none named, the zeroed mass of
        // point 4 and the moved fixed end 8 are refused. Once 8 is back and 4 is named as held,
        // the same model passes. Point 4 then gets its mass back but keeps its new place, which a
        // free point may have, and 8 may move while held. A held point must still have inverse
        // mass 0, so giving 8 a mass of 1 fails.
        RodModel m = built;
        m.invMasses[4] = 0.0;
        m.positions[4].y += 1.0;
        m.positions[8].y += 1.0;
        EXPECT_NE(brokenModelRule(m, asBuilt), "");
        m.positions[8] = built.positions[8];
        EXPECT_EQ(brokenModelRule(m, asBuilt, 4), "");
        m.invMasses[4] = built.invMasses[4];
        m.positions[8].y += 1.0;
        EXPECT_EQ(brokenModelRule(m, asBuilt, 8), "") << "a held fixed end";
        m.invMasses[8] = 1.0;
        EXPECT_NE(brokenModelRule(m, asBuilt, 8), "");
    }

    // The settings only the panel reaches.
    EXPECT_EQ(brokenPanelRule(built), "");
    // These settings have a rule of their own, checked apart from the model rule, and the
    // undamaged model has just passed it.
    const Damage panelDamages[] = {
        {"no iterations", [](RodModel& m) { m.iterationCount = 0; }},
        {"iterations past the slider", [](RodModel& m) { m.iterationCount = 257; }},
        {"damping below the slider", [](RodModel& m) { m.damping = 0.5; }},
        {"NaN damping", [](RodModel& m) { m.damping = std::nan(""); }},
        {"stiffness past 1", [](RodModel& m) { m.bisectorStiffness = 1.5; }},
    };
    for (const Damage& d : panelDamages) {
        RodModel m = built;
        d.apply(m);
        EXPECT_NE(brokenPanelRule(m), "") << d.name;
    }

    struct ViewerDamage {
        const char* name;
        void (*apply)(ViewerState&);
    };
    // Several values lie just outside their limit, so a loose bound shows: 1.5708 is slightly
    // above pi / 2 and -3.1416 slightly below -pi. The NaN entries are there because a NaN makes
    // every ordered comparison false and can slip through a range test written as two rejections.
    const ViewerDamage viewerDamages[] = {
        {"pitch past the clamp", [](ViewerState& s) { s.cameraPitch = 1.5708f; }},
        {"yaw past the wrap", [](ViewerState& s) { s.cameraYaw = -3.1416f; }},
        {"NaN yaw", [](ViewerState& s) { s.cameraYaw = std::nanf(""); }},
        {"even requested count", [](ViewerState& s) { s.requestedPointCount = 100; }},
        {"requested count past the top", [](ViewerState& s) { s.requestedPointCount = 423; }},
        {"draw mode past 3", [](ViewerState& s) { s.drawMode = 4; }},
        {"camera distance infinite", [](ViewerState& s) { s.cameraDistance = INFINITY; }},
        {"camera distance past its range", [](ViewerState& s) { s.cameraDistance = 1000.1f; }},
        {"camera distance below its range", [](ViewerState& s) { s.cameraDistance = 0.4f; }},
        {"NaN camera distance", [](ViewerState& s) { s.cameraDistance = std::nanf(""); }},
        {"NaN target", [](ViewerState& s) { s.cameraTarget.z = std::nanf(""); }},
        {"target past its bound", [](ViewerState& s) { s.cameraTarget.x = -2e6f; }},
    };
    for (const ViewerDamage& d : viewerDamages) {
        ViewerState s = state;
        d.apply(s);
        EXPECT_NE(brokenViewerRule(s), "") << d.name;
    }
}

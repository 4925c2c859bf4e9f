/*
 * Checks that a batch run described by a TOML scene file ends up with the same options and
 * starting model as one described on the command line. A test passes argument words through parse,
 * which runs the real command line parser, and hands the resulting options to setUp, which builds
 * a model without stepping it. sameModel then compares two such models, or the test reads single
 * fields. Refusals stop at the parser, so those cases look only at the action and the error text.
 * Options are valid only after the action has been asserted to be Run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quiet.h"
#include "TestSupport.h"
#include "rod/RodModel.h"
#include "tools/BatchOptions.h"
#include "tools/BatchRun.h"
#include "tools/BatchSceneFile.h"

namespace {

// Paths are made by appending "/" and a file name, so the macro has to expand to a string naming
// the directory itself.
const std::string scenes = STRANDORA_SCENES_DIR;

ParsedArguments parse(std::vector<std::string> args)
{
    // The parser expects the program's name in argv[0]. It goes in before any pointer is taken,
    // because inserting moves the strings and can reallocate the vector.
    args.insert(args.begin(), "strandora-batch");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return parseBatchCommandLine(static_cast<int>(argv.size()), argv.data());
}

RodModel setUp(const BatchOptions& options)
{
    RodModel m;
    quietly([&] { setUpBatchScene(m, options); });
    return m;
}

// Positions must agree bit for bit, with no tolerance: both models come from the same set-up code,
// so equal options should give identical numbers.
testing::AssertionResult sameModel(const RodModel& a, const RodModel& b)
{
    // The sizes are compared first, so that memcmp never reads past the end of the shorter array.
    if (a.positions.size() != b.positions.size() || a.invMasses != b.invMasses ||
        std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vector3)) != 0) {
        return testing::AssertionFailure() << "the rods differ";
    }
    // A setting takes part in the comparison only if it is listed here.
    if (a.solver != b.solver || a.gravity != b.gravity || a.material.youngModulus != b.material.youngModulus ||
        a.material.shearModulus != b.material.shearModulus || a.damping != b.damping ||
        a.ground_height != b.ground_height || a.contactEnabled != b.contactEnabled || a.bend_u != b.bend_u ||
        a.driver != b.driver) {
        return testing::AssertionFailure() << "the settings differ";
    }
    return testing::AssertionSuccess();
}

// A built-in scene's file sets up the same run as the scene's name, and so do options beside it.
TEST(BatchSceneFile, BuiltInFileRunsAsTheScene)
{
    for (const char* name : {"first-end-fixed", "cantilever", "plectoneme", "knot"}) {
        SCOPED_TRACE(name);
        const ParsedArguments file = parse({"--scene-file", scenes + "/" + name + ".toml"});
        ASSERT_EQ(file.action, ParsedArguments::Run) << file.error;
        const ParsedArguments scene = parse({"--scene", name});
        ASSERT_EQ(scene.action, ParsedArguments::Run) << scene.error;
        // The step count is compared on the options, as sameModel does not look at it.
        EXPECT_EQ(file.options.steps, scene.options.steps);
        EXPECT_TRUE(sameModel(setUp(file.options), setUp(scene.options)));

        const ParsedArguments fileBeside = parse(
            {"--scene-file=" + scenes + "/" + name + ".toml", "--points", "41", "--young=2e6", "--solver", "direct"});
        const ParsedArguments sceneBeside =
            parse({"--scene", name, "--points", "41", "--young=2e6", "--solver", "direct"});
        ASSERT_EQ(fileBeside.action, ParsedArguments::Run) << fileBeside.error;
        EXPECT_TRUE(sameModel(setUp(fileBeside.options), setUp(sceneBeside.options)));
    }
}

// --seed and random.seed reach the world's own generator, which the jitter draws from.
TEST(BatchSceneFile, SeedReachesTheWorldsGenerator)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--seed", "7"},
          std::vector<std::string>{"--scene-file", scenes + "/knot.toml", "--set", "random.seed=7"}}) {
        const ParsedArguments p = parse(args);
        ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
        EXPECT_EQ(setUp(p.options).seed, 7u);
    }
}

// --set changes the file's keys; an option beside the file wins over both.
TEST(BatchSceneFile, SetAndOptionsOverrideTheFile)
{
    const ParsedArguments p =
        parse({"--scene-file", scenes + "/curved-rod.toml", "--set", "gravity=false", "--set",
               "material.young_modulus=2e6", "--set=run.steps=40", "--steps", "25", "--set", "solver.type=iterative"});
    ASSERT_EQ(p.action, ParsedArguments::Run) << p.error;
    const BatchOptions& o = p.options;
    // Three sources compete here: the file's run block, 40 from --set and 25 from --steps.
    EXPECT_EQ(o.steps, 25);
    EXPECT_EQ(o.youngModulus, 2e6);
    EXPECT_EQ(o.solver, RodSolver::Iterative);
    EXPECT_EQ(o.gravity, GravitySetting::Off);
    EXPECT_EQ(o.every, 10); // the file's run block
    const RodModel m = setUp(o);
    EXPECT_EQ(m.pointCount, 25);
    EXPECT_EQ(m.gravity, Vector3());
    EXPECT_EQ(m.material.youngModulus, 2e6);
    // G = E / (2 (1 + nu)), which is E / 3 at a ratio of 0.5: setting E alone moves G with it.
    EXPECT_DOUBLE_EQ(m.material.shearModulus, 2e6 / 3.0);
    EXPECT_FALSE(m.restDarboux.empty()); // as built
    EXPECT_EQ(m.invMasses[0], 0.0);      // its clamped first edge
    // Slot pointCount is a placeholder, so the first edge's ghost sits at pointCount + 1, here 26.
    // Zero inverse mass holds it still.
    EXPECT_EQ(m.invMasses[m.pointCount + 1], 0.0);
    const std::vector<RunSetting> settings = runSettings(o, m);
    // Settings are read by position, so a row inserted before these shifts the indices.
    EXPECT_EQ(settings[2].value, "-1"); // no built-in scene
    EXPECT_EQ(settings[3].value, "curved-rod");
}

// Each refusal is one line naming the file and line or the option and the key, and nothing runs.
TEST(BatchSceneFile, RefusalsNameWhatIsWrong)
{
    const auto path = std::filesystem::temp_directory_path() / "strandora-batch-scene-file-test.toml";
    std::ofstream(path) << "format = 1\npoints = 12\n\n[solver]\ndamping = 0.5\n";
    const std::string bad = path.string();
    const std::string knot = scenes + "/knot.toml";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Messages are matched as substrings, so some give only the start. The same bad point count is
    // blamed on the file's key when it comes through --set, but on the option when it comes
    // through --points.
    const Case cases[] = {
        {{"--scene-file", bad}, bad + ":5: solver.damping: expected a number in [0.9, 1], got '0.5'"},
        {{"--scene-file", "/nonexistent/x.toml"}, "/nonexistent/x.toml: cannot read"},
        {{"--scene-file", knot, "--set", "points=12"}, knot + ": points: expected at least 31 in the knot, got 12"},
        {{"--scene-file", knot, "--points", "12"}, "--points: expected at least 31 in scene 7 (knot), got 12"},
        {{"--scene-file", knot, "--set", "materal.radius=0.1"}, "--set materal.radius: unknown key; did you mean"},
        {{"--scene-file", knot, "--set", "points=40", "--set", "points=41"}, "--set 'points': given twice"},
        {{"--scene-file", knot, "--set", "points"}, "--set: expected KEY=VALUE, got 'points'"},
        {{"--scene-file", knot, "--scene-file", knot}, "--scene-file: given twice"},
        {{"--scene-file"}, "--scene-file: missing value"},
        {{"--set", "points=40"}, "--set: only with --scene-file FILE"},
        {{"--scene-file", knot, "--scene", "3"}, "--scene: the scene file"},
        {{"--scene-file", scenes + "/cantilever.toml", "--set", "drive.end_turns=400"}, "drive.end_turns: at most"},
        {{"--scene-file", knot, "--end-turns", "1"}, "--end-turns: scene 7 (knot) has no clamped end"},
    };
    for (const Case& c : cases) {
        const ParsedArguments p = parse(c.args);
        EXPECT_EQ(p.action, ParsedArguments::Fail) << c.message;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << "got: " << p.error << "\nexpected: " << c.message;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(parse({"--scene-file", knot, "--help"}).action, ParsedArguments::ShowHelp);
}

} // namespace

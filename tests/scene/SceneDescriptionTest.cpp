#include "TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "constraints/DarbouxConstraint.h"
#include "rod/Console.h"
#include "rod/RodModel.h"
#include "rod/SceneTable.h"
#include "rod/Scenes.h"
#include "rod/SettingRanges.h"
#include "scene/SceneDescription.h"
#include "scene/SceneReader.h"

namespace {

const std::string scenesDir = STRANDORA_SCENES_DIR;

template <typename Body> void silent(Body body)
{
    const ScopedConsoleSink quiet(discardConsoleText, nullptr);
    body();
}

SceneDescription mustRead(const std::string& path)
{
    const SceneReadResult r = readSceneFile(path);
    EXPECT_TRUE(r.ok) << r.error;
    return r.description;
}

SceneDescription mustReadText(const std::string& text, SceneFormat format = SceneFormat::Toml)
{
    const SceneReadResult r = readSceneText(text, format);
    EXPECT_TRUE(r.ok) << r.error;
    return r.description;
}

// Every slot's position and inverse mass, bit for bit.
testing::AssertionResult sameSlots(const RodModel& a, const RodModel& b)
{
    if (a.positions.size() != b.positions.size() || a.invMasses != b.invMasses) {
        return testing::AssertionFailure() << "the rods differ in their slots or fixed points";
    }
    for (std::size_t s = 0; s < a.positions.size(); ++s) {
        if (std::memcmp(&a.positions[s], &b.positions[s], sizeof(Vector3)) != 0) {
            return testing::AssertionFailure() << "slot " << s << " differs at t = " << a.time;
        }
    }
    return testing::AssertionSuccess();
}

// The built-in scene as the window and the batch tool set it up: the scene's settings, the build,
// its defaults put in after.
void buildBuiltIn(RodModel& m, int scene, RodSolver solver)
{
    SceneSettingValues v = sceneInfo(scene)->defaults;
    v.solver = solver;
    m.solver = solver;
    m.damping = v.damping;
    m.material.radius = v.radius;
    m.material.density = v.density;
    buildScene(m, scene, v.pointCount);
    applySceneSettings(m, v);
}

struct BuiltInCase {
    int scene;
    RodSolver solver;
};

class BuiltInSceneFile : public testing::TestWithParam<BuiltInCase> {};

// The file shipped for each built-in scene describes it completely, and built and run 300 steps it
// is the built-in scene, every slot bit for bit at every step.
TEST_P(BuiltInSceneFile, BuildsAndRunsAsTheBuiltInScene)
{
    const BuiltInCase c = GetParam();
    const std::string name(sceneInfo(c.scene)->name);
    SceneDescription d = mustRead(scenesDir + "/" + name + ".toml");
    const SceneDescription own = sceneDescriptionOf(c.scene);
    EXPECT_TRUE(sameSettings(d.settings, own.settings)) << "the file's values are not the scene's defaults";
    EXPECT_EQ(d.shape, SceneShape::BuiltIn);
    EXPECT_EQ(d.builtIn, c.scene);
    EXPECT_EQ(d.name, name);
    ASSERT_EQ(setSceneKey(d, "solver.type", c.solver == RodSolver::Direct ? "direct" : "iterative"), "");

    RodModel fromFile;
    RodModel builtIn;
    silent([&] {
        ASSERT_EQ(buildFromDescription(fromFile, d), "");
        buildBuiltIn(builtIn, c.scene, c.solver);
    });
    ASSERT_TRUE(sameSlots(fromFile, builtIn));
    for (int step = 0; step < 300; ++step) {
        silent([&] {
            fromFile.SimulationStep();
            builtIn.SimulationStep();
        });
        ASSERT_TRUE(sameSlots(fromFile, builtIn)) << "after step " << step + 1;
    }
}

std::vector<BuiltInCase> builtInCases()
{
    std::vector<BuiltInCase> cases;
    for (int s = 0; s < sceneCount; ++s) {
        cases.push_back({s, RodSolver::Iterative});
        cases.push_back({s, RodSolver::Direct});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryScene, BuiltInSceneFile, testing::ValuesIn(builtInCases()),
                         [](const testing::TestParamInfo<BuiltInCase>& info) {
                             std::string name(sceneInfo(info.param.scene)->name);
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name + (info.param.solver == RodSolver::Direct ? "_direct" : "_iterative");
                         });

// Every key kind in both formats: the same description, whatever the format.
const char* const everyKindToml = R"(format = 1
name = "sample"
gravity = false
[[rod]]
points = 4
clamped_edges = [1]
fixed_points = [3]
rest = "as-built"
[rod.shape]
points = [[0.0, 0.0, 0.0], [1, 0, 0], [2.0, 0.5, 0.0], [3.0, 1.0, 0.25]]
[rod.material]
young_modulus = 2e6
poisson_ratio = 0.4
[solver]
type = "direct"
time_step = 0.01
[contact]
enabled = true
[[load]]
point = 3
force = [0.0, -1e-3, 0.0]
duration = 10.0
[[motion]]
edge = 1
velocity = [0.01, 0, 0]
turn_rate = 0.5
start = 1.0
duration = 20.0
[run]
steps = 50
every = 5
)";

const char* const everyKindJson = R"({
  "format": 1, "name": "sample", "gravity": false,
  "rod": [{"points": 4, "clamped_edges": [1], "fixed_points": [3], "rest": "as-built",
           "shape": {"points": [[0.0, 0.0, 0.0], [1, 0, 0], [2.0, 0.5, 0.0], [3.0, 1.0, 0.25]]},
           "material": {"young_modulus": 2e6, "poisson_ratio": 0.4}}],
  "solver": {"type": "direct", "time_step": 0.01},
  "contact": {"enabled": true},
  "load": [{"point": 3, "force": [0.0, -1e-3, 0.0], "duration": 10.0}],
  "motion": [{"edge": 1, "velocity": [0.01, 0, 0], "turn_rate": 0.5, "start": 1.0, "duration": 20.0}],
  "run": {"steps": 50, "every": 5}
})";

TEST(SceneFile, TomlAndJsonGiveTheSameDescription)
{
    const SceneDescription t = mustReadText(everyKindToml, SceneFormat::Toml);
    const SceneDescription j = mustReadText(everyKindJson, SceneFormat::Json);
    EXPECT_TRUE(t == j);
    EXPECT_EQ(t.shape, SceneShape::Points);
    ASSERT_EQ(t.shapePoints.size(), 4u);
    EXPECT_EQ(t.shapePoints[3], Vector3(3.0, 1.0, 0.25));
    EXPECT_EQ(t.rest, SceneRest::AsBuilt);
    EXPECT_EQ(t.settings.solver, RodSolver::Direct);
    EXPECT_EQ(t.settings.every, 5);
    ASSERT_EQ(t.loads.size(), 1u);
    EXPECT_EQ(t.loads[0].force, Vector3(0.0, -1e-3, 0.0));
    ASSERT_EQ(t.motions.size(), 1u);
    EXPECT_EQ(t.motions[0].turnRate, 0.5);
    EXPECT_DOUBLE_EQ(sceneShearModulus(t), 2e6 / 2.8);
    // A change anywhere tells them apart.
    SceneDescription changed = j;
    ASSERT_EQ(setSceneKey(changed, "run.every", "4"), "");
    EXPECT_FALSE(t == changed);
}

// Bad input gets one line naming the source, the line and the key.
TEST(SceneFile, BadInputNamesLineAndKey)
{
    struct Case {
        SceneFormat format;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {SceneFormat::Toml, "name = \"x\"\n", "f.toml:1: format: missing"},
        {SceneFormat::Toml, "format = 2\n", "f.toml:1: format: expected 1, got 2"},
        {SceneFormat::Toml, "format = 1\n\n[material]\nyoung = 3\n",
         "f.toml:4: material.young: unknown key; did you mean material.young_modulus?"},
        {SceneFormat::Toml, "format = 1\npoints = \"many\"\n",
         "f.toml:2: points: expected an integer in [2, 100000], got \"many\""},
        {SceneFormat::Toml, "format = 1\n[solver]\ndamping = 2.0\n",
         "f.toml:3: solver.damping: expected a number in [0.9, 1]"},
        {SceneFormat::Toml, "format = 1\npoints = = 3\n", "f.toml:2: "},
        {SceneFormat::Toml, "format = 1\n[[rod]]\npoints = 3\n[[rod]]\npoints = 4\n",
         "rod: this version takes one rod, got 2"},
        {SceneFormat::Toml, "format = 1\npoints = 5\nfixed_points = [0, 7]\n",
         "f.toml:3: fixed_points: expected points 0 to 4, got 7"},
        {SceneFormat::Toml, "format = 1\npoints = 5\nclamped_edges = [0]\n",
         "f.toml:3: clamped_edges: expected edges 1 to 4"},
        {SceneFormat::Toml, "format = 1\n[material]\nshear_modulus = 1e8\npoisson_ratio = 0.3\n",
         "material.poisson_ratio: give the shear modulus or Poisson's ratio, not both"},
        {SceneFormat::Toml, "format = 1\n[rest]\nshape = \"as-built\"\ntwist = 0.1\n",
         "f.toml:4: rest.twist: an as-built"},
        {SceneFormat::Toml, "format = 1\npoints = 3\nshape.points = [[0, 0, 0], [1, 0, 0]]\n",
         "f.toml:2: points: the shape's list has 2 points, got 3"},
        {SceneFormat::Toml, "format = 1\nshape.points = [[0, 0, 0], [0, 0, 0]]\n",
         "shape.points: points 0 and 1 closer"},
        {SceneFormat::Toml, "format = 1\nshape = \"spiral\"\n",
         "f.toml:2: shape.kind: expected \"straight\", \"points\""},
        {SceneFormat::Toml, "format = 1\nshape = \"knot\"\npoints = 12\n",
         "f.toml:3: points: expected at least 31 in the knot"},
        {SceneFormat::Toml, "format = 1\npoints = 2\nshape = \"ring\"\n",
         "f.toml:2: points: expected at least 3 in a ring, got 2"},
        {SceneFormat::Toml, "format = 1\nshape = \"ring\"\nlength = 5.0\n", "f.toml:3: length: a ring's radius"},
        {SceneFormat::Toml, "format = 1\n[shape]\nkind = \"ring\"\nradius = 0\n",
         "f.toml:4: shape.radius: expected a radius above 0 m"},
        {SceneFormat::Toml, "format = 1\n[shape]\nkind = \"ring\"\ntwist_turns = 0.5\n",
         "f.toml:4: shape.twist_turns: expected an integer in [-1000, 1000]"},
        {SceneFormat::Toml, "format = 1\n[shape]\nradius = 2.0\n",
         "f.toml:3: shape.radius: a radius and whole turns of twist shape a shape of kind \"ring\" only"},
        {SceneFormat::Toml, "format = 1\n[[motion]]\nedge = 1\npoint = 0\n",
         "f.toml:2: motion[0]: give exactly one of"},
        {SceneFormat::Toml, "format = 1\n[[load]]\nforce = [0, 1, 0]\n", "load[0].point: missing"},
        {SceneFormat::Json, "{\n  \"format\": 1,\n  \"points\": 3,\n  \"points\": 4\n}",
         "f.json:4: points: given twice"},
        {SceneFormat::Json, "{\n  \"format\": 1,\n  \"run\": {\"steps\": 0}\n}",
         "f.json:3: run.steps: expected an integer"},
        {SceneFormat::Json, "{\n  \"format\": 1,\n  \"points\": 3,,\n}", "f.json:3: "},
        {SceneFormat::Json, "{\"format\": 1, \"gravity\": null}", "f.json:1: gravity: null is no value here"},
        {SceneFormat::Json, "[1, 2]", "f.json:1: expected a table of keys at the top"},
        // Letters beyond ASCII where TOML takes none (the parser once met them with undefined
        // behaviour), and one kept in a string.
        {SceneFormat::Toml, "format = 1\npoints = 3 \xc3\xbc\n", "f.toml:2: "},
        {SceneFormat::Toml, "format = 1\npoints = \xcf\xa9\n", "f.toml:2: "},
        {SceneFormat::Toml, "format = 1\nname = \"\"\"a \\\n \xc3\xbc\"\"\"\npoints = 1\n",
         "f.toml:4: points: expected"},
    };
    for (const Case& c : cases) {
        const std::string source = c.format == SceneFormat::Toml ? "f.toml" : "f.json";
        const SceneReadResult r = readSceneText(c.text, c.format, source);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_EQ(r.error.rfind(c.message, 0) == 0 || r.error.find(c.message) != std::string::npos, true)
            << "got: " << r.error << "\nexpected: " << c.message;
    }
}

TEST(SceneFile, FilesByExtensionAndUnreadableFilesNamed)
{
    const SceneReadResult missing = readSceneFile("/nonexistent/dir/x.toml");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error.rfind("/nonexistent/dir/x.toml: cannot read", 0), 0u) << missing.error;
    const SceneReadResult other = readSceneFile(scenesDir + "/knot.yaml");
    EXPECT_FALSE(other.ok);
    EXPECT_NE(other.error.find("ending in .toml or .json"), std::string::npos);
    // A file without a name takes its file name.
    const auto path = std::filesystem::temp_directory_path() / "strandora-scene-test-unnamed.json";
    std::ofstream(path) << "{\"format\": 1, \"points\": 7}";
    const SceneDescription d = mustRead(path.string());
    EXPECT_EQ(d.name, "strandora-scene-test-unnamed");
    EXPECT_EQ(d.settings.points, 7);
    std::filesystem::remove(path);
}

// --set: the file's keys, values as a file writes them or as bare words; a bad one changes nothing.
TEST(SceneKeys, SetByKeyOrRefusedUnchanged)
{
    SceneDescription d = sceneDescriptionOf(5);
    EXPECT_EQ(setSceneKey(d, "points", "61"), "");
    EXPECT_EQ(setSceneKey(d, "material.young_modulus", "2e6"), "");
    EXPECT_EQ(setSceneKey(d, "solver.type", "iterative"), "");
    EXPECT_EQ(setSceneKey(d, "fixed_points", "[0, 60]"), "");
    EXPECT_EQ(setSceneKey(d, "gravity", "on"), ""); // the table's words, as the batch tool's
    EXPECT_EQ(setSceneKey(d, "gravity", "false"), "");
    EXPECT_EQ(setSceneKey(d, "shape", "straight"), "");
    EXPECT_EQ(setSceneKey(d, "shape.direction", "[0, 1, 0]"), "");
    EXPECT_EQ(d.settings.points, 61);
    EXPECT_EQ(d.settings.youngModulus, 2e6);
    EXPECT_DOUBLE_EQ(sceneShearModulus(d), 2e6 / 3.0); // follows E at the default ratio
    EXPECT_EQ(d.settings.solver, RodSolver::Iterative);
    EXPECT_EQ(d.fixedPoints, (std::vector<int>{0, 60}));
    EXPECT_FALSE(d.settings.gravity);
    EXPECT_EQ(d.shape, SceneShape::Straight);
    EXPECT_EQ(d.given.at("points"), 0);

    const SceneDescription before = d;
    struct Bad {
        const char* key;
        const char* value;
        const char* message;
    };
    const Bad bad[] = {
        {"material.young", "2e6", "material.young: unknown key; did you mean material.young_modulus?"},
        {"points", "1", "points: expected an integer in [2, 100000], got '1'"},
        {"points", "61.5", "points: expected an integer"},
        {"solver.type", "newton", "solver.type: expected iterative or direct, got 'newton'"},
        {"gravity", "maybe", "gravity: expected true or false"},
        {"shape.direction", "[0, 0, 0]", "shape.direction: expected a direction"},
        {"solver.damping", "nan", "solver.damping: expected a number in [0.9, 1]"},
        {"format", "2", "format: expected 1"},
    };
    for (const Bad& b : bad) {
        const std::string message = setSceneKey(d, b.key, b.value);
        EXPECT_EQ(message.rfind(b.message, 0), 0u) << "got: " << message;
        EXPECT_TRUE(d == before) << b.key;
    }
}

// Builds of the general shapes: where the points stand, what is held.
TEST(SceneBuild, ShapesPointsAndHolds)
{
    SceneDescription straight = mustReadText("format = 1\npoints = 5\nlength = 2.0\nfixed_points = [4]\n"
                                             "clamped_edges = [1]\n[shape]\nkind = \"straight\"\n"
                                             "start = [1.0, 2.0, 3.0]\ndirection = [0.0, 0.0, -2.0]\n");
    RodModel m;
    silent([&] { ASSERT_EQ(buildFromDescription(m, straight), ""); });
    ASSERT_EQ(m.pointCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_VEC_NEAR(m.positions[i], Vector3(1.0, 2.0, 3.0 - 0.5 * i), 1e-15);
    }
    for (int e = 1; e <= 4; ++e) {
        EXPECT_NEAR(m.stretchConstraints[e - 1].restLength, 0.5, 1e-15);
        const Vector3 mid = 0.5 * (m.positions[e - 1] + m.positions[e]);
        const Vector3 ghost = m.positions[5 + e] - mid;
        EXPECT_NEAR(length(ghost), m.ghostDistanceConstraints[e - 1].restLength, 1e-15);
        EXPECT_NEAR(dot(ghost, m.positions[e] - m.positions[e - 1]), 0.0, 1e-15); // on the bisecting plane
    }
    const double held[] = {0.0, 0.0, 1.0, 1.0, 0.0}; // clamped edge 1: points 0, 1; point 4 fixed
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.invMasses[i] == 0.0, held[i] == 0.0) << "point " << i;
    }
    EXPECT_EQ(m.invMasses[5 + 1], 0.0); // the clamped edge's ghost
    EXPECT_NE(m.invMasses[5 + 2], 0.0);
    EXPECT_EQ(m.gravity, sceneGravity); // the settings' default
    EXPECT_EQ(m.driver, SceneDriver::None);

    // Loads and motions go into the model; one the built rod cannot take (a load on a fixed point,
    // a motion of an edge that is not clamped) is refused, the model left as it was.
    SceneDescription loaded = straight;
    ASSERT_EQ(setSceneKey(loaded, "load",
                          "[{point = 2, force = [0, -1, 0], duration = 1.0}, {point = 3, force = [1, 0, 0]}]"),
              "");
    ASSERT_EQ(setSceneKey(loaded, "motion", "{edge = 1, velocity = [0.1, 0, 0], turn_rate = 0.5}"), "");
    RodModel withLoads;
    silent([&] { ASSERT_EQ(buildFromDescription(withLoads, loaded), ""); });
    ASSERT_EQ(withLoads.pointLoads.size(), 2u);
    EXPECT_EQ(withLoads.pointLoads[0].force, Vector3(0.0, -1.0, 0.0));
    EXPECT_EQ(withLoads.pointLoads[0].duration, 1.0);
    EXPECT_TRUE(std::isinf(withLoads.pointLoads[1].duration)); // not given: for ever
    ASSERT_EQ(withLoads.motions.size(), 1u);
    EXPECT_EQ(withLoads.motions[0].turnRate, 0.5);
    for (const char* bad : {"{point = 4, force = [0, -1, 0]}", "{point = 0, force = [0, -1, 0]}"}) {
        SceneDescription refused = straight;
        ASSERT_EQ(setSceneKey(refused, "load", bad), "");
        RodModel untouched;
        EXPECT_NE(buildFromDescription(untouched, refused).find("load: load 0: "), std::string::npos) << bad;
        EXPECT_EQ(untouched.pointCount, 0);
    }
    SceneDescription unclamped = straight;
    ASSERT_EQ(setSceneKey(unclamped, "motion", "{edge = 3, velocity = [0.1, 0, 0]}"), "");
    RodModel untouched;
    EXPECT_NE(buildFromDescription(untouched, unclamped).find("motion: motion 0: "), std::string::npos);
    EXPECT_EQ(untouched.pointCount, 0);
}

// How far any rod point moved from where it was built.
double largestMove(const RodModel& m, const std::vector<Vector3>& start)
{
    double largest = 0.0;
    for (int i = 0; i < m.pointCount; ++i) {
        largest = std::fmax(largest, length(m.positions[i] - start[static_cast<std::size_t>(i)]));
    }
    return largest;
}

// A rod built curved, its rest shape as built, is in equilibrium without gravity: every constraint
// holds at the start, so neither solver moves it; the same rod with a straight rest shape unbends.
TEST(SceneBuild, PreCurvedRodAsBuiltStaysAtRest)
{
    std::string helixPoints = "shape.points = [";
    for (int i = 0; i < 30; ++i) {
        const double t = 0.25 * i;
        char point[96];
        std::snprintf(point, sizeof point, "%s[%.17g, %.17g, %.17g]", i == 0 ? "" : ", ", 2.0 * std::cos(t),
                      2.0 * std::sin(t), 0.15 * t);
        helixPoints += point;
    }
    helixPoints += "]\n";
    for (const char* solver : {"iterative", "direct"}) {
        for (const char* rest : {"as-built", "straight"}) {
            const SceneDescription d = mustReadText("format = 1\ngravity = false\nrest = \"" + std::string(rest) +
                                                    "\"\nclamped_edges = [1]\n" + helixPoints + "[solver]\ntype = \"" +
                                                    solver + "\"\n[ground]\nheight = -10.0\n");
            RodModel m;
            silent([&] { ASSERT_EQ(buildFromDescription(m, d), ""); });
            const std::vector<Vector3> start(m.positions.begin(), m.positions.begin() + m.pointCount);
            double largest = 0.0;
            for (int step = 0; step < 300; ++step) {
                silent([&] { m.SimulationStep(); });
                largest = std::fmax(largest, largestMove(m, start));
            }
            if (std::strcmp(rest, "as-built") == 0) {
                EXPECT_LT(largest, 1e-9) << solver;
            } else {
                EXPECT_GT(largest, 0.5) << solver; // the helix, 2 m across, straightens
            }
        }
    }
}

// A ring from a file is the closed rod the ring builder makes; taken at rest as built, every joint
// is met, the join's too, and it stays where it is even with its twist and without the flat
// ring's balance; straight at rest and weightless, its twist below the threshold, it stays a flat
// circle as well.
TEST(SceneBuild, RingFromAFile)
{
    for (const char* solver : {"iterative", "direct"}) {
        for (const char* rest : {"as-built", "straight"}) {
            SCOPED_TRACE(std::string(solver) + ", " + rest);
            const SceneDescription d =
                mustReadText("format = 1\ngravity = false\npoints = 20\nrest = \"" + std::string(rest) +
                             "\"\n[shape]\nkind = \"ring\"\nradius = 1.5\ntwist_turns = 1\n[solver]\ntype = \"" +
                             solver + "\"\n[ground]\nheight = -10.0\n");
            RodModel m;
            silent([&] { ASSERT_EQ(buildFromDescription(m, d), ""); });
            ASSERT_TRUE(m.closed);
            ASSERT_EQ(m.edgeCount, 20);
            EXPECT_NEAR(length(m.positions[0] - m.positions[10]), 3.0, 1e-12); // across the circle
            if (std::strcmp(rest, "straight") == 0 && std::strcmp(solver, "iterative") == 0) {
                continue; // no balance of a rest shape the ring cannot take in that solver
            }
            const std::vector<Vector3> start(m.positions.begin(), m.positions.begin() + m.pointCount);
            double largest = 0.0;
            for (int step = 0; step < 200; ++step) {
                silent([&] { m.SimulationStep(); });
                largest = std::fmax(largest, largestMove(m, start));
            }
            EXPECT_LT(largest, 1e-7);
        }
    }
}

// A built-in scene's shape with a rest shape taken as built: its joints' rest vectors are the
// negated Darboux vectors of the built rod, so the constraint holds at every joint at the start.
TEST(SceneBuild, AsBuiltRestOfABuiltInShape)
{
    SceneDescription d = sceneDescriptionOf(7);
    ASSERT_EQ(setSceneKey(d, "rest", "as-built"), "");
    RodModel m;
    silent([&] { ASSERT_EQ(buildFromDescription(m, d), ""); });
    const int n = m.pointCount;
    ASSERT_EQ(m.restDarboux.size(), static_cast<std::size_t>(n));
    for (int a = 1; a + 1 < n; ++a) {
        const Vector3 p[DarbouxPointCount] = {m.positions[a - 1], m.positions[a], m.positions[a + 1],
                                              m.positions[n + a], m.positions[n + a + 1]};
        EXPECT_EQ(darbouxVector(p) + restDarbouxAt(m, a), Vector3()) << "joint " << a;
    }
    // Any built-in build afterwards takes the uniform rest values again.
    silent([&] { buildScene(m, 0, 20); });
    EXPECT_TRUE(m.restDarboux.empty());
}

} // namespace

namespace {

// Every file shipped in scenes/ reads and builds.
TEST(SceneFile, EveryShippedFileReadsAndBuilds)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scenesDir)) {
        if (entry.path().extension() != ".toml") {
            continue;
        }
        ++files;
        const SceneDescription d = mustRead(entry.path().string());
        RodModel m;
        silent([&] { EXPECT_EQ(buildFromDescription(m, d), "") << entry.path(); });
        EXPECT_GE(m.pointCount, 2) << entry.path();
    }
    EXPECT_GE(files, sceneCount);
}

} // namespace
